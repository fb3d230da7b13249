// The key pipeline, driven by real key events (QTest when it is there,
// otherwise key events sent as the keyboard sends them): key-down and
// key-press handlers that swallow or rewrite, the window's preview, the
// window taking the keys when nothing has the focus, accelerators, focus
// colours and the edits' double quote.
#include "ui/forms/keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "support/ui_test_app.h"
#include "ui/controls/standard.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace {
namespace keys_test {

// Sends keys to a window with two edits and checks what handlers and edits make of them. A key
// goes through key-down first and then, if it has a character, through key-press, and the
// character left at the end reaches the edit; with KeyPreview the window's handler comes before
// the control's at both steps. A handler stops a key by setting it to 0 or changes it by writing
// another value. Click sends one key with modifiers, Type a text, and both build the events by
// hand when QTest is absent.
void Click(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
#ifdef VORTAQ_HAVE_QTEST
  QTest::keyClick(w, key, mods);
#else
  QString text;
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !(mods & Qt::ControlModifier)) {
    // Qt's letter keys have the codes of the capitals, so without Shift the offset from Key_A is
    // added to 'a': Key_C gives 'c'.
    text = QChar(mods & Qt::ShiftModifier ? key : key - Qt::Key_A + 'a');
  } else if (key == Qt::Key_Return) {
    text = "\r";
  } else if (key == Qt::Key_Escape) {
    text = "\x1b";
  } else if (key < 0x7f) {
    text = QChar(key);
  }
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
#endif
}

void Type(QWidget* w, const QString& text) {
#ifdef VORTAQ_HAVE_QTEST
  QTest::keyClicks(w, text);
#else
  for (QChar c : text) {
    // The key code is the capital's, as on a keyboard, while the text keeps the typed case: 'a' is
    // sent as key 'A' with the text "a".
    QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
#endif
}

// The edits are handed to the form as their owner and not deleted here. They are created in the
// order edit, other, which SelectNext follows, and the form is shown without a SetFocus, so a test
// that needs the focus sets it.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    form.SetName("janela");
    edit = new TEdit(&form);
    edit->SetName("edtnome");
    edit->SetParent(&form);
    edit->SetBounds(8, 8, 200, 24);
    other = new TEdit(&form);
    other->SetName("edtoutro");
    other->SetParent(&form);
    other->SetBounds(8, 40, 200, 24);
    form.Show();
  }
  void TearDown() override { form.Close(); }

  // Reads the text from the Qt widget itself, so that it can be compared with what TEdit reports.
  QString Shown(TEdit* e) { return static_cast<QLineEdit*>(e->Widget())->text(); }

  test::UiRecorder recorder;
  TForm form;
  TEdit* edit = nullptr;
  TEdit* other = nullptr;
};

TEST(KeyStrokes, QtKeysMapToTheFrameworkKeysAndCharacters) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers mods;
    QString text;
    Word key;
    // 0 means the key has no character, and then no key-press handler runs.
    TKeyChar ch;
  };
  const Case cases[] = {
      {Qt::Key_Return, Qt::NoModifier, "\r", VK_RETURN, 13},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", VK_RETURN, 13},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", VK_ESCAPE, 27},
      {Qt::Key_Insert, Qt::NoModifier, "", VK_INSERT, 0},
      {Qt::Key_Delete, Qt::NoModifier, "", VK_DELETE, 0},
      {Qt::Key_F6, Qt::NoModifier, "", VK_F6, 0},
      {Qt::Key_F12, Qt::NoModifier, "", VK_F12, 0},
      {Qt::Key_Down, Qt::NoModifier, "", VK_DOWN, 0},
      {Qt::Key_I, Qt::ControlModifier, "\t", 'I', 9},
      {Qt::Key_P, Qt::ControlModifier, "\x10", 'P', 16},
      {Qt::Key_A, Qt::NoModifier, "a", 'A', 'a'},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', 'A'},
      {Qt::Key_A, Qt::AltModifier, "a", 'A', 0},
      // A character's key is the key it sits on, never its code.
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"", VK_OEM_7, '"'},
      {Qt::Key_Comma, Qt::NoModifier, ",", VK_OEM_COMMA, ','},
      {Qt::Key_ParenLeft, Qt::ShiftModifier, "(", '9', '('},
      {Qt::Key_BraceLeft, Qt::ShiftModifier, "{", VK_OEM_4, '{'},
      {Qt::Key_Period, Qt::NoModifier, ".", VK_OEM_PERIOD, '.'},
      {Qt::Key_Eacute, Qt::NoModifier, "\u00e9", VK_OEM_8, U'\u00e9'},
  };
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.qtKey, c.mods, c.text);
    const TKeyStroke s = KeyStrokeFromQt(e);
    EXPECT_EQ(s.key, c.key) << c.qtKey;
    EXPECT_EQ(s.ch, c.ch) << c.qtKey;
  }
}

