// ControleDocumentos: the documents page of the order window ("&0 -
// Documentos da OS") without its window. The documents are the os4 rows of
// the current order of qros (tblos4, a detail of it); each names a file
// kept in the subfolder "os" of the shop's data folder, reached through the
// peer file service. The page has two sub-pages: 0 the list, 1 the edit
// page; novo tells the edit page whether it adds a document (set by "INS -
// Novo documento", cleared when the grid is focused; the window's pages
// cannot be switched meanwhile). Entering the page reads the order's
// documents anew, so that those another workstation added are listed.
//
//   salva            an empty file field is refused ("Não foi especificado
//                    o arquivo do documento !"); otherwise the row is added
//                    or changed in one transaction and the list is shown.
//   escolhe_arquivo  the file-open dialog; the file is sent under its own
//                    name, an empty description becomes "DOCUMENTO NAO
//                    ESPECIFICADO", then salva.
//   camera           the camera window; its "foto.jpg" is sent as
//                    "os-<order, 9 digits>_foto_<yyyymmddhhmmss>.jpg" (and
//                    removed, so that a later capture given up never sends
//                    it again), then as escolhe_arquivo.
//   apaga            "A foto selecionada será excluída ?!"; the row goes in
//                    one transaction, the file stays where it is.
//   ver_lista        the current row's file fetched into temp and opened on
//                    the desktop; else "O arquivo de documento não foi
//                    encontrado !" ("Não há imagem selecionada !" with no
//                    row).
//   ver_edicao       the same for the file field ("Não foi especificado o
//                    documento para visualizar !" when empty; "O arquivo do
//                    documento não foi enconbtrado !" when it cannot be had).
// A fetched file that the desktop has no program for is said so: "Este
// computador não tem um programa para abrir o documento <name> !".
// A failed upload or download is not reported by itself: the document then
// shows as not found when viewed.
#pragma once

#include <string>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposDocumento {
  std::string edtdescricao, edtdocumento;
};

// The name of a camera picture of the order taken at that moment.
std::string nome_foto_os(int numero, const shell::Instante& momento);

class ControleDocumentos {
 public:
  ControleDocumentos(shell::Tdm& dm, const PortasOs& portas);

  bool novo = false;
  CamposDocumento campos;
  // 0 the list, 1 the edit page.
  int pagina = 0;
  // The control to focus after a command ("" none): "grade", or a field.
  std::string foco;

  void entra();
  void novo_documento();
  void altera();
  void foca_grade();
  bool salva();
  void escolhe_arquivo();
  void camera();
  void apaga();
  void ver_lista();
  void ver_edicao();

  // The folder the documents' files are kept in, as the file service names it.
  std::string pasta_documentos() const;

 private:
  void bipe();
  bool mensagem(const std::string& texto, int tipo);
  // The file fetched and opened; false when no copy arrived.
  bool abre(const std::string& arquivo);
  void enviado(const std::string& nome);

  shell::Tdm& dm_;
  PortasOs portas_;
};

}  // namespace vortaq::orders
