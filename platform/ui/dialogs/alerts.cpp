// The message windows and exibe_mensagem / confirma_alerta (see alerts.h).
#include "ui/dialogs/alerts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <initializer_list>
#include <memory>

namespace vortaq::ui {

namespace {

// The bound is inclusive: a screen 1365 wide gets the narrow layout, one 1366 wide the full one.
// TScreen::Width gives 0 when Qt has no primary screen, and that selects the narrow layout too.
constexpr int kNarrowScreen = 1365;  // at most this wide: the narrow layout
// Taken from the labels, the panel and the left edge of both buttons alike, so their right edges
// stay in line: btcancela ends at 1046 + 185 = 1231 in the full layout and at 968 in the narrow
// one, where the labels also end (16 + 1215 - 263 = 968).
constexpr int kNarrowBy = 263;

template <class T>
T* Make(TForm* form, TWinControl* parent, const char* name, int left, int top, int width,
        int height) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetParent(parent);
  // Set after the parent, because Qt moves a widget to (0, 0) when it is given a new one.
  c->SetBounds(left, top, width, height);
  return c;
}

TLabel* CentredLabel(TForm* form, const char* name, int top, int width, int fontHeight) {
  auto* l = Make<TLabel>(form, form, name, 16, top, width, 36);
  // With auto-size off the label keeps the width it was given, so the text is centred across the
  // window and not in a box of its own length.
  l->SetAutoSize(false);
  l->SetAlignment(taCenter);
  TFont f;
  f.Height = fontHeight;
  f.Bold = true;
  l->SetFont(f);
  // Stands until a caller sets a caption. exibe_mensagem fills alerta1 alone, so alerta2 shows
  // these stars there.
  l->SetCaption("* * *");
  return l;
}

// The text broken into lines no wider than width at blanks only: Qt's own
// wrap also breaks after a hyphen, which cuts an option such as
// "--servidor" in two. A word wider than a line stands on a line of its own.
QString BreakAtBlanks(const QFontMetrics& metrics, const QString& text, int width) {
  QStringList lines;
  QString line;
  // With room for 11 equal characters, "abrir a caixa agora" becomes "abrir a" and "caixa agora":
  // adding "caixa" to the first line would make 13, while the second is exactly 11 and fits.
  // Skipping empty parts turns a run of blanks into one.
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The test for an empty line keeps a first word that is too wide from putting a blank line
    // ahead of itself.
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(QLatin1Char('\n'));
}

// A line wider than its label wraps at blanks instead of being cut at both
// ends: the label grows by the lines it needs, and what lies below it (the
// second label, the buttons, the panel and the window) moves down as much.
// Lines that fit leave the window as designed. Only what the label shows
// is broken: its caption stays the message as given.
void FitAlertLines(Tfrmalerta& f) {
  // Call this after the captions and fonts are set, since it measures what the widgets hold. Say
  // the first text needs 60 where the label has 36: grown is 24, alerta2 moves from 74 to 98, the
  // buttons from 140 to 164, and the panel grows from 203 to 227.
  int grown = 0;
  for (TLabel* l : {f.alerta1, f.alerta2}) {
    // Moved before the width test, so a second line that fits still makes way for a first one that
    // grew.
    l->SetTop(l->Top() + grown);
    auto* label = static_cast<QLabel*>(l->Widget());
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    if (metrics.horizontalAdvance(text) <= l->Width()) continue;
    // A little short of the label, so that Qt's wrap, which measures the
    // same line its own way, finds nothing left to break.
    const QString broken = BreakAtBlanks(metrics, text, l->Width() - 2 * metrics.averageCharWidth());
    label->setText(broken);
    // The tall rectangle is just a frame to measure in. No wrap flag is passed, so the height
    // comes from the line breaks BreakAtBlanks put in.
    const int needed = metrics.boundingRect(QRect(0, 0, l->Width(), 100000), 0, broken).height();
    l->SetWordWrap(true);
    if (needed > l->Height()) {
      grown += needed - l->Height();
      l->SetHeight(needed);
    }
  }
  if (grown == 0) return;
  for (TSpeedButton* b : {f.btok, f.btcancela}) b->SetTop(b->Top() + grown);
  f.painel->SetHeight(f.painel->Height() + grown);
  f.SetClientHeight(f.ClientHeight() + grown);
}

}  // namespace

// ---- Tfrmalerta

