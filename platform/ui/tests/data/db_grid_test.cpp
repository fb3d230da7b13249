// The data grid over a dataset: columns and display texts, whole-row
// selection following the dataset, row colours, keys and double clicks,
// rows fetched a screen at a time, a closed dataset, layouts.
#include "ui/data/db_grid.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <fstream>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "db/datasets/data_source.h"
#include "db/fields/numeric_fields.h"
#include "support/rows_data_set.h"
#include "support/ui_test_app.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace {
namespace db_grid_test {

using test::TRowsDataSet;

// Puts a grid over a test dataset and checks cells, keys, colours, fetching and saved layouts. The
// dataset holds the current record, and the grid's selected row follows it: keys and clicks move
// the dataset, while reading or painting other rows must leave it where it was. SetUp defines the
// fields and places the grid but does not bind it; each test calls Fill, AddColumn and
// SetDataSource in the order it wants to check. Layouts travel through a file from one grid to
// another, and what cannot be used there is left out without an error.
class DbGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    data.FieldDefs().Add("numero", db::ftInteger);
    data.FieldDefs().Add("nome", db::ftString, 40);
    data.FieldDefs().Add("status_baixar", db::ftString, 1);
    source.SetDataSet(&data);
    grid = new TDBGrid(&form);
    grid->SetName("dbgridos");
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 600, 200);
    form.SetClientSize(600, 200);
  }
  void Fill(int rows) {
    data.Open();
    // The status runs 1, 2, 0 and starts again: records 1 and 4 get "1", 2 and 5 get "2", 3 and 6
    // get "0". The colour test counts on this.
    for (int i = 1; i <= rows; ++i) {
      data.AppendRecord({db::Variant(i), db::Variant("Cliente " + std::to_string(i)),
                         db::Variant(std::string(i % 3 == 1 ? "1" : (i % 3 == 2 ? "2" : "0")))});
    }
    data.First();
  }
  // Sends a key to the grid's widget as a Qt event or, without Qt's test library, through the
  // form, where the grid must first be the active control.
  void Key(Qt::Key key) {
#ifdef VORTAQ_HAVE_QTEST
    QTest::keyClick(grid->Widget(), key);
#else
    form.SetActiveControl(grid);
    form.SendKey(key == Qt::Key_Down ? VK_DOWN : key == Qt::Key_PageDown ? VK_NEXT : VK_RETURN);
#endif
  }

  test::UiRecorder recorder;
  TForm form;
  TRowsDataSet data{nullptr};
  db::TDataSource source{nullptr};
  TDBGrid* grid = nullptr;
};

TEST_F(DbGridTest, ColumnsShowDisplayTextsOfTheirFields) {
  Fill(5);
  grid->AddColumn("numero", "Numero", 60);
  grid->AddColumn("nome", "Nome", 200);
  grid->AddColumn("sumiu", "* * *", 40);
  data.FieldByName("nome")->OnGetText = [](db::TField* f, std::string& text, bool display) {
    text = display ? "<" + f->AsString() + ">" : f->AsString();
  };
  grid->SetDataSource(&source);
  form.Show();
  // Stops the test here if rows are missing, since the cells below are read by row number.
  ASSERT_GE(grid->RowCount(), 5);
  EXPECT_EQ(grid->CellText(0, 0), "1");
  EXPECT_EQ(grid->CellText(2, 1), "<Cliente 3>");
  EXPECT_EQ(grid->CellText(2, 2), "");  // no such field
  EXPECT_EQ(grid->Columns(0).Title, "Numero");
  // Grid rows count from 0 and the dataset's RecNo from 1, so row 0 is record 1.
  EXPECT_EQ(grid->SelectedRow(), 0);
  EXPECT_EQ(data.RecNo(), 1);  // reading other rows does not move the dataset
}

