// The customer alert window (see shell/search/frmavisocli.h).
#include "shell/search/frmavisocli.h"

#include "shell/module/dm.h"
#include "shell/search/notas.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Builds the alert in code and fills it for the customer that is current in tblcli, so the caller
// must have moved to that customer before calling mostra. The two fields are bound to the data
// source, but the note is read once, during construction, and does not follow a later change of
// row. Esc and the button end the window alike, with mrCancel.
Tfrmavisocli::Tfrmavisocli(db::TComponent* Owner, Tdm& modulo) : TForm(Owner), dm_(modulo) {
  SetName("frmavisocli");
  SetCaption("Alerta");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(640, 420);
  lbltitulo = NewHeading(this, this, "lbltitulo", "A T E N Ç Ã O", {0, 8, 640, 34}, 24, clRed);
  dbcodigo = NewControl<TDBEdit>(this, "dbcodigo", 16, 52, 90, 28);
  dbnome = NewControl<TDBEdit>(this, "dbnome", 114, 52, 510, 28);
  for (auto [e, campo] : {std::pair{dbcodigo, "codigo"}, std::pair{dbnome, "nome"}}) {
    e->SetDataSource(dm_.dtscli);
    e->SetDataField(campo);
    // The fields are bound to the live customer table, and disabling them keeps typing here from
    // editing it.
    e->SetEnabled(false);
  }
  memo = NewControl<TMemo>(this, "memo", 16, 90, 608, 270);
  // Read-only rather than disabled: the note is what the window is for
  // and must read clearly.
  memo->SetReadOnly(true);
  memo->SetWordWrap(true);
  TFont fm;
  fm.Size = 12;
  fm.Bold = true;
  memo->SetFont(fm);
  btvoltar = NewControl<TButton>(this, "btvoltar", 474, 372, 150, 38);
  btvoltar->SetCaption("ESC - Voltar");
  btvoltar->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  // The form sees keys before the focused control, so Esc works while the memo has the focus.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k != VK_ESCAPE) return;
    k = 0;
    SetModalResult(mrCancel);
  };
  std::string texto;
  // With the table closed or empty there is no code to build a name from, and the memo stays
  // empty. Customer 3 gives "obscli_3.txt".
  if (dm_.tblcli->Active() && !dm_.tblcli->IsEmpty()) {
    texto =
        le_nota_documentos(dm_, "obscli_" + dm_.tblcli->FieldByName("codigo")->AsString() + ".txt");
  }
  memo->SetText(texto);
}

void JanelaAlertaClienteQt::mostra() {
  Tfrmavisocli janela(nullptr, dm_);
  janela.ShowModal();
}

}  // namespace vortaq::shell
