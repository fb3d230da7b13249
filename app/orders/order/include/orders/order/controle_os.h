// ControleOs: the service-order window without its window. It holds the
// texts of the header's fields, the three drop-down lists, the captions the
// types give, the page shown and the field to focus; the window copies its
// fields in before a command and shows them after it.
//
// The order edited is the current record of the data module's order list
// qros; a save leaves qros reopened on the saved order.
//
// Opening: cria() fills the lists; ativa() runs at the first show and
// whenever the focus comes back from a non-modal window of the program (the
// totals' notice): a new order from a revision (novo, revisaonro not 0), a
// new order, or the current order of qros fills the header. An existing
// order's header is read anew each time.
//
// Save (salva): the checks ("Nenhum tipo de objeto cadastrado ! Acesse
// utilitários.", "Nenhum tipo de OS cadastrado ! Acesse utilitários.",
// "Falta informar o funcionário responsável !", then "A Ordem de Serviço
// não foi salva !") write nothing. A new order takes its number (its own
// transaction) and is written with its type's check-list in one
// transaction; an existing order is updated, and its check-list replaced,
// unmarked, when its type changed, in one transaction. The order keeps its
// stored status: a settled order is never reopened by a save. The note file
// is written after the order's transaction has committed (a refused new
// order leaves no note under its number); the object record after it, in a
// transaction of its own, when the first identifier is not empty. Failures
// of the engine roll back and are raised to the caller. A new order once
// saved is edited as an existing one (novo false): qros stands on it (read
// alone when the list's filter leaves it out), so its pages, line windows
// and activations all work on it.
//
// Closing (fecha): the totals of qros's current order are recalculated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// A drop-down list: its items and the chosen one (-1 none).
struct ListaOs {
  std::vector<std::string> itens;
  int indice = -1;
  // Selects the item whose first three characters are codigo; false (and
  // nothing changes) when there is none.
  bool seleciona(const std::string& codigo);
  // The chosen item's code; the first item's when none is chosen; 0 when
  // the list is empty.
  int codigo() const;
};

// The header's fields by the window's names (edtid1os.. as id[0]..).
struct CamposOs {
  std::string edtnumero, edtdata;
  std::array<std::string, 7> id;
  std::string edtcodigo, edtcnpj, edtie, edtnome, edtcep, edtfantasia, edtendereco, edtnro,
      edtcomplemento, edtbairro, edtcidadecliente, edtufcliente, edtemail, edtfone;
  std::string edtnomecontato, edtfonecontato, edtemailcontato;
  std::array<std::string, 3> idcl;
  std::string edtobs, edtfunc, edtnomefunc;
  std::string data_entrega, hora_entrega;  // "dd/mm/yyyy", "hh:mm:ss"
  std::string edtlembreteobj, edtobs_complementar;
};

// The execution page's amounts, shown while an order is edited when the
// settings ask so.
struct ValoresOs {
  bool visiveis = false;
  std::string servicos, material, despesas, total;
};

class ControleOs {
 public:
  ControleOs(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});

  // Set by the caller before the first activation.
  bool novo = false;
  bool entrou = false;

  CamposOs campos;
  ListaOs tipoobjeto, tipoos, sit;
  std::array<std::string, 7> rotulo_id;    // id1os..id7os
  std::array<std::string, 3> rotulo_idcl;  // id1cl..id3cl
  ValoresOs valores;
  // 0 the header, 1 the execution page.
  int pagina = 0;
  // The field the window focuses after a command, by its name ("" none).
  std::string foco;

  void cria();
  void ativa();
  void muda_tipo_objeto();
  void muda_tipo_os();
  // True when the order was saved.
  bool salva();
  void fecha();
  // The execution page's amounts, read from the order's lines now (empty
  // for an order not saved yet); activation and save run it.
  void mostra_valores();

  // Look-ups of the header.
  void cnpj_enter();
  void busca_cliente();
  void busca_contato();
  void funcionario_enter();
  void busca_funcionario();
  void cidade_enter();
  void busca_objeto();
  // Leaving a text field: an opening date that is no date becomes today.
  void sai_campo();

  // The CPF/CNPJ field's text as searched: eleven bare digits in CPF form,
  // fourteen in CNPJ form, anything else as typed.
  static std::string documento_digitado(const std::string& texto);

  shell::Oficina& oficina() { return oficina_; }

 private:
  void tipo_objeto_configurado();
  void tipo_os_configurado();
  void carrega_existente();
  void carrega_revisao();
  void limpa_cliente();
  void copia_cliente(bool com_fantasia);
  void mostra_funcionario_auto();
  std::string hoje() const;
  std::string agora() const;
  void bipe();
  bool mensagem(const std::string& texto, int tipo);
  std::string pasta_notas() const;
  std::string arquivo_nota(const std::string& numero) const;
  void grava_objeto(int tipo);

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
  shell::Oficina oficina_;
};

}  // namespace vortaq::orders
