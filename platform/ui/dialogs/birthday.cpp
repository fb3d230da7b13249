// The birthday notice (see birthday.h).
#include "ui/dialogs/birthday.h"

namespace vortaq::ui {

namespace {

template <class T>
T* NoticeControl(TForm* form, TWinControl* parent, const char* name, int left, int top, int width,
                 int height) {
  // The form is passed as owner, while parent decides whose corner left and top count from. The
  // two differ for the labels inside Panel1.
  auto* c = new T(form);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

std::string FieldText(db::TDataSet* d, const char* name) {
  // Without an open dataset the notice still appears, with its fields blank.
  if (d == nullptr || !d->Active()) return {};
  return d->FieldByName(name)->Text();
}

}  // namespace

// The dataset pointer is kept, not read, here. It must stay valid for as long as the window can be
// activated, because FormActivate goes back to it.
Tfrmavisoaniver::Tfrmavisoaniver(db::TDataSet* cliente, TComponent* owner)
    : TForm(owner), cliente_(cliente) {
  SetName("frmavisoaniver");
  SetCaption("Atenção Aniversário Próximo");
  SetBorderStyle(bsSingle);
  SetPosition(poScreenCenter);
  SetClientSize(690, 288);

  // The shapes are stacked in the order they are made. Shape2 lies 6 inside Shape1 on each side
  // (690 - 12 = 678, 288 - 12 = 276), which leaves a red border showing, and Shape3 makes the
  // yellow band behind titulo.
  Shape1 = NoticeControl<TShape>(this, this, "Shape1", 0, 0, 690, 288);
  Shape1->SetBrushColor(clRed);
  Shape2 = NoticeControl<TShape>(this, this, "Shape2", 6, 6, 678, 276);
  Shape2->SetBrushColor(clSkyBlue);
  Shape3 = NoticeControl<TShape>(this, this, "Shape3", 12, 12, 666, 40);
  Shape3->SetBrushColor(clYellow);
  titulo = NoticeControl<TLabel>(this, this, "titulo", 12, 18, 666, 28);
  titulo->SetAutoSize(false);
  titulo->SetAlignment(taCenter);
  TFont bold;
  bold.Height = 20;
  bold.Bold = true;
  titulo->SetFont(bold);
  titulo->SetCaption("A T E N Ç Ã O");
  lbcodigo = NoticeControl<TLabel>(this, this, "lbcodigo", 20, 62, 80, 16);
  lbcodigo->SetCaption("Código");
  lbnome = NoticeControl<TLabel>(this, this, "lbnome", 120, 62, 300, 16);
  lbnome->SetCaption("Nome do Cliente / Fornecedor");
  Edit1 = NoticeControl<TEdit>(this, this, "Edit1", 20, 80, 90, 24);
  Edit1->SetEnabled(false);
  Edit2 = NoticeControl<TEdit>(this, this, "Edit2", 120, 80, 550, 24);
  Edit2->SetEnabled(false);
  Panel1 = NoticeControl<TPanel>(this, this, "Panel1", 20, 116, 650, 104);
  // Placed relative to Panel1, which therefore has to exist first: (12, 16) in the panel is (32,
  // 132) in the window.
  Label1 = NoticeControl<TLabel>(this, Panel1, "Label1", 12, 16, 626, 28);
  Label1->SetAutoSize(false);
  Label1->SetAlignment(taCenter);
  TFont f16;
  f16.Height = 16;
  f16.Bold = true;
  Label1->SetFont(f16);
  Label4 = NoticeControl<TLabel>(this, Panel1, "Label4", 12, 56, 626, 28);
  Label4->SetAutoSize(false);
  Label4->SetAlignment(taCenter);
  Label4->SetFont(f16);
  Label4->SetCaption("Aniversário do Cliente está próximo");
  btvolta = NoticeControl<TSpeedButton>(this, this, "btvolta", 485, 234, 185, 41);
  btvolta->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
  btvolta->OnClick = [this](TObject* s) { btvoltaClick(s); };
}

void Tfrmavisoaniver::FormActivate(TObject*) {
  // Read at activation, so the notice shows the record the dataset stands on at that moment, not
  // the one current when the window was built. A later activation that fires the event reads the
  // fields again.
  Label1->SetCaption("Data de nascimento é: " + FieldText(cliente_, "dtnascim"));
  Edit1->SetText(FieldText(cliente_, "codigo"));
  Edit2->SetText(FieldText(cliente_, "nome"));
}

void Tfrmavisoaniver::FormKeyDown(TObject*, Word& key, TShiftState) {
  // Escape goes through the button, so key and mouse share btvoltaClick. Enter has no effect here.
  if (key == VK_ESCAPE) btvolta->Click();
}

void Tfrmavisoaniver::btvoltaClick(TObject*) {
  Close();
}

}  // namespace vortaq::ui
