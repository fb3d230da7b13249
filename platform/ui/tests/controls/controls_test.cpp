// The plain controls: what they show, what their events report and when.
#include "ui/controls/controls.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "support/ui_test_app.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace {
namespace controls_test {

// Drives the plain controls through their own setters and, where a user's action matters, through
// the Qt widget behind them, then compares what the two sides report. SetUp makes sure of the Qt
// application, and Add builds a named control on the fixture's form or inside a given container.
// Handlers count or record their calls, which is how the tests tell a change made in code from a
// user's, and a repeated value from a new one. Errors that reach the user end up in the recorder,
// where the timer test looks for them.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  // The form is passed to the constructor even when another parent is given; the parent only
  // places the control. Deleting a container therefore leaves the controls on it to be deleted by
  // themselves.
  template <class T>
  T* Add(const char* name, TWinControl* parent = nullptr) {
    auto* c = new T(&form);
    c->SetName(name);
    c->SetParent(parent != nullptr ? parent : &form);
    return c;
  }
  // Declared before the form, so it is destroyed after it.
  test::UiRecorder recorder;
  TForm form;
};

TEST_F(ControlsTest, LabelsShowTheirCaptionWithoutTheAcceleratorMark) {
  auto* l = Add<TLabel>("lbnome");
  l->SetCaption("&Nome do cliente");
  // The widget's text has lost the "&", while Caption still returns it as it was set.
  EXPECT_EQ(static_cast<QLabel*>(l->Widget())->text().toStdString(), "Nome do cliente");
  EXPECT_EQ(l->Caption(), "&Nome do cliente");
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 300, 20);
  l->SetAlignment(taRightJustify);
  EXPECT_TRUE(static_cast<QLabel*>(l->Widget())->alignment() & Qt::AlignRight);
}

TEST_F(ControlsTest, EditPropertiesHold) {
  auto* e = Add<TEdit>("edtsenha");
  e->SetMaxLength(4);
  e->SetText("123456");
  // Text set in code is cut to MaxLength as well: six characters become four.
  EXPECT_EQ(e->Text(), "1234");
  e->SetPasswordChar('*');
  EXPECT_EQ(static_cast<QLineEdit*>(e->Widget())->echoMode(), QLineEdit::Password);
  e->SetReadOnly(true);
  EXPECT_TRUE(e->ReadOnly());
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  // The edit is read-only by now, which does not stop code from setting its text. The first call
  // reports a change; the second brings the same text and reports none.
  e->SetText("99");
  e->SetText("99");
  EXPECT_EQ(changes, 1);
}

// A text wider than an edit no one types in shows its start, as the
// clerk reads it ("AGUARDANDO PEÇ"), not its end ("UARDANDO PEÇAS").
TEST_F(ControlsTest, AnEditNoOneTypesInShowsTheStartOfItsText) {
  auto* e = Add<TEdit>("edtsituacao");
  // Forty pixels are too narrow for the texts below, so the caret's position decides which end of
  // them is seen.
  e->SetBounds(0, 0, 40, 24);
  auto* line = static_cast<QLineEdit*>(e->Widget());
  e->SetEnabled(false);
  e->SetText("AGUARDANDO PEÇAS");
  EXPECT_EQ(line->cursorPosition(), 0);
  e->SetEnabled(true);
  e->SetReadOnly(true);
  e->SetText("AGUARDANDO APROVAÇÃO");
  EXPECT_EQ(line->cursorPosition(), 0);
  // Where the clerk types, the caret stays after what was set.
  e->SetReadOnly(false);
  e->SetText("JOSÉ");
  // The caret counts characters, not bytes: "JOSÉ" is four, though its UTF-8 form takes five
  // bytes.
  EXPECT_EQ(line->cursorPosition(), 4);
}

