// The cursor's life: names, opening and closing, change detection and the
// callbacks.
#include "cursor/cursor/data_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace data_cursor_test {

using testing::CatchEngineError;
using testing::ReadSystemFile;
using testing::WriteSystemFile;

// The fixture supplies the session, directory and folder, plus the Cursor, CreateCustomers,
// NewSession and Append helpers that the tests below build on.
class DataCursor : public testing::CursorFixture {};

// Path and .dat extension are dropped, the extension in either case, while another extension such
// as .idx stays part of the name. A name of 70 characters is shortened to 60 rather than refused.
TEST_F(DataCursor, TableNamesKeepTheBareNameCutTo60) {
  TDataCursor& c = Cursor("x");
  struct Case {
    std::string given, kept;
  };
  const std::string seventy(70, 'n');
  const Case cases[] = {
      {"clientes", "clientes"},
      {"C:\\dados\\loja\\Clientes.dat", "Clientes"},
      {"/srv/dados/pedidos.DAT", "pedidos"},
      {"itens.idx", "itens.idx"},
      {seventy, std::string(60, 'n')},
  };
  for (const Case& t : cases) {
    // One cursor serves all the cases because it is never opened; SetTableName raises an error on
    // an open cursor.
    c.SetTableName(t.given);
    EXPECT_EQ(c.TableName(), t.kept) << t.given;
  }
  c.SetErrorTableName("\\x\\Resultado.dat");
  EXPECT_EQ(c.ErrorTableName(), "Resultado");
  // ProperTableName prefers the error table name and falls back to the table name once the error
  // name is empty.
  EXPECT_EQ(c.ProperTableName(), "Resultado");
  c.SetErrorTableName("");
  EXPECT_EQ(c.ProperTableName(), c.TableName());
}

TEST_F(DataCursor, NamesCannotChangeWhileOpen) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  c.SetErrorTableName("Visao");
  c.OpenCursor();
  // The refusal reports the error table name, Visao, not the real name clientes, so error text
  // keeps showing the name chosen for the user.
  const EVORTAQEngineError e = CatchEngineError([&] { c.SetTableName("outra"); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_TABLEOPEN);
  EXPECT_EQ(e.TableName(), "Visao");
  EXPECT_EQ(e.DatabaseName(), directory->ProperDataDirectoryName());
  // The check comes before the assignment: a refused change leaves the old name in place.
  EXPECT_EQ(c.TableName(), "clientes");
}

TEST_F(DataCursor, OpenAndCloseAreIdempotent) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  // Closing a cursor that was not opened yet must be accepted without an error.
  c.CloseCursor(false);
  c.OpenCursor();
  // The second open must neither fail nor register the table again, which the table count of 1
  // below confirms.
  c.OpenCursor();
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.FieldCount(), 3);
  EXPECT_EQ(c.RecordSize(), c.PhysicalRecordSize());
  EXPECT_EQ(c.IndexPos(), 0);
  // An empty table opens on an empty position.
  EXPECT_TRUE(c.IsBOF());
  EXPECT_TRUE(c.IsEOF());
  EXPECT_TRUE(c.HasValidityChecks());
  EXPECT_TRUE(c.HasAutoIncFields());
  EXPECT_FALSE(c.HasDefaultValues());
  ASSERT_NE(c.CurrentRecord(), nullptr);
  EXPECT_EQ(c.CurrentRecord()->Size(), c.RecordSize());
  EXPECT_EQ(directory->DataTableCount(), 1u);
  c.CloseCursor(false);
  c.CloseCursor(false);
  EXPECT_FALSE(c.IsOpen());
  // After closing, the field count and record buffer are gone, so a pointer taken from
  // CurrentRecord must not be kept across CloseCursor.
  EXPECT_EQ(c.FieldCount(), 0);
  EXPECT_EQ(c.CurrentRecord(), nullptr);
  // This cursor was the table's only user, so closing it also takes the table out of the
  // directory.
  EXPECT_EQ(directory->DataTableCount(), 0u);
}

TEST_F(DataCursor, IndexChosenAtOpen) {
  CreateCustomers("clientes");
  TDataCursor& source = Cursor("clientes");
  source.SetResultSet(true);
  source.SetSourceTable(true);
  source.OpenCursor();
  // A cursor marked as both result set and source table walks in physical order instead of
  // starting on index 0, the position an ordinary open gives.
  EXPECT_EQ(source.IndexPos(), kPhysicalOrderIndexPos);
  EXPECT_TRUE(source.IsPhysicalNavigation());

  TDataCursor& repair = Cursor("clientes");
  // A repairing cursor starts with no index selected. The flag has to be set before OpenCursor,
  // where the index position is chosen.
  repair.SetRepairing(true);
  repair.OpenCursor();
  EXPECT_EQ(repair.IndexPos(), kUnselectedIndexPos);
}

