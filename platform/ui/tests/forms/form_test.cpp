// Windows: the activation rule, modal runs through the scripted runner,
// closing, the error guard, an error box nobody answers in a test,
// placement and sizes.
#include "ui/forms/form.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <stdexcept>

#include "db/datasets/application.h"
#include "support/ui_test_app.h"
#include "ui/controls/standard.h"
#include "ui/forms/application.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::ui {
namespace {
namespace form_test {

// A window that counts its activations.
struct CountingForm : TForm {
  explicit CountingForm(const char* name) {
    SetName(name);
    // The handler captures this, so the form has to stay where it was built, and a test that sets
    // its own OnActivate ends the counting.
    OnActivate = [this](TObject*) { ++activations; };
  }
  int activations = 0;
};

// The recorder collects the texts of error boxes in errors; while it exists, a box raised in a
// test is recorded instead of failing that test.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  test::UiRecorder recorder;
};

TEST_F(FormTest, FirstShowActivatesOnceAndRepeatedActivationDoesNot) {
  CountingForm main("principal");
  main.Show();
  EXPECT_EQ(main.activations, 1);
  main.Show();  // already the active window, as after switching applications
  Application().Activate(&main);
  // Lets Qt deliver window events still waiting, so that a late second activation would be counted
  // before the check.
  QApplication::processEvents();
  EXPECT_EQ(main.activations, 1);
  main.Close();
}

TEST_F(FormTest, ClosingAModalChildDoesNotActivateTheParentAgain) {
  ScriptedModalRunner runner;
  CountingForm main("principal");
  main.Show();
  CountingForm child("filho");
  runner.Expect([](TForm& f) {
    EXPECT_EQ(f.Name(), "filho");
    f.Close();
  });
  EXPECT_EQ(child.ShowModal(), mrCancel);
  EXPECT_EQ(child.activations, 1);
  // Still the one from the first Show: coming back from a modal child makes main the active form
  // again without running OnActivate.
  EXPECT_EQ(main.activations, 1);
  EXPECT_EQ(Application().ActiveForm(), &main);
  EXPECT_TRUE(runner.Failures.empty());
  main.Close();
}

TEST_F(FormTest, ReturnFromANonModalWindowActivatesTheParentAgain) {
  CountingForm main("principal");
  main.Show();
  {
    CountingForm notice("aviso");
    notice.Show();
    EXPECT_EQ(notice.activations, 1);
    EXPECT_EQ(main.activations, 1);
    notice.Close();
  }
  // The first Show gave one activation and the closed notice the second.
  EXPECT_EQ(main.activations, 2);
  // A non-modal window released without closing gives the focus back too.
  {
    CountingForm notice("aviso2");
    notice.Show();
  }
  EXPECT_EQ(main.activations, 3);
  main.Close();
}

TEST_F(FormTest, NonModalWindowInsideAModalOneActivatesTheModalOneAgain) {
  ScriptedModalRunner runner;
  CountingForm main("principal");
  main.Show();
  CountingForm order("os");
  runner.Expect([](TForm& f) {
    CountingForm notice("aviso");
    notice.Show();
    notice.Close();
    // One activation from ShowModal and one from the notice closing; the main window below stays
    // at one, since the return goes to the window just beneath.
    EXPECT_EQ(static_cast<CountingForm&>(f).activations, 2);
    f.SetModalResult(mrOk);
  });
  EXPECT_EQ(order.ShowModal(), mrOk);
  EXPECT_EQ(main.activations, 1);
  main.Close();
}

TEST_F(FormTest, NestedModalWindowsTakeTheScriptsInOrder) {
  ScriptedModalRunner runner;
  TForm outer;
  outer.SetName("fora");
  TForm inner;
  inner.SetName("dentro");
  TModalResult innerResult = mrNone;
  // The first script opens the inner window itself, so the second script is taken while this one
  // is still running.
  runner.Expect([&](TForm&) {
    innerResult = inner.ShowModal();
    outer.SetModalResult(mrYes);
  });
  runner.Expect([](TForm& f) { f.SetModalResult(mrNo); });
  EXPECT_EQ(outer.ShowModal(), mrYes);
  EXPECT_EQ(innerResult, mrNo);
  // Windows are noted as they open, so the outer one comes first although it ends last.
  EXPECT_EQ(runner.Shown, (std::vector<std::string>{"fora", "dentro"}));
  EXPECT_FALSE(outer.IsShowing());
  EXPECT_FALSE(inner.IsShowing());
}

// While the window stays open the runner goes on to the next script. The first Close is stopped at
// OnCloseQuery (queries 1, closes 0), the second passes it and is stopped at OnClose (2 and 1),
// and the modal result of the third passes both (3 and 2).
TEST_F(FormTest, CloseQueryAndCaNoneKeepAModalWindowOpen) {
  ScriptedModalRunner runner;
  TForm f;
  int queries = 0;
  f.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
  int closes = 0;
  f.OnClose = [&](TObject*, TCloseAction& action) {
    if (++closes == 1) action = caNone;
  };
  runner.Expect([](TForm& w) { w.Close(); });  // refused by OnCloseQuery
  runner.Expect([](TForm& w) { w.Close(); });  // refused by OnClose
  runner.Expect([](TForm& w) { w.SetModalResult(mrOk); });
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(queries, 3);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(runner.Failures.empty());
}

TEST_F(FormTest, AModalWindowNoScriptExpectsIsClosedAndReported) {
  ScriptedModalRunner runner;
  TForm f;
  f.SetName("inesperado");
  // With no script queued the runner cancels the window, so ShowModal returns instead of waiting,
  // and notes the form's name in Failures.
  EXPECT_EQ(f.ShowModal(), mrCancel);
  ASSERT_EQ(runner.Failures.size(), 1u);
  EXPECT_EQ(runner.Failures[0], "no script for inesperado");
}

TEST_F(FormTest, ShowModalOfAShownWindowIsRefused) {
  TForm f;
  f.Show();
  EXPECT_THROW(f.ShowModal(), EInvalidOperation);
  f.Close();
}

TEST_F(FormTest, AFailingHandlerShowsTheErrorBoxAndTheWindowStaysUsable) {
  ScriptedModalRunner runner;
  TForm f;
  auto* button = new TButton(&f);
  button->SetName("btok");
  button->SetParent(&f);
  int clicks = 0;
  // The first click throws and the second sets the result, so one run shows both the guard and
  // that the button still works after an error.
  button->OnClick = [&](TObject*) {
    if (++clicks == 1) throw std::runtime_error("Tabela não encontrada");
    f.SetModalResult(mrOk);
  };
  runner.Expect([&](TForm& w) {
    w.Control<TButton>("btok").Click();
    EXPECT_EQ(w.ModalResult(), mrNone);
    EXPECT_TRUE(w.IsShowing());
    w.Control<TButton>("btok").Click();
  });
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(recorder.errors, (std::vector<std::string>{"Tabela não encontrada"}));
}

TEST_F(FormTest, TheSilentAbortShowsNothing) {
  // Guard answers false as for a failure, but EAbort is a quiet way to stop and puts up no box.
  EXPECT_FALSE(Application().Guard([] { throw EAbort(); }));
  EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(FormTest, TheDatasetFrameworkShowsItsExceptionsInTheSameErrorBox) {
  // Makes sure the window side's application exists before the dataset framework reports its
  // error.
  Application();
  try {
    throw db::EDatabaseError("tblcli: Field 'x' not found");
  } catch (...) {
    // The call is given no exception, so it has to stand inside the catch block, where the current
    // one can still be reached.
    db::Application().HandleException(nullptr);
  }
  EXPECT_EQ(recorder.errors, (std::vector<std::string>{"tblcli: Field 'x' not found"}));
}

// With nobody recording the boxes, a dataset's error (or any message box)
// in a test fails that test at once with the box's text, instead of waiting
// for a click until ctest's time-out.
void ShowDatasetError() {
  try {
    throw db::EDatabaseError("tblos: Field 'vl_total' not found");
  } catch (...) {
    db::Application().HandleException(nullptr);
  }
}

// A plain TEST and not the fixture, because the fixture's recorder would take the boxes and no
// failure would arise.
TEST(UnansweredBox, ADatasetsErrorBoxFailsTheTestAtOnce) {
  test::EnsureApp();
  // Passes when the statement causes exactly one non-fatal failure containing this text; that
  // failure is then not counted against the test.
  EXPECT_NONFATAL_FAILURE(ShowDatasetError(), "tblos: Field 'vl_total' not found");
  EXPECT_NONFATAL_FAILURE(ShowMessage("Nada foi gravado."), "Nada foi gravado.");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FormTest, AnActivationHandlerThatFailsLeavesTheRestUndoneButTheWindowShown) {
  TForm f;
  bool after = false;
  f.OnActivate = [&](TObject*) {
    throw std::runtime_error("falhou");
    // Not reached: the throw above leaves the handler, which is what the check on after proves.
    after = true;
  };
  f.Show();
  EXPECT_TRUE(f.IsShowing());
  EXPECT_FALSE(after);
  EXPECT_EQ(recorder.errors.size(), 1u);
  f.Close();
}

TEST_F(FormTest, PlacementCentresOnTheMainWindowOrTheScreen) {
  Application().Screen().SetSize(1366, 768);
  TForm main;
  main.SetClientSize(600, 400);
  main.SetPosition(poScreenCenter);
  main.Show();
  // The child's position is worked out from the main form, so this has to be set before the child
  // is shown.
  Application().SetMainForm(&main);
  const QRect frame = main.Widget()->frameGeometry();
  // Comes to 383, and the line below to 184.
  EXPECT_EQ(main.Widget()->x(), (1366 - 600) / 2);
  EXPECT_EQ(main.Widget()->y(), (768 - 400) / 2);

  TForm child;
  child.SetBorderStyle(bsSingle);
  child.SetPosition(poMainFormCenter);
  child.SetClientSize(200, 100);
  child.Show();
  // With a frame no larger than the client area, the child would be at 383 + 200 = 583 and 184 +
  // 150 = 334.
  EXPECT_EQ(child.Widget()->x(), frame.x() + (frame.width() - 200) / 2);
  EXPECT_EQ(child.Widget()->y(), frame.y() + (frame.height() - 100) / 2);
  // A fixed border keeps its client size.
  EXPECT_EQ(child.Widget()->minimumSize(), QSize(200, 100));
  EXPECT_EQ(child.Widget()->maximumSize(), QSize(200, 100));
  child.Close();
  // Taken back before Close, because closing the window registered as main form terminates the
  // application for the tests that follow.
  Application().SetMainForm(nullptr);
  main.Close();
  Application().Screen().SetSize(0, 0);
}

TEST_F(FormTest, BorderAndIconsBecomeWindowFlags) {
  TForm none;
  none.SetBorderStyle(bsNone);
  none.Show();
  EXPECT_TRUE(none.Widget()->windowFlags() & Qt::FramelessWindowHint);
  none.Close();

  TForm bare;
  bare.SetBorderStyle(bsSingle);
  // An empty set of icons takes away the close button but leaves the title bar.
  bare.SetBorderIcons({});
  bare.SetCaption("Atenção");
  bare.Show();
  EXPECT_FALSE(bare.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(bare.Widget()->windowFlags() & Qt::WindowTitleHint);
  EXPECT_EQ(bare.Caption(), "Atenção");
  bare.Close();
}

TEST_F(FormTest, ControlsAreFoundByNameAndClass) {
  TForm f;
  auto* e = new TEdit(&f);
  e->SetName("edtnome");
  e->SetParent(&f);
  // Names are compared without regard to case; a right name with the wrong class is refused just
  // like an unknown name.
  EXPECT_EQ(&f.Control<TEdit>("EDTNOME"), e);
  EXPECT_THROW(f.Control<TButton>("edtnome"), EInvalidOperation);
  EXPECT_THROW(f.Control<TEdit>("nada"), EInvalidOperation);
}

// Last: the program stays terminated.
TEST_F(FormTest, ClosingTheMainWindowEndsTheProgram) {
  TForm main;
  Application().SetMainForm(&main);
  main.Show();
  main.Close();
  EXPECT_TRUE(Application().Terminated());
  // The form is a local variable, so the application must not keep a pointer to it after the test.
  Application().SetMainForm(nullptr);
}

}  // namespace form_test
}  // namespace
}  // namespace vortaq::ui