// The accelerator is returned as a capital, and 0 when there is none. A doubled ampersand is no
// accelerator but a literal one, so stripping turns it into a single ampersand.
TEST(KeyStrokes, AcceleratorsAreTheLetterAfterASingleAmpersand) {
  EXPECT_EQ(AcceleratorOf("&Salvar"), U'S');
  EXPECT_EQ(AcceleratorOf("Ca&ncelar"), U'N');
  EXPECT_EQ(AcceleratorOf("A && B"), 0u);
  EXPECT_EQ(AcceleratorOf("ESC - Voltar"), 0u);
  EXPECT_EQ(StripAccelerator("&A - Ajustar && ver"), "A - Ajustar & ver");
}

TEST_F(KeysTest, KeyPressHandlersSwallowAndRewriteCharacters) {
  // For "12,5x" the comma becomes a point and then passes the test for the point, while x is set
  // to 0 and dropped. The comma rule has to come first, or the last line would swallow the comma.
  // Characters below the blank, such as Enter, pass untouched.
  edit->OnKeyPress = [](TObject*, TKeyChar& ch) {
    if (ch == ',') ch = '.';  // the decimal point as the program wants it
    if (ch >= '0' && ch <= '9') return;
    if (ch == '.') return;
    if (ch >= ' ') ch = 0;  // only figures
  };
  Type(edit->Widget(), "12,5x");
  EXPECT_EQ(Shown(edit), "12.5");
  EXPECT_EQ(edit->Text(), "12.5");
}

TEST_F(KeysTest, EditsSwallowTheDoubleQuoteAndUpperCaseEditsRaiseLetters) {
  Type(edit->Widget(), "a\"b");
  EXPECT_EQ(edit->Text(), "ab");
  other->SetCharCase(ecUpperCase);
  other->SetFocus();
  form.SendText("ação");
  EXPECT_EQ(other->Text(), "AÇÃO");
  // Text set by the program is raised as well as typed text, accented letters included.
  other->SetText("josé");
  EXPECT_EQ(other->Text(), "JOSÉ");
}

TEST_F(KeysTest, KeyDownThatSwallowsStopsTheKeyPress) {
  int presses = 0;
  edit->OnKeyDown = [](TObject*, Word& key, TShiftState) {
    // Key-down sees the key and not the character, so the typed small x is compared as 'X'.
    if (key == 'X') key = 0;
  };
  edit->OnKeyPress = [&](TObject*, TKeyChar&) { ++presses; };
  Type(edit->Widget(), "axb");
  EXPECT_EQ(edit->Text(), "ab");
  // One each for a and b; the swallowed x did not get as far as key-press.
  EXPECT_EQ(presses, 2);
}