TEST_F(DataCursor, AFailedOpenClosesAgain) {
  CreateCustomers("clientes");
  // Field 2's slot made to reach past the record: the definitions cannot be
  // trusted, and the cursor refuses them after the table was opened.
  std::string bytes = ReadSystemFile(folder.System("clientes.dat"));
  // The patch lands at byte 512 + 768 + 172 = 1452 of the file and stores 0xFF00, which is 65280
  // and far beyond the small customer record.
  StoreLE32(reinterpret_cast<unsigned char*>(&bytes[512 + 768 + 172]), 0xFF00);
  WriteSystemFile(folder.System("clientes.dat"), bytes);
  TDataCursor& c = Cursor("clientes");
  c.SetRepairing(true);  // no header checks: only the cursor's own
  EXPECT_EQ(CatchEngineError([&] { c.OpenCursor(); }).ErrorCode(), VORTAQ_HEADERCORRUPT);
  EXPECT_FALSE(c.IsOpen());
  // The table had already been opened when the definitions were refused, so the failed open must
  // release it as well as leave the cursor closed.
  EXPECT_EQ(c.DataTable(), nullptr);
  EXPECT_EQ(directory->DataTableCount(), 0u);

  TDataCursor& missing = Cursor("nenhuma");
  EXPECT_EQ(CatchEngineError([&] { missing.OpenCursor(); }).ErrorCode(), VORTAQ_OSENOENT);
  EXPECT_FALSE(missing.IsOpen());
}

// PerformChangeDetection only answers whether the view is behind the table. DetectChanges, Refresh
// and ForceRefresh bring it up to date, after which the answer is false again.
TEST_F(DataCursor, ChangeDetectionByTheThreeStamps) {
  CreateCustomers("clientes");
  TDataCursor& writer = Cursor("clientes");
  TDataCursor& reader = Cursor("clientes");
  writer.OpenCursor();
  reader.OpenCursor();
  EXPECT_FALSE(reader.PerformChangeDetection());
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "ana"); });
  EXPECT_FALSE(writer.PerformChangeDetection());  // its own flush took the stamps
  EXPECT_TRUE(reader.PerformChangeDetection());
  reader.DetectChanges();
  EXPECT_FALSE(reader.PerformChangeDetection());

  // Switched off, the view is not re-synchronized.
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "bia"); });
  // The switch disables only the re-synchronizing in DetectChanges. PerformChangeDetection still
  // reports the pending change, and ForceRefresh still clears it.
  reader.SetNoCursorChangeDetection(true);
  reader.DetectChanges();
  EXPECT_TRUE(reader.PerformChangeDetection());
  reader.ForceRefresh();
  EXPECT_FALSE(reader.PerformChangeDetection());
  reader.SetNoCursorChangeDetection(false);

  // Only the index stamp moving counts too.
  writer.FlushBuffers(false, false, false, true, false);
  EXPECT_TRUE(reader.PerformChangeDetection());
  reader.Refresh();
  EXPECT_FALSE(reader.PerformChangeDetection());
}

TEST_F(DataCursor, OtherSessionsChangesAreSeenThroughTheReadLock) {
  CreateCustomers("clientes");
  // A second session opens the same folder through its own directory, so the writer's stamps do
  // not reach the reader's memory by themselves.
  TDataSession* other = NewSession();
  TDataDirectory* otherDir =
      other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  TDataCursor& writer = Cursor("clientes", otherDir);
  TDataCursor& reader = Cursor("clientes");
  writer.OpenCursor();
  reader.OpenCursor();
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "ana"); });
  // Without strict change detection only the stamps in memory are compared.
  reader.PrepareRead();
  // PrepareRead leaves the table read-locked, so each call is paired with ReadUnlockTable before
  // the next step.
  reader.ReadUnlockTable();
  EXPECT_EQ(reader.TotalRecordCount(), 0);
  // With strict detection on, PrepareRead notices the other session's append and refreshes the
  // view: the count goes from 0 to 1 without an explicit Refresh.
  session->SetStrictChangeDetection(true);
  reader.PrepareRead();
  reader.ReadUnlockTable();
  EXPECT_EQ(reader.TotalRecordCount(), 1);
  EXPECT_FALSE(reader.PerformChangeDetection());
  session->SetStrictChangeDetection(false);
}