Tfrmalerta::Tfrmalerta(TComponent* owner) : TForm(owner) {
  SetName("frmalerta");
  SetCaption("Atenção");
  SetBorderStyle(bsSingle);
  SetBorderIcons({});
  SetPosition(poMainFormCenter);
  SetClientSize(1247, 203);

  // The panel comes first because Qt stacks later siblings above earlier ones; made after the
  // labels and buttons, it would cover them.
  painel = Make<TShape>(this, this, "painel", 0, 0, 1247, 203);
  painel->SetBrushColor(clCream);
  alerta1 = CentredLabel(this, "alerta1", 28, 1215, 20);
  alerta2 = CentredLabel(this, "alerta2", 74, 1215, 20);
  btok = Make<TSpeedButton>(this, this, "btok", 853, 140, 185, 41);
  btok->SetCaption("ENTER - OK");
  btcancela = Make<TSpeedButton>(this, this, "btcancela", 1046, 140, 185, 41);
  btcancela->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
  btok->OnClick = [this](TObject* s) { btokClick(s); };
  btcancela->OnClick = [this](TObject* s) { btcancelaClick(s); };

  if (Application().Screen().Width() <= kNarrowScreen) {
    for (TLabel* l : {alerta1, alerta2}) {
      TFont f = l->Font();
      // The height CentredLabel set is cleared, so that the font carries one measure, the size.
      f.Height = 0;
      f.Size = 12;
      l->SetFont(f);
      l->SetWidth(l->Width() - kNarrowBy);
    }
    painel->SetWidth(painel->Width() - kNarrowBy);
    btok->SetLeft(btok->Left() - kNarrowBy);
    btcancela->SetLeft(btcancela->Left() - kNarrowBy);
    SetClientWidth(990);
  }
}

void Tfrmalerta::FormActivate(TObject*) {
  // With tipo 1 the user has a choice and both buttons stay. Nothing here shows btok again, so a
  // form is meant for one question; the routines below make a new one for each call.
  if (tipo == 0 || tipo > 1) btok->SetVisible(false);
  // Refusal is the answer until btokClick says otherwise.
  escolha = 0;
}

void Tfrmalerta::FormKeyDown(TObject*, Word& key, TShiftState) {
  // The keys press the buttons instead of closing the window themselves, so keyboard and mouse
  // store the answer in the same place. With tipo 0 Enter acts as btcancela; with 2 or more it
  // does nothing and Escape is the key that closes.
  if (key == VK_RETURN) {
    if (tipo == 1) {
      btok->Click();
    } else if (tipo == 0) {
      btcancela->Click();
    }
  } else if (key == VK_ESCAPE) {
    btcancela->Click();
  }
}

void Tfrmalerta::btokClick(TObject*) {
  if (tipo < 2) {
    // Stored before Close, because the caller reads escolha as soon as ShowModal returns.
    escolha = 1;
    Close();
  }
}

void Tfrmalerta::btcancelaClick(TObject*) {
  escolha = 0;
  Close();
}

// ---- Tfrmalerta2

Tfrmalerta2::Tfrmalerta2(TComponent* owner) : TForm(owner) {
  SetName("frmalerta2");
  SetCaption("Atenção");
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetPosition(poMainFormCenter);
  SetClientSize(995, 684);

  fundo = Make<TShape>(this, this, "fundo", 0, 0, 995, 684);
  fundo->SetBrushColor(clCream);
  // Inset by 8 on each side (995 - 16 = 979, 684 - 16 = 668). The clear brush lets fundo show
  // through the frame.
  moldura = Make<TShape>(this, this, "moldura", 8, 8, 979, 668);
  moldura->SetBrushStyle(bsClear);
  moldura->SetPenColor(clNavy);
  moldura->SetPenWidth(2);
  alerta1 = CentredLabel(this, "alerta1", 24, 963, 20);
  alerta2 = CentredLabel(this, "alerta2", 68, 963, 20);
  obs = Make<TMemo>(this, this, "obs", 16, 116, 963, 488);
  TFont memoFont;
  memoFont.Height = 16;
  memoFont.Bold = true;
  obs->SetFont(memoFont);
  // Disabled, the memo just displays its lines: it can't be edited or take the focus.
  obs->SetEnabled(false);
  btok = Make<TSpeedButton>(this, this, "btok", 601, 620, 185, 41);
  btok->SetCaption("Enter - Ok");
  btcancela = Make<TSpeedButton>(this, this, "btcancela", 794, 620, 185, 41);
  btcancela->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
  btok->OnClick = [this](TObject* s) { btokClick(s); };
  btcancela->OnClick = [this](TObject* s) { btcancelaClick(s); };
}

