// The situations register (see shell/setup/frmcadsit.h).
#include "shell/setup/frmcadsit.h"

#include "components/tables/vortaq_table.h"
#include "controles.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;
using namespace setup;

// Only builds and wires the controls; the table is opened on activation. The module is kept by
// reference and must outlive the window.
Tfrmcadsit::Tfrmcadsit(db::TComponent* Owner, Tdm& modulo) : TForm(Owner), dm_(modulo) {
  SetName("frmcadsit");
  SetCaption("Cadastramento de Situações");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(640, 480);
  fundo = Fundo(this, 640, 480);
  lbltitulo = Titulo(this, this, "Tabela de situações", 8, 440);
  dbgridsit = NewControl<TDBGrid>(this, this, "dbgridsit", 16, 44, 408, 300);
  dbgridsit->AddColumn("codigo", "Código", 80);
  dbgridsit->AddColumn("descricao", "Descrição", 280);
  dbgridsit->SetDataSource(dm_.dtssituacao);
  btnovo = Botao(this, this, "btnovo", "INS - Novo", 440, 44, 184);
  btaltera = Botao(this, this, "btaltera", "ENTER - Alterar", 440, 80, 184);
  btapaga = Botao(this, this, "btapaga", "DEL - Apagar", 440, 116, 184);
  auto* quadro = NewControl<TGroupBox>(this, this, "gbedicao", 16, 356, 608, 80);
  quadro->SetCaption("Edição de situação");
  edtcodigo = Edit(this, quadro, "edtcodigo", "Código", 12, 22, 80, 10, ecNormal);
  edtcodigo->SetEnabled(false);
  edtdescricao = Edit(this, quadro, "edtdescricao", "Descrição", 104, 22, 300, 20);
  btsalvar = Botao(this, this, "btsalvar", "Salvar", 440, 440 - 36 - 40, 184);
  // This position is the one that counts. It replaces the top of 364 computed just above and puts
  // the button between btapaga and btvoltar.
  btsalvar->SetBounds(440, 152, 184, 30);
  btvoltar = Botao(this, this, "btvoltar", "ESC - Voltar", 440, 188, 184);

  btnovo->OnClick = [this](TObject*) { Novo(); };
  btaltera->OnClick = [this](TObject*) { Altera(); };
  btapaga->OnClick = [this](TObject*) { Apagar(); };
  btsalvar->OnClick = [this](TObject*) { Salvar(); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  // Going back to the grid ends an edit, so the text of the row last edited is cleared.
  dbgridsit->OnEnter = [this](TObject*) {
    edtcodigo->Clear();
    edtdescricao->Clear();
  };
  dbgridsit->OnDblClick = [this](TObject*) { Altera(); };
  dbgridsit->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: Altera(); break;
      case VK_INSERT: Novo(); break;
      case VK_DELETE: Apagar(); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    // Reached only for the keys handled above. Zeroing the key stops further handling, while the
    // default case returns first and leaves other keys, such as the arrows, to the grid.
    key = 0;
  };
  // Covers reaching the edit by mouse or Tab, without Novo or Altera: the current row is loaded
  // unless a new one was begun.
  edtdescricao->OnEnter = [this](TObject*) { EntraEdicao(); };
  edtdescricao->OnKeyPress = [](TObject*, TKeyChar& ch) {
    if (ch == 13 || ch == 27 || ch == '"') ch = 0;
  };
  edtdescricao->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: Salvar(); break;
      case VK_ESCAPE: Close(); break;
      case VK_F6: dbgridsit->SetFocus(); break;
      default: return;
    }
    key = 0;
  };
  OnActivate = [this](TObject*) {
    fundo->SetVisible(true);
    dm_.tblsituacao->Open();
    // An unfinished new situation is forgotten on each activation, so entering the edit loads the
    // current row again.
    novo = false;
    dbgridsit->SetFocus();
  };
}

// Fills the edits from the current row, or empties them when novo is set or there is no row to
// copy. Selecting the text lets typing replace it.
void Tfrmcadsit::EntraEdicao() {
  const components::TVORTAQTable& s = *dm_.tblsituacao;
  const bool copia = !novo && s.Active() && !s.IsEmpty();
  edtcodigo->SetText(copia ? s.FieldByName("codigo")->AsString() : std::string());
  edtdescricao->SetText(copia ? Trim(s.FieldByName("descricao")->AsString()) : std::string());
  edtdescricao->SelectAll();
}

void Tfrmcadsit::Novo() {
  // Set before SetFocus, because gaining focus runs EntraEdicao through OnEnter and that reads
  // novo. The direct call afterwards covers an edit that already had the focus, where OnEnter does
  // not fire.
  novo = true;
  edtdescricao->SetFocus();
  EntraEdicao();
}

void Tfrmcadsit::Altera() {
  novo = false;
  edtdescricao->SetFocus();
  EntraEdicao();
}

void Tfrmcadsit::Salvar() {
  // Blanks alone count as empty. The refusal comes before the dataset is touched, so the edits and
  // novo stay as they were.
  if (Trim(edtdescricao->Text()).empty()) {
    MessageBeep();
    exibe_mensagem("Não há dados suficientes para salvar o registro !", 0);
    return;
  }
  components::TVORTAQTable& s = *dm_.tblsituacao;
  grava_linha(*dm_.dbdados, s, [&] {
    // An empty table has no row to edit, so a save begun by Altera appends there as well.
    if (novo || s.IsEmpty()) {
      s.Append();
    } else {
      s.Edit();
    }
    s.FieldByName("descricao")->SetAsString(edtdescricao->Text());
    s.Post();
  });
  // Reached only when the save succeeded. An exception from grava_linha skips these lines, so the
  // typed text and novo remain for another try.
  edtcodigo->Clear();
  edtdescricao->Clear();
  novo = false;
  dbgridsit->SetFocus();
}

void Tfrmcadsit::Apagar() {
  components::TVORTAQTable& s = *dm_.tblsituacao;
  MessageBeep();
  // Checked before the question, so that a deletion is not offered when there is no current row.
  if (!s.Active() || s.IsEmpty()) {
    exibe_mensagem("Não há item para apagar !", 0);
    return;
  }
  // With 1 as second argument the message is a question, and false leaves the row alone. The calls
  // with 0 are notices whose result is ignored.
  if (!exibe_mensagem("O item selecionado será excluído ?!", 1)) return;
  grava_linha(*dm_.dbdados, s, [&] { s.Delete(); });
}

}  // namespace vortaq::shell
