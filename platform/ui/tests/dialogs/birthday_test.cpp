// The birthday notice shows the current customer and closes with Esc or
// its button.
#include "ui/dialogs/birthday.h"

#include <gtest/gtest.h>

#include "support/rows_data_set.h"
#include "support/ui_test_app.h"

namespace vortaq::ui {
namespace {
namespace birthday_test {

// Fills a small in-memory customer table, builds the notice on it and runs the notice twice
// through the scripted runner, leaving once by key and once by button. The script is queued before
// ShowModal, and both ways out have to end in mrCancel.
TEST(Birthday, ShowsTheCurrentCustomerAndClosesWithEsc) {
  test::EnsureApp();
  test::UiRecorder recorder;
  test::TRowsDataSet cli(nullptr);
  cli.FieldDefs().Add("codigo", db::ftInteger);
  cli.FieldDefs().Add("nome", db::ftString, 80);
  cli.FieldDefs().Add("dtnascim", db::ftString, 10);
  cli.Open();
  cli.AppendRecord(
      {db::Variant(1), db::Variant(std::string("ANA")), db::Variant(std::string("01/01/1990"))});
  // The row appended last is the current one, so the window must show 42 and JOSÉ DA SILVA, not
  // ANA.
  cli.AppendRecord({db::Variant(42), db::Variant(std::string("JOSÉ DA SILVA")),
                    db::Variant(std::string("15/06/1980"))});
  ScriptedModalRunner runner;
  for (const bool byKey : {true, false}) {
    runner.Expect([&](TForm& f) {
      auto& w = static_cast<Tfrmavisoaniver&>(f);
      EXPECT_EQ(w.Caption(), "Atenção Aniversário Próximo");
      EXPECT_EQ(w.Label1->Caption(), "Data de nascimento é: 15/06/1980");
      EXPECT_EQ(w.Label4->Caption(), "Aniversário do Cliente está próximo");
      EXPECT_EQ(w.Edit1->Text(), "42");
      EXPECT_EQ(w.Edit2->Text(), "JOSÉ DA SILVA");
      EXPECT_FALSE(w.Edit1->Enabled());
      if (byKey) {
        f.SendKey(VK_ESCAPE);
      } else {
        w.btvolta->Click();
      }
    });
    Tfrmavisoaniver w(&cli);
    // The caller supplies this text after building the window and before showing it.
    w.Label4->SetCaption("Aniversário do Cliente está próximo");
    EXPECT_EQ(w.ShowModal(), mrCancel);
  }
  EXPECT_TRUE(runner.Failures.empty());
}

}  // namespace birthday_test
}  // namespace
}  // namespace vortaq::ui