TEST_F(ControlsTest, MemoLinesAndTextAgree) {
  auto* m = Add<TMemo>("obs");
  m->Lines().Add("primeira");
  m->Lines().Add("segunda");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(m->Widget())->toPlainText().toStdString(),
            "primeira\nsegunda");
  // Set on the widget itself, past the control, so Lines has to read what the widget holds now.
  static_cast<QPlainTextEdit*>(m->Widget())->setPlainText("a\nb\nc");
  ASSERT_EQ(m->Lines().Count(), 3);
  EXPECT_EQ(m->Lines()[2], "c");
  m->Clear();
  EXPECT_EQ(m->Lines().Count(), 0);
}

TEST_F(ControlsTest, CheckBoxClickRunsOnChangeOfCheckedAndOnUserClick) {
  auto* c = Add<TCheckBox>("cbalerta");
  int clicks = 0;
  c->OnClick = [&](TObject*) { ++clicks; };
  c->SetChecked(true);
  c->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  // The widget's click both unchecks the box and counts once, not once for the click and again for
  // the change.
  static_cast<QAbstractButton*>(c->Widget())->click();
  EXPECT_FALSE(c->Checked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, RadioGroupStartsWithNoChoiceAndReportsChanges) {
  auto* r = Add<TRadioGroup>("rg_ordena");
  r->SetColumns(6);
  for (const char* s : {"Nro. Crescente", "Nro. Decrescente", "Data Crescente ", "Data Decrescente",
                        "Entrega Crescente", "Entrega Decrescente"}) {
    r->Items().Add(s);
  }
  EXPECT_EQ(r->ItemIndex(), -1);
  std::vector<int> seen;
  r->OnClick = [&](TObject*) { seen.push_back(r->ItemIndex()); };
  auto buttons = r->Widget()->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 6);
  // Button 1 must stand for item 1: the click has to report the index of the second caption.
  buttons[1]->click();  // the user's choice
  r->SetItemIndex(3);
  r->SetItemIndex(3);
  r->SetItemIndex(-1);
  // One entry per real change: the click gives 1, the first SetItemIndex(3) gives 3, its repeat
  // nothing, and clearing gives -1.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, -1}));
  // Qt's exclusive buttons normally keep one checked once a choice was made, so this shows that -1
  // really clears them all.
  for (QRadioButton* b : buttons) EXPECT_FALSE(b->isChecked());
}

TEST_F(ControlsTest, ComboBoxOnChangeIsTheUsersOnly) {
  auto* c = Add<TComboBox>("cborcamento");
  c->SetStyle(csDropDownList);
  for (const char* s : {"OS's abertas", "OS's concluídas", "Orçamentos", "Tudo"}) c->Items().Add(s);
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  c->SetItemIndex(0);
  EXPECT_EQ(c->Text(), "OS's abertas");
  EXPECT_EQ(changes, 0);
  auto* combo = static_cast<QComboBox*>(c->Widget());
  combo->setCurrentIndex(2);
  // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it by
  // hand. The count of 1 shows that the index change alone was not reported as well.
  Q_EMIT combo->activated(2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(c->ItemIndex(), 2);
  // Emptying the list drops the choice without calling OnChange, since no user chose anything.
  c->Items().Clear();
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, EditableComboKeepsTypedText) {
  auto* c = Add<TComboBox>("cbtipoos");
  c->Items().Add("00 - Tudo");
  c->Items().Add("01 - Garantia");
  c->SetText("01 - Garantia");
  // Text equal to an item selects it; "outro" below matches none, so the index becomes -1 while
  // the text stays.
  EXPECT_EQ(c->ItemIndex(), 1);
  c->SetText("outro");
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->Text(), "outro");
  EXPECT_TRUE(c->WantsChars());
}

TEST_F(ControlsTest, ListBoxItemsAndIndex) {
  auto* l = Add<TListBox>("lbanexos");
  l->Items().Add("a.pdf");
  l->Items().Add("b.pdf");
  EXPECT_EQ(l->ItemIndex(), -1);
  l->SetItemIndex(1);
  EXPECT_EQ(l->ItemIndex(), 1);
  // Only indexes 0 and 1 exist; one past the end clears the choice instead of keeping the old one.
  l->SetItemIndex(7);
  EXPECT_EQ(l->ItemIndex(), -1);
}