// The framework's own texts of a boolean are English; the clerk reads
// "Sim" and "Não", and a field that was given its texts keeps them.
TEST_F(DbGridTest, BooleansReadSimOrNaoUnlessTheFieldHasTextsOfItsOwn) {
  TRowsDataSet logicos{nullptr};
  logicos.FieldDefs().Add("pago", db::ftBoolean);
  logicos.FieldDefs().Add("ativo", db::ftBoolean);
  logicos.Open();
  logicos.AppendRecord({db::Variant(true), db::Variant(true)});
  logicos.AppendRecord({db::Variant(false), db::Variant(false)});
  // A null boolean has to read as an empty text, not as "Não".
  logicos.AppendRecord({db::Variant(), db::Variant(true)});
  // The text for true stands before the semicolon, the one for false after it.
  dynamic_cast<db::TBooleanField&>(*logicos.FieldByName("ativo")).SetDisplayValues("Ativo;Inativo");
  logicos.First();
  db::TDataSource fonte{nullptr};
  fonte.SetDataSet(&logicos);
  grid->SetDataSource(&fonte);
  form.Show();
  const struct {
    int linha, coluna;
    const char* texto;
  } casos[] = {{0, 0, "Sim"}, {1, 0, "Não"}, {2, 0, ""},
               {0, 1, "Ativo"}, {1, 1, "Inativo"}, {2, 1, "Ativo"}};
  for (const auto& c : casos) {
    EXPECT_EQ(grid->CellText(c.linha, c.coluna), c.texto) << c.linha << "," << c.coluna;
  }
  // The dataset and its source are locals and go before the fixture's grid does, so the grid is
  // unbound first.
  grid->SetDataSource(nullptr);
}

TEST_F(DbGridTest, WithoutColumnsTheVisibleFieldsMakeThem) {
  Fill(2);
  // One of the three fields is hidden, which leaves two columns.
  data.FieldByName("status_baixar")->Visible = false;
  grid->SetDataSource(&source);
  ASSERT_EQ(grid->ColumnCount(), 2);
  EXPECT_EQ(grid->Columns(1).FieldName, "nome");
  // Columns made from the fields go with them when the dataset closes.
  data.Close();
  EXPECT_EQ(grid->ColumnCount(), 0);
  EXPECT_EQ(grid->RowCount(), 0);
}

TEST_F(DbGridTest, KeysMoveTheDatasetAndReachTheHandlers) {
  Fill(50);
  grid->AddColumn("numero", "Numero", 60);
  grid->SetDataSource(&source);
  form.Show();
  std::vector<Word> keys;
  grid->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
    keys.push_back(key);
    if (key == VK_RETURN) data.FieldByName("nome");  // "ENTER - Alterar" would run here
  };
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(data.RecNo(), 3);
  Key(Qt::Key_PageDown);
  // A page is exactly the number of visible rows, counted from record 3.
  EXPECT_EQ(data.RecNo(), 3 + grid->VisibleRowCount());
  Key(Qt::Key_End);
  EXPECT_EQ(data.RecNo(), 50);
  EXPECT_EQ(grid->SelectedRow(), grid->RowCount() - 1);
  Key(Qt::Key_Home);
  EXPECT_EQ(data.RecNo(), 1);
  Key(Qt::Key_Return);
  // The handler sees the keys the grid itself moves by as well as Return, once each and in order.
  EXPECT_EQ(keys, (std::vector<Word>{VK_DOWN, VK_DOWN, VK_NEXT, VK_END, VK_HOME, VK_RETURN}));
  const QScrollBar* bar = static_cast<QAbstractScrollArea*>(grid->Widget())->verticalScrollBar();
  // The bar covers all 50 records, not just the rows on screen: its positions run from 0 to 49,
  // one less than RecNo.
  EXPECT_EQ(bar->maximum(), 49);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(DbGridTest, AClickSelectsItsRowAndADoubleClickIsReported) {
  Fill(10);
  grid->AddColumn("numero", "Numero", 60);
  grid->SetDataSource(&source);
  form.Show();
  int doubles = 0;
  grid->OnDblClick = [&](TObject*) { ++doubles; };
#ifdef VORTAQ_HAVE_QTEST
  QWidget* viewport = static_cast<QAbstractScrollArea*>(grid->Widget())->viewport();
  // Two pixels into the fourth row: three row heights lie above it, as the viewport starts with
  // the first data row.
  const QPoint row4(10, grid->RowHeight() * 3 + 2);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row4);
  EXPECT_EQ(data.RecNo(), 4);
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, row4);
  EXPECT_EQ(doubles, 1);
#else
  grid->ClickRow(3);
  EXPECT_EQ(data.RecNo(), 4);
  grid->DblClick();
  EXPECT_EQ(doubles, 1);
#endif
}