void Tfrmalerta2::FormActivate(TObject*) {
  // Fitted again at activation, so the background follows a client area resized after the
  // constructor ran.
  fundo->SetBounds(0, 0, ClientWidth(), ClientHeight());
  if (tipo == 0) btok->SetVisible(false);
}

void Tfrmalerta2::FormKeyDown(TObject*, Word& key, TShiftState) {
  if (key == VK_RETURN) {
    // Any tipo other than 1 sends Enter to btcancela, unlike Tfrmalerta, where 0 alone does so.
    if (tipo == 1) {
      btok->Click();
    } else {
      btcancela->Click();
    }
  } else if (key == VK_ESCAPE) {
    btcancela->Click();
  }
}

void Tfrmalerta2::btokClick(TObject*) {
  confirmar = true;
  Close();
}

void Tfrmalerta2::btcancelaClick(TObject*) {
  confirmar = false;
  Close();
}

// ---- Tfrmaviso

Tfrmaviso::Tfrmaviso(TComponent* owner) : TForm(owner) {
  SetName("frmaviso");
  SetCaption("A  T  E  N  Ç  Ã  O");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(909, 270);

  Shape1 = Make<TShape>(this, this, "Shape1", 0, 0, 909, 270);
  Shape1->SetBrushColor(clSkyBlue);
  Shape2 = Make<TShape>(this, this, "Shape2", 8, 64, 893, 198);
  Shape2->SetBrushColor(clMoneyGreen);
  titulo = Make<TMemo>(this, this, "titulo", 8, 8, 893, 48);
  titulo->SetColor(clYellow);
  TFont tf;
  tf.Height = 20;
  tf.Bold = true;
  titulo->SetFont(tf);
  titulo->SetText("A T E N Ç Ã O");
  titulo->SetEnabled(false);
  Aviso = Make<TLabel>(this, this, "Aviso", 24, 80, 861, 32);
  Aviso->SetAutoSize(false);
  Aviso->SetAlignment(taCenter);
  TFont af;
  af.Height = 20;
  af.Bold = true;
  af.Color = clRed;
  Aviso->SetFont(af);
  Aviso->SetCaption("Aviso");
  avisar = CentredLabel(this, "avisar", 130, 861, 18);
  // CentredLabel places its labels at 16. These are 861 wide in a window of 909, so 24 leaves
  // equal margins.
  avisar->SetLeft(24);
  avisar1 = CentredLabel(this, "avisar1", 180, 861, 18);
  avisar1->SetLeft(24);

  OnActivate = [this](TObject* s) { FormActivate(s); };
}

void Tfrmaviso::FormActivate(TObject*) {
  // repaint draws at once instead of queueing a paint event as update would.
  Widget()->repaint();
  // Drawn before the work that follows starts.
  Application().ProcessMessages();
}

// ---- routines

bool exibe_mensagem(const std::string& texto, int tipo) {
  // With tipo 0 both Enter and Escape go through btcancela, so a plain notice answers false; true
  // means btok was pressed.
  auto form = std::make_unique<Tfrmalerta>();
  form->alerta1->SetCaption(texto);
  FitAlertLines(*form);
  form->tipo = tipo;
  form->ShowModal();
  return form->escolha == 1;
}

bool confirma_alerta(const std::string& linha1, const std::string& linha2,
                     const std::optional<std::vector<std::string>>& linhas, int tipo) {
  // What counts is whether a list was given, not whether it has lines: an empty one still opens
  // the larger window, with an empty memo.
  if (!linhas) {
    auto form = std::make_unique<Tfrmalerta>();
    form->alerta1->SetCaption(linha1);
    form->alerta2->SetCaption(linha2);
    FitAlertLines(*form);
    form->tipo = tipo;
    form->ShowModal();
    return form->escolha == 1;
  }
  auto form = std::make_unique<Tfrmalerta2>();
  form->alerta1->SetCaption(linha1);
  form->alerta2->SetCaption(linha2);
  form->obs->Lines().BeginUpdate();
  for (const std::string& l : *linhas) form->obs->Lines().Add(l);
  form->obs->Lines().EndUpdate();
  // Set before ShowModal, since the activation and key handlers depend on it.
  form->tipo = tipo;
  form->ShowModal();
  return form->confirmar;
}

}  // namespace vortaq::ui
