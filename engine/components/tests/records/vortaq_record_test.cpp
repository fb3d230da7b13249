// Record views over an engine record image: one record to walk, writes
// only in edit (straight into the image), the old image for OldValue, and
// physical or logical fields as attached.
#include "components/records/vortaq_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/classes/strings.h"
#include "db/fields/field.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace vortaq_record_test {

using testing::DataSetTest;
using testing::TTableDataSet;

// The fixture keeps a one-row table open and lays the view over two byte copies of that row, so a
// test can change the images without posting anything to the table. Tests call Attach themselves,
// since SetUp only prepares the images.
class RecordView : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, nome VARCHAR(20), v INTEGER, PRIMARY KEY (codigo))");
    Sql("INSERT INTO cli VALUES (1, 'ana', 10)");
    table = Table("cli");
    table->Open();
    // Two images of the record, as the engine hands them to a hook.
    image.assign(table->ActiveBuffer(), table->ActiveBuffer() + table->RecordSize());
    old = image;
    // Only the old image is changed: v becomes 5 there and stays 10 in the current one, so the
    // value read from v tells which image it came from.
    table->Handle()->PutPhysicalField(3, old.data(), nullptr);
    std::int32_t five = 5;
    table->Handle()->PutPhysicalField(3, old.data(), &five);
  }

  // The view works on the vectors' own storage, so image must not be resized or reassigned while
  // attached.
  void Attach(bool Physical = true) {
    view.Attach(table->Handle(), 1, image.data(), old.data(), Physical);
  }

  std::unique_ptr<TTableDataSet> table;
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> old;
  // Declared last, so it is destroyed before the images and the table whose handle it was given.
  TVORTAQRecord view;
};

TEST_F(RecordView, AWalkSeesExactlyOneRecord) {
  Attach();
  db::TDataSet& data = *view.RecordDataSet();
  EXPECT_EQ(data.RecordCount(), 1);
  EXPECT_EQ(view.RecNo(), 1);
  // The second pass shows that First rewinds a walk that already ran to Eof.
  for (int pass = 0; pass < 2; ++pass) {
    int seen = 0;
    data.First();
    while (!data.Eof()) {
      EXPECT_EQ(view.FieldByName("nome")->AsString(), "ana");
      ++seen;
      data.Next();
    }
    EXPECT_EQ(seen, 1);
  }
  data.Last();
  EXPECT_EQ(view.FieldByName("codigo")->AsInteger(), 1);
  // Attached again after a walk past the record: on it once more.
  data.First();
  data.Next();
  Attach();
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(view.FieldByName("nome")->AsString(), "ana");
  // The image is still an unchanged copy of the table's active record, so both must give the same
  // hash.
  EXPECT_EQ(view.RecordHash(), table->RecordHash());
  EXPECT_EQ(view.RecordID(), table->RecordID());
}

TEST_F(RecordView, WritesLandInTheImageOnlyWhileEditing) {
  Attach();
  view.FieldByName("v")->SetAsInteger(77);  // not editing: ignored
  EXPECT_EQ(view.FieldByName("v")->AsInteger(), 10);
  EXPECT_FALSE(view.Modified());
  view.BeginEdit();
  EXPECT_TRUE(view.GetEditing());
  view.FieldByName("v")->SetAsInteger(77);
  EXPECT_TRUE(view.Modified());
  bool blank = true;
  std::int32_t stored = 0;
  // Reads the bytes through the table's handle, not the view, and before EndEdit: the 77 is in the
  // image as soon as the field is set.
  table->Handle()->GetPhysicalField(3, image.data(), &stored, blank);
  EXPECT_EQ(stored, 77);
  view.EndEdit();
  EXPECT_FALSE(view.GetEditing());
  EXPECT_EQ(view.FieldByName("v")->AsInteger(), 77);
  view.EndEdit();  // nothing outside an edit
}

TEST_F(RecordView, OldValueReadsTheOldImageAndIgnoresWrites) {
  Attach();
  view.BeginEdit();
  EXPECT_EQ(view.FieldByName("v")->OldValue().AsInteger(), 5);
  // Tried while editing, so the old value staying 5 cannot be put down to the edit check that
  // drops writes outside an edit.
  view.RecordDataSet()->SetStateFieldValue(db::dsOldValue, view.FieldByName("v"),
                                           db::Variant(9));
  EXPECT_EQ(view.FieldByName("v")->OldValue().AsInteger(), 5);
  view.EndEdit();
}

TEST_F(RecordView, ReattachingFollowsTheImageAndFieldsFollowTheAttachFlag) {
  Attach(true);
  db::TStringList names;
  view.GetFieldNames(names);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(view.FieldCount(), 3);
  EXPECT_EQ(view.FindField("nada"), nullptr);
  EXPECT_THROW(view.FieldByName("nada"), std::exception);
  std::vector<std::uint8_t> other = old;
  // Attaches over the earlier attachment with the roles swapped: a copy of the old image is now
  // current, so v reads 5 instead of 10.
  view.Attach(table->Handle(), 1, other.data(), image.data(), false);
  EXPECT_FALSE(view.RecordDataSet()->PhysicalFields());
  EXPECT_EQ(view.FieldByName("v")->AsInteger(), 5);
  EXPECT_EQ(view.FieldCount(), 3);
}

}  // namespace vortaq_record_test
}  // namespace
}  // namespace vortaq::components
