// Edit masks: the conversion to Qt's masks (digit classes swapped, Qt's
// own class letters escaped), the texts a masked edit gives, and typing
// into one.
#include "ui/controls/mask.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "support/ui_test_app.h"
#include "ui/controls/mask_edit.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace {
namespace mask_test {

// Checks edit masks first as plain text conversions, then inside a control. The TEditMask tests
// compare the Qt mask made from each mask, whether literals are saved, and the way between
// displayed and stored text. The TMaskEdit tests then set and type texts on a form and expect the
// same rules to hold; only these need the Qt application.
TEST(EditMask, ConvertsToQtMasks) {
  struct Case {
    const char* mask;
    const char* qt;
    bool saveLiterals;
  };
  // The part after the first semicolon decides on the literals: 0 drops them, 1 or nothing keeps
  // them. The last part is the blank character, "_" when left out.
  const Case cases[] = {
      {"99/99/9999", "00/00/0000;_", true},
      {"00.000.000/0000-00;1;_", "99.999.999/9999-99;_", true},
      {"000.000.000-00;0;_", "999.999.999-99;_", false},
      {"00000-000;0; ", "99999-999; ", false},
      {"!99:99;1;_", "00:00;_", true},
      {">LL", ">AA;_", true},
      {"(99) 9999-9999;1;_", "(00) 0000-0000;_", true},
      {"Nr. 000", "\\Nr. 999;_", true},  // N is a class to Qt: escaped
      {"\\9AaCc#", "\\9NnXx#;_", true},
      {">L<>l", ">A!a;_", true},
  };
  for (const Case& c : cases) {
    const TEditMask m(c.mask);
    EXPECT_EQ(m.QtInputMask().toStdString(), c.qt) << c.mask;
    EXPECT_EQ(m.SaveLiterals(), c.saveLiterals) << c.mask;
  }
  EXPECT_TRUE(TEditMask("").Empty());
}

TEST(EditMask, TextsKeepOrDropLiteralsAndShowBlanksAsSpaces) {
  const TEditMask date("99/99/9999");
  // An empty date is not an empty string: blanks turn into spaces and the slashes stay, ten
  // characters in all.
  EXPECT_EQ(date.TextFromDisplay("__/__/____").toStdString(), "  /  /    ");
  EXPECT_EQ(date.TextFromDisplay("05/06/2024").toStdString(), "05/06/2024");
  EXPECT_EQ(date.DisplayFromText("05/06/2024").toStdString(), "05/06/2024");
  EXPECT_EQ(date.DisplayFromText("05062024").toStdString(), "05/06/2024");

  const TEditMask cpf("000.000.000-00;0;_");
  EXPECT_EQ(cpf.TextFromDisplay("123.456.789-09").toStdString(), "12345678909");
  EXPECT_EQ(cpf.DisplayFromText("12345678909").toStdString(), "123.456.789-09");
  // A mask with nothing filled in counts as complete; only a partly filled one does not.
  EXPECT_TRUE(cpf.Complete("___.___.___-__"));
  EXPECT_FALSE(cpf.Complete("123.4__.___-__"));
  EXPECT_TRUE(cpf.Complete("123.456.789-09"));
}

class MaskEditTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  TForm form;
};

TEST_F(MaskEditTest, ADateEditReadsAsTheWindowsCompareIt) {
  auto* e = new TMaskEdit(&form);
  e->SetParent(&form);
  e->SetEditMask("99/99/9999");
  EXPECT_EQ(e->Text(), "  /  /    ");
  e->SetText("31/12/2024");
  EXPECT_EQ(e->Text(), "31/12/2024");
  EXPECT_EQ(e->EditText(), "31/12/2024");
  // Clears the digit positions only, so the slashes remain.
  e->SetText("");
  EXPECT_EQ(e->Text(), "  /  /    ");
}

TEST_F(MaskEditTest, TypingFillsOnlyTheDigitPositions) {
  auto* e = new TMaskEdit(&form);
  e->SetParent(&form);
  e->SetEditMask("00.000.000/0000-00;1;_");
  auto* line = static_cast<QLineEdit*>(e->Widget());
  line->setCursorPosition(0);
#ifdef VORTAQ_HAVE_QTEST
  // The letters and the quote fit no digit position and are skipped, which leaves the 14 digits
  // the mask needs.
  QTest::keyClicks(line, "12a345678\"0001x90");
#else
  line->insert("123456780001 90");
#endif
  EXPECT_EQ(e->Text(), "12.345.678/0001-90");
  EXPECT_TRUE(e->IsComplete());
}

}  // namespace mask_test
}  // namespace
}  // namespace vortaq::ui
