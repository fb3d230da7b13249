// Field-bound controls follow their field through data changes, show
// nothing over a closed dataset or a missing field, and edits write back
// what the user typed.
#include "ui/data/db_controls.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLineEdit>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "db/datasets/data_source.h"
#include "db/fields/binary_fields.h"
#include "support/rows_data_set.h"
#include "support/ui_test_app.h"
#include "ui/forms/form.h"

namespace vortaq::ui {
namespace {
namespace db_controls_test {

using test::TRowsDataSet;

// Binds labels, edits, memos and images to the fields of a test dataset and checks both
// directions. Data goes from the dataset through the data source to the control whenever the
// record, a field's value or the open state changes; typed text goes back to the field when the
// edit loses the focus. SetUp defines the fields and joins source and dataset, and Fill opens it
// with two records, so a test can bind its controls before or after there is data.
class DbControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    data.FieldDefs().Add("codigo", db::ftInteger);
    data.FieldDefs().Add("nome", db::ftString, 40);
    source.SetDataSet(&data);
  }
  void Fill() {
    data.Open();
    data.AppendRecord({db::Variant(7), db::Variant(std::string("MARIA"))});
    data.AppendRecord({db::Variant(8), db::Variant(std::string("JOÃO"))});
    // Back to the first record, so the tests start on 7, MARIA.
    data.First();
  }
  template <class T>
  T* Add(const char* name, const char* field) {
    auto* c = new T(&form);
    c->SetName(name);
    c->SetParent(&form);
    c->SetDataSource(&source);
    c->SetDataField(field);
    return c;
  }
  test::UiRecorder recorder;
  TForm form;
  // Declared before the source that points to it, so the source is destroyed first.
  TRowsDataSet data{nullptr};
  db::TDataSource source{nullptr};
};

TEST_F(DbControlsTest, LabelsAndEditsFollowTheCurrentRecord) {
  auto* label = Add<TDBText>("lbnome", "nome");
  auto* edit = Add<TDBEdit>("edtcodigo", "codigo");
  auto* memo = Add<TDBMemo>("obsnome", "nome");
  // No field has this name; the label has to stay empty without an error.
  auto* none = Add<TDBText>("lbsumiu", "sumiu");
  EXPECT_EQ(label->Caption(), "");
  Fill();
  EXPECT_EQ(label->Caption(), "MARIA");
  EXPECT_EQ(edit->Text(), "7");
  EXPECT_EQ(memo->Text(), "MARIA");
  EXPECT_EQ(none->Caption(), "");
  data.Next();
  EXPECT_EQ(label->Caption(), "JOÃO");
  EXPECT_EQ(edit->Text(), "8");
  // The display flag parts the shown text from the edited one. The move to the prior record below
  // makes the label ask for its text again.
  data.FieldByName("nome")->OnGetText = [](db::TField* f, std::string& t, bool display) {
    t = display ? "Sr(a). " + f->AsString() : f->AsString();
  };
  data.Prior();
  EXPECT_EQ(label->Caption(), "Sr(a). MARIA");
  data.Edit();
  data.FieldByName("nome")->SetAsString("ANA");
  // Shown before any Post, and without the "Sr(a). " of the display text.
  EXPECT_EQ(memo->Text(), "ANA");
  data.Cancel();
  data.Close();
  EXPECT_EQ(label->Caption(), "");
  EXPECT_EQ(edit->Text(), "");
}

TEST_F(DbControlsTest, TypingIntoAnEditPutsTheDatasetInEditModeAndWritesBack) {
  Fill();
  auto* edit = Add<TDBEdit>("edtnome", "nome");
  auto* other = new TEdit(&form);
  other->SetParent(&form);
  form.Show();
  edit->SetFocus();
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  // Puts the caret after MARIA without selecting it, so the typed letters are added: MARIA and NA
  // give MARIANA. The quote typed last does not arrive in the field.
  line->end(false);
#ifdef VORTAQ_HAVE_QTEST
  QTest::keyClicks(line, "NA\"");
#else
  form.SendText("NA\"");
#endif
  EXPECT_EQ(data.State(), db::dsEdit);
  EXPECT_EQ(data.FieldByName("nome")->AsString(), "MARIA");  // not yet
  other->SetFocus();                                         // leaving writes it
  EXPECT_EQ(data.FieldByName("nome")->AsString(), "MARIANA");
  data.Post();
  data.Next();
  // Leaving the record and returning makes the edit show what was posted, not what was left in it.
  data.Prior();
  EXPECT_EQ(edit->Text(), "MARIANA");
}

TEST_F(DbControlsTest, AnEditOverAReadOnlySourceKeepsTheFieldsText) {
  Fill();
  // Typing may no longer start an edit, so the X has to be undone and the dataset stays in browse
  // state.
  source.AutoEdit = false;
  auto* edit = Add<TDBEdit>("edtnome", "nome");
  form.Show();
  auto* line = static_cast<QLineEdit*>(edit->Widget());
#ifdef VORTAQ_HAVE_QTEST
  QTest::keyClicks(line, "X");
#else
  line->insert("X");
  Q_EMIT line->textEdited(line->text());
#endif
  EXPECT_EQ(edit->Text(), "MARIA");
  EXPECT_EQ(data.State(), db::dsBrowse);
}

TEST_F(DbControlsTest, AnImageShowsAPictureFieldAndNothingForOtherBytes) {
  TRowsDataSet pics(nullptr);
  pics.FieldDefs().Add("foto", db::ftBlob);
  db::TDataSource ps(nullptr);
  ps.SetDataSet(&pics);
  QImage pic(4, 3, QImage::Format_RGB32);
  pic.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  pic.save(&buffer, "PNG");
  auto* image = new TDBImage(&form);
  image->SetParent(&form);
  image->SetDataSource(&ps);
  image->SetDataField("foto");
  pics.Open();
  pics.Append();
  static_cast<db::TBlobField*>(pics.FieldByName("foto"))->SetAsBytes(png.toStdString());
  pics.Post();
  EXPECT_EQ(image->Picture().size(), QSize(4, 3));
  pics.Append();
  // These bytes decode to no picture, which has to empty the image rather than keep the one
  // before.
  static_cast<db::TBlobField*>(pics.FieldByName("foto"))->SetAsBytes("não é imagem");
  pics.Post();
  EXPECT_TRUE(image->Empty());
  pics.First();
  EXPECT_FALSE(image->Empty());
  pics.Close();
}

}  // namespace db_controls_test
}  // namespace
}  // namespace vortaq::ui