TEST_F(ControlsTest, NestedPageControlsSwitchInCodeWithoutOnChange) {
  auto* outer = Add<TPageControl>("pgprincipal");
  auto* p1 = Add<TTabSheet>("tstipos");
  p1->SetPageControl(outer);
  p1->SetCaption("Tipos");
  auto* p2 = Add<TTabSheet>("tschecklist");
  p2->SetPageControl(outer);
  // The inner control sits on the outer one's second page, so switching one must leave the other's
  // pages alone.
  auto* inner = Add<TPageControl>("pgitens", p2);
  auto* i1 = Add<TTabSheet>("tslista");
  i1->SetPageControl(inner);
  auto* i2 = Add<TTabSheet>("tsedicao");
  i2->SetPageControl(inner);
  auto* e = Add<TEdit>("edtitem", i2);
  int changes = 0;
  outer->OnChange = [&](TObject*) { ++changes; };

  EXPECT_EQ(outer->PageCount(), 2);
  outer->SetActivePage(p2);
  inner->SetActivePageIndex(1);
  EXPECT_EQ(outer->ActivePage(), p2);
  EXPECT_EQ(inner->ActivePageIndex(), 1);
  EXPECT_EQ(i2->PageIndex(), 1);
  EXPECT_EQ(e->Widget()->parentWidget(), i2->Widget());
  EXPECT_EQ(changes, 0);
  // The outer control is on page 1 here, so this is a real change; Qt signals nothing when the
  // index stays the same.
  static_cast<QTabWidget*>(outer->Widget())->setCurrentIndex(0);  // as the user's tab
  EXPECT_EQ(changes, 1);
  p1->SetTabVisible(false);
  EXPECT_FALSE(static_cast<QTabWidget*>(outer->Widget())->isTabVisible(0));
  // Deleting a sheet also takes it out of its page control, which then counts one page instead of
  // two.
  delete p1;
  EXPECT_EQ(outer->PageCount(), 1);
}

TEST_F(ControlsTest, ImagePlacementFollowsStretchProportionalAndCentre) {
  auto* img = Add<TImage>("imgfoto");
  img->SetBounds(0, 0, 200, 100);
  // A picture of 400 by 100 in a control of 200 by 100: keeping proportions halves it to 200 by
  // 50, and centring puts its top at (100 - 50) / 2 = 25. The last case shrinks it even without
  // Stretch.
  img->SetPicture(QImage(400, 100, QImage::Format_RGB32));
  struct Case {
    bool stretch, proportional, center;
    QRect rect;
  };
  const Case cases[] = {
      {false, false, false, QRect(0, 0, 400, 100)}, {true, false, false, QRect(0, 0, 200, 100)},
      {true, true, false, QRect(0, 0, 200, 50)},    {true, true, true, QRect(0, 25, 200, 50)},
      {false, true, true, QRect(0, 25, 200, 50)},
  };
  for (const Case& c : cases) {
    img->Stretch = c.stretch;
    img->Proportional = c.proportional;
    img->Center = c.center;
    EXPECT_EQ(img->DrawRect(), c.rect);
  }
  img->SetPicture(QImage(20, 10, QImage::Format_RGB32));
  img->Stretch = false;
  // Proportional and Center are still set from the last case: left is (200 - 20) / 2 = 90 and top
  // (100 - 10) / 2 = 45.
  EXPECT_EQ(img->DrawRect(), QRect(90, 45, 20, 10));  // proportional never enlarges
}