TEST_F(KeysTest, KeyPreviewRunsTheWindowFirst) {
  std::vector<std::string> order;
  form.KeyPreview = true;
  form.OnKeyDown = [&](TObject* s, Word& key, TShiftState) {
    order.push_back(s == &form ? "form-down" : "?");
    // Setting the key to 0 in the window keeps it from the edit, so the expected order ends with
    // "form-down" and no "edit-down" after it.
    if (key == VK_F2) key = 0;
  };
  form.OnKeyPress = [&](TObject*, TKeyChar&) { order.push_back("form-press"); };
  edit->OnKeyDown = [&](TObject* s, Word&, TShiftState) {
    order.push_back(s == edit ? "edit-down" : "?");
  };
  edit->OnKeyPress = [&](TObject*, TKeyChar&) { order.push_back("edit-press"); };
  Click(edit->Widget(), Qt::Key_A);
  Click(edit->Widget(), Qt::Key_F2);
  EXPECT_EQ(order, (std::vector<std::string>{"form-down", "edit-down", "form-press", "edit-press",
                                             "form-down"}));
}

TEST_F(KeysTest, EnterReachesTheHandlersOnce) {
  int downs = 0;
  int presses = 0;
  edit->OnKeyDown = [&](TObject*, Word& key, TShiftState) { downs += key == VK_RETURN; };
  edit->OnKeyPress = [&](TObject*, TKeyChar& ch) {
    if (ch == 13) {
      ++presses;
      // Moving the focus in the middle of the key must not deliver the same Enter again to the
      // newly focused edit; the counts of one below check that.
      other->SetFocus();
    }
  };
  form.KeyPreview = true;
  int formPresses = 0;
  form.OnKeyPress = [&](TObject*, TKeyChar& ch) { formPresses += ch == 13; };
  Click(edit->Widget(), Qt::Key_Return);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(formPresses, 1);
  EXPECT_EQ(form.ActiveControl(), other);
}

TEST_F(KeysTest, EnterMovesToTheNextFieldThatCanTakeTheFocus) {
  // Created after the two edits, so the order to walk is edit, other, hidden, button, third, and
  // Enter on other has two controls to pass over.
  auto* hidden = new TEdit(&form);
  hidden->SetParent(&form);
  hidden->SetVisible(false);
  auto* button = new TSpeedButton(&form);
  button->SetParent(&form);
  auto* third = new TEdit(&form);
  third->SetParent(&form);
  form.KeyPreview = true;
  form.OnKeyPress = [&](TObject*, TKeyChar& ch) {
    if (ch == 13) {
      form.SelectNext(form.ActiveControl());
      // Enter has done its work and is swallowed, so the edit's own key-press does not get it.
      ch = 0;
    }
  };
  edit->SetFocus();
  Click(edit->Widget(), Qt::Key_Return);
  EXPECT_EQ(form.ActiveControl(), other);
  Click(other->Widget(), Qt::Key_Return);
  EXPECT_EQ(form.ActiveControl(), third);  // the hidden edit and the button are passed over
  Click(third->Widget(), Qt::Key_Return);
  EXPECT_EQ(form.ActiveControl(), edit);  // round again
  // With false the search goes backwards, and from the first field it wraps round to the last.
  form.SelectNext(edit, false);
  EXPECT_EQ(form.ActiveControl(), third);
}

