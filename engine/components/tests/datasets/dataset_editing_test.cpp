// Editing through the dataset: new records with the table's defaults or a
// copy of the current record, the re-read at Edit, post, cancel, delete,
// the old values, and the conflicts of two sessions of this process under
// both lock protocols. The same conflicts between processes are in
// dataset_processes_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "components/datasets/vortaq_dataset.h"
#include "components/sessions/vortaq_session.h"
#include "db/fields/binary_fields.h"
#include "db/values/time_stamp.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace dataset_editing_test {

using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;
using testing::TTableDataSet;

// Gives the tests a table os with four records keyed 1 to 4, and on request a second session to
// compete with the default one.
class Editing : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE os (n INTEGER, nome VARCHAR(20), PRIMARY KEY (n))");
    for (int n = 1; n <= 4; ++n)
      Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", 'cliente " + std::to_string(n) +
          "')");
  }

  void TearDown() override {
    // The dataset goes first, then its database, then the session, since each relies on the next.
    // All three are gone before the base class tears down what it set up.
    other.reset();
    otherDatabase.reset();
    otherSession.reset();
    DataSetTest::TearDown();
  }

  // A second workstation in this process: session "B" with its own
  // database component on the same folder, and a dataset on os there.
  TTableDataSet& Other(TLockProtocol Protocol, std::uint8_t Retries = 15,
                       std::uint16_t WaitMs = 100) {
    // The session comes first and is named at once, because the database and the dataset find it
    // by the name "B".
    otherSession = std::make_unique<TVORTAQSession>(nullptr);
    otherSession->SetSessionName("B");
    otherSession->SetPrivateDir(privateFolder.System());
    otherSession->SetLockProtocol(Protocol);
    otherSession->SetLockRetryCount(Retries);
    otherSession->SetLockWaitTime(WaitMs);
    otherDatabase = std::make_unique<TVORTAQDatabase>(nullptr);
    otherDatabase->SetSessionName("B");
    // The component's name differs, but the directory set next is the same folder, so both
    // sessions work on the same table.
    otherDatabase->SetDatabaseName("LojaB");
    otherDatabase->SetDirectory(folder.System());
    other = std::make_unique<TTableDataSet>();
    other->SetSessionName("B");
    other->SetDatabaseName("LojaB");
    other->TableName = "os";
    // Opening leaves the dataset on the first record, which is the one the conflict tests fight
    // over.
    other->Open();
    return *other;
  }

  std::unique_ptr<TVORTAQSession> otherSession;
  std::unique_ptr<TVORTAQDatabase> otherDatabase;
  std::unique_ptr<TTableDataSet> other;
};

TEST_F(Editing, ANewRecordStartsWithTheTableDefaults) {
  Sql("CREATE TABLE d (n INTEGER, quando DATE DEFAULT CURRENT_DATE, hora TIME DEFAULT "
      "CURRENT_TIME, ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP, g GUID DEFAULT CURRENT_GUID, "
      "nome VARCHAR(10) DEFAULT 'novo', PRIMARY KEY (n))");
  Sql("INSERT INTO d (n) VALUES (1)");
  auto table = Table("d");
  table->Open();
  const double before = db::Now();
  table->Insert();
  EXPECT_EQ(table->State(), db::dsInsert);
  // A record not yet posted has no place in the table, so its number is 0 until Post.
  EXPECT_EQ(table->RecNo(), 0);
  EXPECT_EQ(table->FlagOf(table->ActiveBuffer()), db::bfInserted);
  EXPECT_EQ(table->FieldByName("nome")->AsString(), "novo");
  // The whole part of a date value is the day, so this compares days and ignores the time.
  EXPECT_EQ(static_cast<int>(table->FieldByName("quando")->AsDateTime()),
            static_cast<int>(before));
  EXPECT_FALSE(table->FieldByName("hora")->IsNull());
  // Date values count in days, so 1.0 / 24 allows an hour of difference.
  EXPECT_NEAR(table->FieldByName("ts")->AsDateTime(), before, 1.0 / 24);
  // A GUID in text form is 36 characters long, and the braces make it 38.
  EXPECT_EQ(table->FieldByName("g")->AsString().size(), 38u);
  // No copy: the old values of a new record are empty.
  EXPECT_TRUE(table->FieldByName("nome")->OldValue().IsNull());
  table->FieldByName("n")->SetAsInteger(7);
  table->Post();
  EXPECT_EQ(table->State(), db::dsBrowse);
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->FieldByName("nome")->AsString(), "novo");
  // Key 7 sorts after key 1, so the posted record is the second.
  EXPECT_EQ(table->RecNo(), 2);
}

