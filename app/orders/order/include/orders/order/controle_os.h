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
// transaction; its note file after that transaction has committed (a
// refused new order leaves no note under its number).
//
// An existing order may have been saved meanwhile on another workstation:
// the save writes only the header columns and the note file this window
// changed since it read the order, and refuses when one of them changed
// since on the order too (the rules in orders/order/gravacao_os.h). The
// stored row and the note are read again, compared and written in one
// transaction, so two saves of one order never interleave; the check-list
// is replaced, unmarked, when the type written is another. A refusal
// writes nothing, names what changed and offers to read the order again
// (the typed values are then lost); an order deleted meanwhile is refused
// too. The order keeps its stored status: a settled order is never
// reopened by a save.
//
// After either save the object record is written in a transaction of its
// own when the first identifier is not empty. Failures of the engine roll
// back and are raised to the caller. A new order once saved is edited as an
// existing one (novo false): qros stands on it (read alone when the list's
// filter leaves it out), so its pages, line windows and activations all
// work on it until the window closes.
//
// Leaving: each reading of the header (activation, the recalculation of
// the execution page, the reload of a refused save) and each save sets
// relido; the window then marks the header as it shows it (marca_lido).
// sair() asks "As alterações desta OS não foram
// salvas. Sair sem salvar ?" when the fields or lists differ from it, and
// says whether the window may close.
//
// Closing (fecha): the totals of qros's current order are recalculated.
// When a save read the order alone (the list's filter leaves it out), the
// list is read again with its own filter, back on the order the clerk had
// selected (shell/workflow/order_list.h), and the clerk is told that the
// saved order is not in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orders/order/gravacao_os.h"
#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"
#include "shell/workflow/order_list.h"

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
  bool operator==(const CamposOs&) const = default;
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
  // The header was read or saved since the window last marked it.
  bool relido = false;

  void cria();
  void ativa();
  void muda_tipo_objeto();
  void muda_tipo_os();
  // True when the order was saved.
  bool salva();
  void fecha();
  // The header as the window now shows it is the one read or saved.
  void marca_lido();
  // True when the window may close: nothing typed since marca_lido, or
  // the clerk chose to leave without saving.
  bool sair();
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
  // The record the fields hold, with the shop's filial and user.
  RegistroOs registro(std::int32_t filial, std::optional<std::int64_t> codigo_usuario) const;
  void le_leitura();
  bool salva_nova(const RegistroOs& os);
  bool salva_existente(const RegistroOs& os);
  void recusa(const std::string& texto, bool recarrega);
  std::string rotulo_coluna(const std::string& coluna) const;

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
  shell::Oficina oficina_;
  // The order as read and as shown at the last reading or save.
  LiteraisOs lido_, mostrado_;
  std::string nota_lida_;
  // The header's fields and chosen list items at the last marca_lido.
  CamposOs marcado_;
  std::array<int, 3> indices_marcados_{-1, -1, -1};
  // The list as the clerk had it, once a save had to read the saved order
  // alone because the list's filter leaves it out.
  std::optional<shell::PosicaoQros> lista_do_filtro_;
};

}  // namespace vortaq::orders