TEST_F(ControlsTest, ImageLoadsPicturesAndRefusesOtherFiles) {
  QTemporaryDir dir;
  const QString png = dir.filePath("a.png");
  QImage pic(8, 6, QImage::Format_RGB32);
  pic.fill(Qt::red);
  ASSERT_TRUE(pic.save(png));
  auto* img = Add<TImage>("imgfoto");
  img->LoadFromFile(png.toStdString());
  EXPECT_EQ(img->Picture().size(), QSize(8, 6));
  const QString bad = dir.filePath("b.jpg");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  // Closed before loading, so the buffered bytes are in the file when the image reads it.
  f.close();
  EXPECT_THROW(img->LoadFromFile(bad.toStdString()), EInvalidGraphic);
  // The refused file leaves the picture loaded before it in place.
  EXPECT_EQ(img->Picture().size(), QSize(8, 6));
}

TEST_F(ControlsTest, TimerTicksUnderTheGuard) {
  TTimer timer(&form);
  // Long enough that the timer does not fire by itself while Tick is called directly.
  timer.SetInterval(5000);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    // The exception must not leave Tick; it ends as one entry in the recorder's errors.
    throw std::runtime_error("falha no timer");
  };
  timer.Tick();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(recorder.errors.size(), 1u);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
#ifdef VORTAQ_HAVE_QTEST
  timer.SetInterval(5);
  timer.SetEnabled(true);
  // Waits in the event loop, which the timer needs to fire. The direct Tick already counted 1, so
  // only a second one proves that the timer runs, even after a handler that threw.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 1; }, 5000));
  timer.SetEnabled(false);
#endif
}

TEST_F(ControlsTest, PopupMenuShowsAtItsPointAndRunsItems) {
  TPopupMenu menu(&form);
  std::vector<std::string> chosen;
  for (const char* caption : {"Ordem de serviço", "Recibo"}) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(caption);
    // The item is captured by value, because the loop variable is gone by the time a click runs
    // this.
    item->OnClick = [&chosen, item](TObject*) { chosen.push_back(item->Caption()); };
    menu.Add(item);
  }
  // Popup returns while the menu is still up; the checks below and the hide depend on that.
  menu.Popup(750, 200);
  EXPECT_TRUE(menu.Popped());
  EXPECT_EQ(menu.PopupPoint(), QPoint(750, 200));
  menu.Find("Recibo")->Click();
  menu.Menu()->hide();
  EXPECT_EQ(chosen, (std::vector<std::string>{"Recibo"}));
  EXPECT_EQ(menu.Count(), 2);
}

TEST_F(ControlsTest, ShapesKeepTheirColours) {
  auto* s = Add<TShape>("fundo");
  s->SetBrushColor(clCream);
  s->SetShape(stRoundRect);
  EXPECT_EQ(s->BrushColor(), clCream);
  EXPECT_EQ(ToQColor(clSkyBlue), QColor(166, 202, 240));
  EXPECT_EQ(ToQColor(clMoneyGreen), QColor(192, 220, 192));
}

TEST_F(ControlsTest, SpeedButtonsNeverTakeTheFocusAndButtonsSetModalResults) {
  auto* sb = Add<TSpeedButton>("btok");
  EXPECT_FALSE(sb->TakesFocus());
  EXPECT_EQ(sb->Widget()->focusPolicy(), Qt::NoFocus);
  // Asking for the focus is an error here, not a request that is quietly ignored.
  EXPECT_THROW(sb->SetFocus(), EInvalidOperation);
  auto* b = Add<TButton>("btsalvar");
  b->ModalResult = mrOk;
  // The click hands the button's result to its form, though the form is not being shown modally.
  b->Click();
  EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(ControlsTest, ControlsGoBeforeTheirWindowWithoutTroubleInAnyOrder) {
  auto* panel = Add<TPanel>("painel");
  auto* e = Add<TEdit>("edt", panel);
  e->SetFocus();
  delete panel;  // takes the edit's widget with it
  // The edit object outlives its widget and stays the active control; only its own deletion clears
  // that pointer.
  EXPECT_EQ(form.ActiveControl(), e);
  delete e;
  EXPECT_EQ(form.ActiveControl(), nullptr);
}

}  // namespace controls_test
}  // namespace
}  // namespace vortaq::ui