TEST_F(Editing, ValuesOfEveryKindGoInAndComeBack) {
  Sql("CREATE TABLE v (n INTEGER, s VARCHAR(10), d DATE, t TIME, ts TIMESTAMP, b BOOLEAN, "
      "i SMALLINT, w WORD, l LARGEINT, f FLOAT, m MONEY, c DECIMAL(10,2), g GUID, "
      "y BYTES(4), a AUTOINC, PRIMARY KEY (n))");
  struct Case {
    const char* Field;
    const char* Text;
  };
  // The same text must go in and come back. Dates are day first and decimals use a comma. 65000
  // does not fit a signed 16-bit number, and -9000000000 does not fit 32 bits.
  const std::vector<Case> cases{
      {"s", "Ação"},      {"d", "05/03/2021"}, {"t", "13:45:10"}, {"ts", "05/03/2021 13:45:10"},
      {"b", "True"},      {"i", "-123"},       {"w", "65000"},    {"l", "-9000000000"},
      {"f", "2,5"},       {"m", "12,34"},      {"c", "1234,56"},
      {"g", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
  };
  auto table = Table("v");
  table->Open();
  table->Insert();
  table->FieldByName("n")->SetAsInteger(1);
  for (const Case& c : cases) table->FieldByName(c.Field)->SetAsString(c.Text);
  dynamic_cast<db::TBinaryField*>(table->FieldByName("y"))->SetAsBytes({1, 2, 3, 4});
  table->Post();
  // A second dataset reads the record from the table, so the values are not simply those left in
  // the first one's buffer.
  auto check = Table("v");
  check->Open();
  for (const Case& c : cases)
    EXPECT_EQ(check->FieldByName(c.Field)->AsString(), c.Text) << c.Field;
  EXPECT_EQ(dynamic_cast<db::TBinaryField*>(check->FieldByName("y"))->AsBytes(),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The engine numbers the auto-increment field; its definition is never
  // required.
  EXPECT_EQ(check->FieldByName("a")->AsInteger(), 1);
  EXPECT_FALSE(check->FieldDefs().Find("a")->Required());
  EXPECT_EQ(check->FieldByName("a")->DataType(), db::ftAutoInc);
}

TEST_F(Editing, CopyOnAppendStartsFromTheCurrentRecord) {
  auto table = Table("os");
  table->SetCopyOnAppend(true);
  table->Open();
  table->SetRecNo(3);
  table->Insert();
  EXPECT_EQ(table->FieldByName("nome")->AsString(), "cliente 3");
  // Unlike a new record filled with defaults, a copied one has old values: those of the record it
  // came from.
  EXPECT_EQ(table->FieldByName("nome")->OldValue().AsString(), "cliente 3");
  EXPECT_EQ(table->RecNo(), 0);
  // The copy brought key 3 with it, which would break the primary key at Post.
  table->FieldByName("n")->SetAsInteger(9);
  table->Post();
  EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "os", 1),
            (std::vector<std::int32_t>{1, 2, 3, 4, 9}));
  EXPECT_EQ(table->FieldByName("nome")->AsString(), "cliente 3");
}

TEST_F(Editing, PostModifiesAppendsAndDeleteRemoves) {
  auto table = Table("os");
  table->Open();
  table->SetRecNo(2);
  table->Edit();
  table->FieldByName("nome")->SetAsString("mudou");
  table->Post();
  table->AppendRecord({db::Variant(5), db::Variant(std::string("quinto"))});
  // Inserted last, but key 0 sorts before all the others, hence record number 1 below.
  table->InsertRecord({db::Variant(0), db::Variant(std::string("zero"))});
  // The new record stands where its key puts it.
  EXPECT_EQ(table->RecNo(), 1);
  auto check = Table("os");
  check->Open();
  std::string names;
  while (!check->Eof()) {
    names += check->FieldByName("nome")->AsString() + ";";
    check->Next();
  }
  EXPECT_EQ(names, "zero;cliente 1;mudou;cliente 3;cliente 4;quinto;");

  // The keys now run 0, 1, 2, 3, 4, 5, so the third record is key 2, the one renamed to "mudou".
  table->SetRecNo(3);
  table->Delete();
  EXPECT_EQ(table->RecordCount(), 5);
  // The old image is the deleted record's.
  EXPECT_EQ(table->FieldByName("nome")->OldValue().AsString(), "mudou");
  EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "os", 1),
            (std::vector<std::int32_t>{0, 1, 3, 4, 5}));
}

TEST_F(Editing, OldValuesAreReadOnly) {
  auto table = Table("os");
  table->Open();
  table->Edit();
  table->FieldByName("nome")->SetAsString("novo");
  EXPECT_EQ(table->FieldByName("nome")->OldValue().AsString(), "cliente 1");
  // The current value is open to change in this state, so the refusal comes from asking for the
  // old value and not from the dataset being in the wrong state.
  EXPECT_EQ(ErrorOf([&] {
              table->SetStateFieldValue(db::dsOldValue, table->FieldByName("nome"),
                                        db::Variant(std::string("x")));
            }),
            "Field 'nome' cannot be modified");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("nome")->AsString(), "cliente 1");
}

