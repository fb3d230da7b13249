/*
 * Each search builds its window on the stack over the shared data module, shows it modally and
 * passes the outcome to chave. That helper turns it into the text of the key field in the row the
 * window left current in its dataset, so the dataset's cursor carries the choice back. An empty
 * string means nothing was chosen. A filter or option the window takes is set before ShowModal.
 */
#include "shell/search/janelas_busca.h"

#include "shell/module/dm.h"
#include "shell/search/frmbuscacidades.h"
#include "shell/search/frmbuscacli.h"
#include "shell/search/frmbuscacontatos.h"
#include "shell/search/frmbuscafunc.h"
#include "shell/search/frmbuscaobjeto.h"
#include "shell/search/frmbuscaprod.h"
#include "shell/search/frmbuscaserv.h"
#include "shell/search/frmsimilar.h"

namespace vortaq::shell {

namespace {

// The modal result is tested first, so a cancelled search gives "" even while the dataset has a
// current row. A closed or empty dataset gives "" as well, before FieldByName is reached.
std::string chave(ui::TModalResult resultado, db::TDataSet* dados, const char* campo) {
  if (resultado != ui::mrOk || !dados->Active() || dados->IsEmpty()) return {};
  return dados->FieldByName(campo)->AsString();
}

}  // namespace

std::string JanelasBusca::cliente() {
  Tfrmbuscacli janela(nullptr, dm_);
  janela.novo_cliente = novo_cliente;
  return chave(janela.ShowModal(), dm_.tblcli, "codigo");
}

std::string JanelasBusca::contato(const std::string& filtro) {
  Tfrmbuscacontatos janela(nullptr, dm_);
  janela.filtro = filtro;
  return chave(janela.ShowModal(), dm_.tblcontatos, "codigo");
}

std::string JanelasBusca::produto() {
  Tfrmbuscaprod janela(nullptr, dm_);
  return chave(janela.ShowModal(), dm_.tblprod, "codigo");
}

std::string JanelasBusca::similar() {
  Tfrmsimilar janela(nullptr, dm_);
  janela.amplia_imagem = amplia_imagem;
  return chave(janela.ShowModal(), dm_.tblsimilar, "codigo");
}

std::string JanelasBusca::funcionario() {
  Tfrmbuscafunc janela(nullptr, dm_);
  return chave(janela.ShowModal(), dm_.tblfunc, "codigo");
}

std::string JanelasBusca::servico() {
  Tfrmbuscaserv janela(nullptr, dm_);
  return chave(janela.ShowModal(), dm_.tblservicos, "codigo");
}

// The key here is the field "cidade", where the other searches return "codigo".
std::string JanelasBusca::cidade(const std::string& filtro) {
  Tfrmbuscacidades janela(nullptr, dm_);
  janela.filtro = filtro;
  return chave(janela.ShowModal(), dm_.tblcidades, "cidade");
}

std::string JanelasBusca::objeto() {
  Tfrmbuscaobjeto janela(nullptr, dm_);
  return chave(janela.ShowModal(), dm_.tblobjetos, "codigo");
}

}  // namespace vortaq::shell