TEST_F(DataCursor, ExclusiveCursorsNeverDetectChanges) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  c.SetExclusive(true);
  c.OpenCursor();
  // The flush moves the stamps, yet an exclusive cursor reports no change.
  c.FlushBuffers(true, false, true, true, false);
  EXPECT_FALSE(c.PerformChangeDetection());
  // Another cursor of the table in the same directory writes: still none.
  TDataCursor& other = Cursor("clientes");
  other.SetExclusive(true);
  // The second exclusive open is refused even within the same directory, so the flush that follows
  // is again made by c itself.
  EXPECT_EQ(CatchEngineError([&] { other.OpenCursor(); }).ErrorCode(), VORTAQ_OSEACCES);
  c.FlushBuffers(true, false, true, false, false);
  EXPECT_FALSE(c.PerformChangeDetection());
}

// Callbacks receive a pointer to this log as their client data, so the object must outlive their
// registration.
struct Calls {
  std::vector<std::string> log;
};

bool Stepped(TClientData Data, const std::string& Step, std::uint16_t Percent) {
  reinterpret_cast<Calls*>(Data)->log.push_back("step " + Step + " " + std::to_string(Percent));
  return true;
}
bool Logged(TClientData Data, const std::string& Message) {
  reinterpret_cast<Calls*>(Data)->log.push_back("log " + Message);
  return true;
}
bool Progressed(TClientData Data, std::uint16_t Percent) {
  reinterpret_cast<Calls*>(Data)->log.push_back("progress " + std::to_string(Percent));
  return true;
}
// Besides logging, it changes all three reference arguments, which lets the test see whether the
// dispatcher hands back the caller's own variables.
bool Lost(TClientData Data, std::uint8_t Cause, std::string& Context, bool& Continue,
          bool& StopAsking) {
  reinterpret_cast<Calls*>(Data)->log.push_back("lost " + std::to_string(Cause) + " " + Context);
  Context = "seen";
  Continue = false;
  StopAsking = true;
  return true;
}

TEST_F(DataCursor, CallbacksAndTheirDispatchers) {
  TDataCursor& c = Cursor("x");
  Calls first, second;
  std::string step = "Verificando", message = "linha";
  // A dispatcher must tolerate a callback that was not set, since callers do not check first.
  c.DoProgress(10);  // nothing set: nothing happens
  c.SetSteppedProgressCallback(reinterpret_cast<TClientData>(&first), &Stepped);
  c.SetLogCallback(reinterpret_cast<TClientData>(&first), &Logged);
  c.SetProgressCallback(reinterpret_cast<TClientData>(&first), &Progressed);
  c.DoSteppedProgress(step, 50);
  c.DoLog(message);
  c.DoProgress(100);
  // New client data reaches only the callbacks that are set.
  c.CheckCallbacks(reinterpret_cast<TClientData>(&second));
  // CheckCallbacks moved the progress callback to the second log, so 7 appears there and not in
  // the first.
  c.DoProgress(7);
  // Set after CheckCallbacks, this callback keeps the client data given here and writes to the
  // first log.
  c.SetDataLostCallback(reinterpret_cast<TClientData>(&first), &Lost);
  std::string context = "registro 3";
  bool goOn = true, stop = false;
  c.DoDataLost(2, context, goOn, stop);
  EXPECT_EQ(first.log, (std::vector<std::string>{"step Verificando 50", "log linha", "progress 100",
                                                 "lost 2 registro 3"}));
  EXPECT_EQ(second.log, (std::vector<std::string>{"progress 7"}));
  EXPECT_EQ(context, "seen");
  EXPECT_FALSE(goOn);
  EXPECT_TRUE(stop);
}

TEST_F(DataCursor, ClosingDropsTheCallbacks) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  c.OpenCursor();
  Calls calls;
  c.SetProgressCallback(reinterpret_cast<TClientData>(&calls), &Progressed);
  c.CloseCursor(false);
  // Had the close kept the callback, this call would add "progress 5" to the log.
  c.DoProgress(5);
  EXPECT_TRUE(calls.log.empty());
}

}  // namespace data_cursor_test
}  // namespace
}  // namespace vortaq