TEST_F(KeysTest, CtrlWithALetterIsItsControlCharacter) {
  TKeyChar seen = 0;
  TShiftState shift;
  edit->OnKeyDown = [&](TObject*, Word&, TShiftState s) { shift = s; };
  edit->OnKeyPress = [&](TObject*, TKeyChar& ch) { seen = ch; };
  Click(edit->Widget(), Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(seen, 9u);
  EXPECT_TRUE(shift.Contains(ssCtrl));
}

TEST_F(KeysTest, TheWindowTakesTheKeysWhenNothingHasTheFocus) {
  std::vector<Word> keys;
  form.OnKeyDown = [&](TObject* s, Word& key, TShiftState) {
    EXPECT_EQ(s, &form);
    keys.push_back(key);
  };
  // Sent to the window's own widget; its handler runs although KeyPreview was not set, because the
  // window itself is the target.
  Click(form.Widget(), Qt::Key_Return);
  Click(form.Widget(), Qt::Key_Escape);
  EXPECT_EQ(keys, (std::vector<Word>{VK_RETURN, VK_ESCAPE}));
}

TEST_F(KeysTest, PlainLettersPressAcceleratorsOnlyOutsideEdits) {
  auto* button = new TButton(&form);
  button->SetName("btajusta");
  button->SetParent(&form);
  button->SetCaption("&A - Ajustar");
  auto* check = new TCheckBox(&form);
  check->SetName("cbativo");
  check->SetParent(&form);
  check->SetCaption("&Ativo");
  // Its caption claims the same letter A as the button, so the test would notice if a hidden
  // control still answered.
  check->SetVisible(false);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };

  Type(edit->Widget(), "a");  // an edit keeps its letters
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit->Text(), "a");

  form.SetActiveControl(button);
  Click(button->Widget(), Qt::Key_A);
  EXPECT_EQ(clicks, 1);
  Click(form.Widget(), Qt::Key_A);  // the window itself
  EXPECT_EQ(clicks, 2);
  Click(edit->Widget(), Qt::Key_A, Qt::AltModifier);  // Alt works everywhere
  EXPECT_EQ(clicks, 3);
  // A disabled button drops its accelerator too, so the count stays at 3.
  button->SetEnabled(false);
  Click(form.Widget(), Qt::Key_A);
  EXPECT_EQ(clicks, 3);
  EXPECT_FALSE(check->Checked());  // hidden: no accelerator
}

TEST_F(KeysTest, FocusedEditsTakeTheWindowColourAndLeftOnesTheInactiveBorder) {
  std::vector<std::string> events;
  edit->OnEnter = [&](TObject*) { events.push_back("enter edtnome"); };
  edit->OnExit = [&](TObject*) { events.push_back("exit edtnome"); };
  other->OnEnter = [&](TObject*) { events.push_back("enter edtoutro"); };
  edit->SetFocus();
  EXPECT_EQ(edit->Color(), clWindow);
  other->SetFocus();
  EXPECT_EQ(edit->Color(), clInactiveBorder);
  EXPECT_EQ(other->Color(), clWindow);
  // The old edit's exit comes before the new edit's entry.
  EXPECT_EQ(events, (std::vector<std::string>{"enter edtnome", "exit edtnome", "enter edtoutro"}));
  // Checks that the colour has reached the palette Qt paints with, and not just the Color
  // property.
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->palette().color(QPalette::Base),
            ToQColor(clInactiveBorder));
}

TEST_F(KeysTest, AFailingKeyHandlerShowsTheErrorAndDropsTheKey) {
  edit->OnKeyPress = [](TObject*, TKeyChar& ch) {
    if (ch == 'x') throw std::runtime_error("Valor inválido");
  };
  Type(edit->Widget(), "axb");
  // The x whose handler threw is lost, but the b after it still arrives, so one error does not
  // block the edit.
  EXPECT_EQ(edit->Text(), "ab");
  EXPECT_EQ(recorder.errors, (std::vector<std::string>{"Valor inválido"}));
}

TEST_F(KeysTest, SendKeyGoesToTheFocusedControl) {
  std::vector<Word> keys;
  other->OnKeyDown = [&](TObject*, Word& key, TShiftState) { keys.push_back(key); };
  other->SetFocus();
  form.SendKey(VK_F6);
  form.SendText("é\"1");
  // Looks at the first entry alone, since the text sent afterwards may add key-downs of its own.
  EXPECT_EQ(keys.front(), VK_F6);
  EXPECT_EQ(other->Text(), "é1");
}

}  // namespace keys_test
}  // namespace
}  // namespace vortaq::ui