TEST_F(DbGridTest, RowColoursComeFromTheRowsRecord) {
  Fill(6);
  grid->AddColumn("numero", "Numero", 60);
  grid->SelectedColor = clActiveCaption;
  grid->SelectedFontColor = clWhite;
  std::vector<std::pair<int, TColor>> seen;
  // The handler reads the dataset's fields, so while a row is painted the dataset must stand on
  // that row's record. The last check shows that it is back on record 1 afterwards.
  grid->OnRowColors = [&](TDBGrid*, bool selected, TColor& background, TColor& font) {
    const std::string s = data.FieldByName("status_baixar")->AsString();
    if (!selected && s == "1") background = clYellow;
    if (!selected && s == "2") background = clAqua;
    // Notes the font for the selected row and the background for the others, which is why the
    // first entry is expected to be white.
    seen.push_back({data.FieldByName("numero")->AsInteger(), selected ? font : background});
  };
  grid->SetDataSource(&source);
  form.Show();
  // Grabbing paints the grid at once, so the handler has run before its notes are read.
  const QImage shot = grid->Widget()->grab().toImage();
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0], (std::pair<int, TColor>{1, clWhite}));
  EXPECT_EQ(seen[1], (std::pair<int, TColor>{2, clAqua}));
  EXPECT_EQ(seen[3], (std::pair<int, TColor>{4, clYellow}));
  // Record 6 has status "0", which matches neither test in the handler, so the grid's own colour
  // remains.
  EXPECT_EQ(seen[5].second, grid->Color());
  // The pixels agree: row 4 is yellow, the selected row the caption colour.
  const int h = grid->RowHeight();
  const QWidget* viewport = static_cast<QAbstractScrollArea*>(grid->Widget())->viewport();
  // The viewport does not start at the widget's corner, so row positions are shifted by its
  // origin. The x of 70 lies past the only column, 60 wide, where no text can hide the row's
  // colour.
  const QPoint origin = viewport->mapTo(grid->Widget(), QPoint(0, 0));
  EXPECT_EQ(shot.pixelColor(origin + QPoint(70, 3 * h + h / 2)), ToQColor(clYellow));
  EXPECT_EQ(shot.pixelColor(origin + QPoint(70, h / 2)), ToQColor(clActiveCaption));
  EXPECT_EQ(data.RecNo(), 1);
}

TEST_F(DbGridTest, ATenThousandRowListFetchesAScreenAtATime) {
  Fill(10000);
  grid->AddColumn("numero", "Numero", 60);
  grid->AddColumn("nome", "Nome", 200);
  // Leaves out what Fill itself fetched.
  data.Fetches = 0;
  grid->SetDataSource(&source);
  form.Show();
  grid->Widget()->grab();
  const int screen = grid->VisibleRowCount();
  // The limit grows with the screen, not with the 10000 records: 20 visible rows would allow fewer
  // than 88 fetches.
  EXPECT_LT(data.Fetches, 4 * screen + 8);
  data.Fetches = 0;
  for (int i = 0; i < 10; ++i) Key(Qt::Key_PageDown);
  grid->Widget()->grab();
  // Ten pages from record 1: with 20 visible rows this is record 201.
  EXPECT_EQ(data.RecNo(), 1 + 10 * screen);
  // About one screen per page, with two rows to spare each: 20 visible rows would allow fewer than
  // 228.
  EXPECT_LT(data.Fetches, 10 * (screen + 2) + 8);
  EXPECT_EQ(grid->CellText(grid->SelectedRow(), 1), "Cliente " + std::to_string(1 + 10 * screen));
}

TEST_F(DbGridTest, AClosedDatasetShowsNothingAndIgnoresKeys) {
  grid->AddColumn("numero", "Numero", 60);
  grid->SetDataSource(&source);
  form.Show();
  Key(Qt::Key_Down);
  grid->Widget()->grab();
  EXPECT_EQ(grid->RowCount(), 0);
  // A cell beyond the rows gives an empty text instead of failing.
  EXPECT_EQ(grid->CellText(0, 0), "");
  EXPECT_TRUE(recorder.errors.empty());
  // The grid was bound before the dataset opened and has to pick up the rows by itself.
  Fill(3);
  EXPECT_EQ(grid->CellText(2, 0), "3");
}

