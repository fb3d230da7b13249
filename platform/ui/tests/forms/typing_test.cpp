// Every printable character of Windows-1252, typed as the keyboard sends it
// (the Qt key and its text), lands in the edit it was typed into, for every
// kind of edit, under a window whose key-down handlers move between fields
// on Enter, Up, Down, PageUp, PageDown and leave on Esc as the program's do:
// a character whose code is a key's ("(" is Down) must not move the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/datasets/data_source.h"
#include "support/rows_data_set.h"
#include "support/ui_test_app.h"
#include "ui/controls/lists.h"
#include "ui/controls/mask_edit.h"
#include "ui/controls/standard.h"
#include "ui/data/db_controls.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace typing_test {

// Windows-1252 above 0x7F, as Unicode; 0 where the code page has no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::vector<QChar> PrintableCharacters() {
  std::vector<QChar> out;
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c == 0x7F) continue;
    const char16_t u = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : static_cast<char16_t>(c);
    if (u != 0) out.emplace_back(u);
  }
  return out;
}

// The key event a keyboard gives for a character: letters carry the upper
// case key, anything else its own code.
void TypeCharacter(QWidget* w, QChar c) {
  const QChar upper = c.toUpper();
  const int key = upper.unicode() < 0x100 || c.unicode() >= 0x100 ? upper.unicode() : c.unicode();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &release);
}

struct EditKind {
  const char* name;
  std::function<TControl*(TForm&, db::TDataSource&)> make;
  std::function<std::string(TControl*)> text;
  std::function<void(TControl*)> clear;
  bool swallowsQuote;
  std::string tail;  // what the edit shows after the character (a mask's blanks)
  // Characters the edit keeps otherwise, by design: a memo's plain text
  // has a plain space for the no-break one, and a mask takes no soft hyphen
  // (it prints nothing) in an "any character" position.
  std::map<char16_t, std::string> kept = {};
};

template <class T>
EditKind Kind(const char* name, bool swallowsQuote,
              std::function<void(T*, db::TDataSource&)> setUp = nullptr,
              std::function<std::string(T*)> text = [](T* e) { return e->Text(); },
              std::string tail = "", std::map<char16_t, std::string> kept = {}) {
  return {name,
          [setUp](TForm& f, db::TDataSource& s) {
            auto* e = new T(&f);
            if (setUp) setUp(e, s);
            return e;
          },
          [text](TControl* c) { return text(static_cast<T*>(c)); },
          [](TControl* c) { static_cast<T*>(c)->SetText(""); }, swallowsQuote, tail, kept};
}

class TypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    data.FieldDefs().Add("nome", db::ftString, 40);
    source.SetDataSet(&data);
    data.Open();
    data.AppendRecord({db::Variant(std::string(""))});
    data.First();
  }
  test::UiRecorder recorder;
  test::TRowsDataSet data{nullptr};
  db::TDataSource source{nullptr};
};

TEST_F(TypingTest, EveryCharacterLandsInTheEditItWasTypedInto) {
  const std::vector<EditKind> kinds = {
      Kind<TEdit>("TEdit", true),
      Kind<TEdit>("TEdit keeping quotes", false, [](TEdit* e, auto&) { e->SwallowQuote = false; }),
      Kind<TMaskEdit>("TMaskEdit", true),
      Kind<TMaskEdit>("TMaskEdit under a mask", true,
                      [](TMaskEdit* e, auto&) { e->SetEditMask("ccc;1;_"); },
                      [](TMaskEdit* e) { return e->EditText(); }, "__", {{0xAD, "_"}}),
      Kind<TMemo>("TMemo", true, nullptr, [](TMemo* e) { return e->Text(); }, "", {{0xA0, " "}}),
      Kind<TComboBox>("TComboBox", false),
      Kind<TDBEdit>("TDBEdit", true,
                    [](TDBEdit* e, db::TDataSource& s) {
                      e->SetDataSource(&s);
                      e->SetDataField("nome");
                    }),
      Kind<TDBMemo>("TDBMemo", true,
                    [](TDBMemo* e, db::TDataSource& s) {
                      e->SetDataSource(&s);
                      e->SetDataField("nome");
                    },
                    [](TDBMemo* e) { return e->Text(); }, "", {{0xA0, " "}}),
  };
  const std::vector<QChar> characters = PrintableCharacters();
  ASSERT_EQ(characters.size(), 218u);
  for (const EditKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TForm form;
    TControl* edit = kind.make(form, source);
    edit->SetParent(&form);
    edit->SetBounds(8, 8, 200, 24);
    auto* next = new TEdit(&form);
    next->SetParent(&form);
    next->SetBounds(8, 40, 200, 24);
    std::vector<Word> downs;
    const auto moves = [&](TObject*, Word& key, TShiftState) {
      downs.push_back(key);
      switch (key) {
        case VK_RETURN:
        case VK_DOWN:
        case VK_NEXT:
          form.SelectNext(form.ActiveControl());
          break;
        case VK_UP:
        case VK_PRIOR:
          form.SelectNext(form.ActiveControl(), false);
          break;
        case VK_ESCAPE:
        case VK_F12:
          form.Close();
          break;
        default:
          return;
      }
      key = 0;
    };
    form.KeyPreview = true;
    form.OnKeyDown = moves;
    edit->OnKeyDown = moves;
    form.Show();
    for (const QChar c : characters) {
      kind.clear(edit);
      edit->SetFocus();
      if (auto* line = qobject_cast<QLineEdit*>(edit->Widget())) line->home(false);
      downs.clear();
      TypeCharacter(edit->Widget(), c);
      const std::string typed = QString(c).toStdString();
      SCOPED_TRACE("U+" + QString::number(c.unicode(), 16).toStdString() + " " + typed);
      EXPECT_EQ(form.ActiveControl(), edit);
      const auto other = kind.kept.find(c.unicode());
      const bool swallowed =
          (c == '"' && kind.swallowsQuote) || (other != kind.kept.end() && other->second == "_");
      const std::string shown = other != kind.kept.end() ? other->second
                                : swallowed             ? (kind.tail.empty() ? "" : "_")
                                                        : typed;
      EXPECT_EQ(kind.text(edit), shown + kind.tail);
      if (auto* line = qobject_cast<QLineEdit*>(edit->Widget())) {
        EXPECT_EQ(line->cursorPosition(), swallowed ? 0 : 1);
      }
      EXPECT_EQ(next->Text(), "");
      // A key-down sees a key code, never the character's code.
      for (const Word k : downs) {
        EXPECT_TRUE(k == VK_SPACE || (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') ||
                    (k >= VK_OEM_1 && k <= VK_OEM_8))
            << k;
      }
    }
    form.Close();
  }
  EXPECT_TRUE(recorder.errors.empty());
}

}  // namespace typing_test
}  // namespace vortaq::ui