TEST_F(Editing, EditOfARowAnotherSessionChangedFailsUntilRefreshed) {
  TTableDataSet& b = Other(lpOptimistic);
  auto a = Table("os");
  a->Open();
  EXPECT_EQ(a->FieldByName("nome")->AsString(), "cliente 1");
  b.Edit();
  b.FieldByName("nome")->SetAsString("de B");
  b.Post();
  // A's copy is not the stored record any more.
  EXPECT_EQ(EngineErrorOf([&] { a->Edit(); }), 8708);
  // The failure came before the state changed, so there is no edit to cancel.
  EXPECT_EQ(a->State(), db::dsBrowse);
  a->Refresh();
  a->Edit();
  EXPECT_EQ(a->FieldByName("nome")->AsString(), "de B");
  // The old value is taken when the edit begins, after the refresh, so it is B's text and not
  // "cliente 1".
  EXPECT_EQ(a->FieldByName("nome")->OldValue().AsString(), "de B");
  a->Cancel();
}

TEST_F(Editing, OptimisticPostAfterAnotherSessionsChangeFails) {
  // With both sessions optimistic, Edit takes no lock, and the conflict shows up at Post instead.
  GetDefaultSession()->SetLockProtocol(lpOptimistic);
  TTableDataSet& b = Other(lpOptimistic);
  auto a = Table("os");
  a->Open();
  a->Edit();
  a->FieldByName("nome")->SetAsString("de A");
  // B edits the same row meanwhile: nothing locks it.
  b.Edit();
  b.FieldByName("nome")->SetAsString("de B");
  b.Post();
  int postErrors = 0;
  a->OnPostError = [&](db::TDataSet*, db::EDatabaseError&, db::TDataAction&) { ++postErrors; };
  EXPECT_EQ(EngineErrorOf([&] { a->Post(); }), 8708);
  EXPECT_EQ(postErrors, 1);
  // The failed Post leaves the edit open with what the user typed, and the caller decides whether
  // to cancel.
  EXPECT_EQ(a->State(), db::dsEdit);
  a->Cancel();
  // After Cancel the record shows B's text, so A is up to date and the next Edit and Post pass
  // without a Refresh.
  EXPECT_EQ(a->FieldByName("nome")->AsString(), "de B");
  a->Edit();
  a->FieldByName("nome")->SetAsString("de A");
  a->Post();
  b.Refresh();
  EXPECT_EQ(b.FieldByName("nome")->AsString(), "de A");
}

TEST_F(Editing, PessimisticEditWaitsOutTheRetriesThenFails) {
  // Three retries 50 ms apart keep the test short; the defaults would be 15 retries 100 ms apart.
  TTableDataSet& b = Other(lpPessimistic, 3, 50);
  auto a = Table("os");
  a->Open();
  a->Edit();
  const auto started = std::chrono::steady_clock::now();
  int editErrors = 0;
  b.OnEditError = [&](db::TDataSet*, db::EDatabaseError&, db::TDataAction&) { ++editErrors; };
  EXPECT_EQ(EngineErrorOf([&] { b.Edit(); }), 10258);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The bound is two waits of 50 ms, one less than the retry count, so it does not depend on
  // whether a wait follows the last try.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_EQ(editErrors, 1);
  EXPECT_EQ(b.State(), db::dsBrowse);
  // The holder's cancel lets B in.
  a->Cancel();
  // This works at once because A's Cancel released the lock along with the edit.
  b.Edit();
  b.FieldByName("nome")->SetAsString("de B");
  b.Post();
  // Closing in the middle of an edit cancels it, lock included.
  a->Refresh();
  a->Edit();
  EXPECT_EQ(a->FieldByName("nome")->AsString(), "de B");
  a->FieldByName("nome")->SetAsString("nunca");
  a->Close();
  // Succeeds only if A's Close gave up the lock, and the name read next shows that "nunca" was not
  // written.
  b.Edit();
  EXPECT_EQ(b.FieldByName("nome")->AsString(), "de B");
  b.Cancel();
}

TEST_F(Editing, EditOfARecordAnotherSessionDeletedFails) {
  TTableDataSet& b = Other(lpPessimistic);
  auto a = Table("os");
  a->Open();
  b.Delete();
  // A still shows the deleted record from its own copy. Edit reads it again, does not find it, and
  // gives the same code as for a changed record.
  EXPECT_EQ(EngineErrorOf([&] { a->Edit(); }), 8708);
  EXPECT_EQ(a->State(), db::dsBrowse);
}

}  // namespace dataset_editing_test
}  // namespace
}  // namespace vortaq::components