TEST_F(DbGridTest, AFailingDisplayHandlerIsShownOnceAndTheGridStaysUsable) {
  Fill(3);
  grid->AddColumn("nome", "Nome", 100);
  data.FieldByName("nome")->OnGetText = [](db::TField*, std::string&, bool) {
    throw std::runtime_error("texto inválido");
  };
  grid->SetDataSource(&source);
  form.Show();
  grid->Widget()->grab();
  // Painted a second time, and waiting events are run after it, so a repeated report of the same
  // error would be caught.
  grid->Widget()->grab();
  QApplication::processEvents();
  EXPECT_EQ(recorder.errors, (std::vector<std::string>{"texto inválido"}));
  Key(Qt::Key_Down);
  EXPECT_EQ(data.RecNo(), 2);
}

TEST_F(DbGridTest, LayoutsSaveAndLoadAndIgnoreWhatTheyCannotUse) {
  Fill(3);
  grid->AddColumn("numero", "Numero", 60);
  grid->AddColumn("nome", "Nome", 200);
  grid->SetDataSource(&source);
  const std::string file =
      (std::filesystem::temp_directory_path() / "db_grid_test_gridos.cnf").string();
  grid->MoveColumn(1, 0);
  // Column 0 is "nome" after the move, so the width goes to that column; before the move it would
  // have gone to "numero".
  grid->SetColumnWidth(0, 321);
  grid->SaveLayout(file);

  TForm other;
  auto* g2 = new TDBGrid(&other);
  g2->SetParent(&other);
  // This grid starts with one column, so finding two after the load shows that they came from the
  // file.
  g2->AddColumn("numero", "Numero", 60);
  g2->SetDataSource(&source);
  ASSERT_TRUE(g2->LoadLayout(file));
  ASSERT_EQ(g2->ColumnCount(), 2);
  EXPECT_EQ(g2->Columns(0).FieldName, "nome");
  EXPECT_EQ(g2->Columns(0).Width, 321);
  EXPECT_EQ(g2->CellText(0, 0), "Cliente 1");

  // A column of a field the dataset no longer has is left out.
  SaveGridLayout(file, {{"antigo", "Antigo", 10}, {"numero", "Nro", 30}});
  ASSERT_TRUE(g2->LoadLayout(file));
  ASSERT_EQ(g2->ColumnCount(), 1);
  EXPECT_EQ(g2->Columns(0).Title, "Nro");
  // A bad or missing file changes nothing.
  std::ofstream(file) << "lixo";
  // The text does not begin with the layout header, so no column line is looked at; after the
  // removal below, loading already ends at opening the file.
  EXPECT_FALSE(g2->LoadLayout(file));
  std::filesystem::remove(file);
  EXPECT_FALSE(g2->LoadLayout(file));
  EXPECT_EQ(g2->ColumnCount(), 1);
  EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(DbGridTest, AColumnWithoutAFieldOrWithANegativeWidthDoesNotLoseTheLayout) {
  // Saved as a line that begins with a tab; the reader takes the empty name before it as a valid
  // field name.
  grid->AddColumn("", "Vazia", 40);
  // GridLayoutText clamps widths to its range, so -5 is saved as 0 and the line stays readable.
  grid->AddColumn("numero", "Numero", -5);
  grid->AddColumn("nome", "Nome", 200);
  const std::string file =
      (std::filesystem::temp_directory_path() / "db_grid_test_semcampo.cnf").string();
  grid->SaveLayout(file);

  TForm other;
  auto* g2 = new TDBGrid(&other);
  g2->SetParent(&other);
  ASSERT_TRUE(g2->LoadLayout(file));  // no dataset: every column
  ASSERT_EQ(g2->ColumnCount(), 3);
  EXPECT_EQ(g2->Columns(0).Title, "Vazia");
  EXPECT_EQ(g2->Columns(1).Width, 0);
  // Over the data the column without a field is left out, the rest kept.
  Fill(3);
  g2->SetDataSource(&source);
  ASSERT_TRUE(g2->LoadLayout(file));
  ASSERT_EQ(g2->ColumnCount(), 2);
  EXPECT_EQ(g2->Columns(0).FieldName, "numero");
  // With the first column left out the others move up, so "nome" with its 200 is now column 1.
  EXPECT_EQ(g2->Columns(1).Width, 200);
  std::filesystem::remove(file);
  EXPECT_TRUE(recorder.errors.empty());
}

}  // namespace db_grid_test
}  // namespace
}  // namespace vortaq::ui
