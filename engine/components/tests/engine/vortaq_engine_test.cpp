/*
 * Drives the engine component through its settings, its activation and its session list, comparing
 * what it reports with what the TDataEngine behind Handle() holds. Many settings are pushed to
 * that object as soon as they are set, while the lock file name and the server settings travel
 * when the engine starts. Guarded settings therefore have to be set before activation, and opening
 * a session can itself activate the engine. The activation tests replace the server object through
 * a process-wide factory and read the settings it recorded, so they clear the record first and
 * take the factory away afterwards.
 */
#include "components/engine/vortaq_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/sessions/vortaq_session.h"
#include "core/engine/data_server.h"
#include "db/classes/exceptions.h"
#include "db/classes/strings.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace vortaq_engine_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

using EngineComponent = testing::UnitTest;

// The text raised by guarded setters on an active engine, compared exactly by the tests below.
const std::string kActive = "Cannot perform this operation when the engine is active";


// Pins the defaults on both sides. Component and engine hold their own copies, so a default
// changed in one place alone would leave them disagreeing until the setting is next assigned.
TEST_F(EngineComponent, EverySettingStartsAtItsDefaultInComponentAndEngine) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(c.EngineVersion(), "4.29 Build 1");
  EXPECT_EQ(c.EngineType(), etClient);
  EXPECT_FALSE(e.IsServer());
  EXPECT_EQ(c.EngineSignature(), "VORTAQ_SIG");
  EXPECT_EQ(e.Signature(), "VORTAQ_SIG");
  EXPECT_EQ(c.Functions()->Count(), 0);
  EXPECT_FALSE(c.LargeFileSupport());
  EXPECT_TRUE(c.FilterRecordCounts());
  EXPECT_EQ(c.LockFileName(), "vortaq.lck");
  EXPECT_FALSE(c.CreateTempTablesInDatabase());

  // Each pair is the component's value and the engine's, in the same order as the defaults below.
  const std::vector<std::pair<std::int32_t, std::int32_t>> buffers = {
      {c.MaxTableDataBufferSize(), e.MaxDataBufferSize()},
      {c.MaxTableDataBufferCount(), e.MaxDataBufferCount()},
      {c.MaxTableIndexBufferSize(), e.MaxIndexBufferSize()},
      {c.MaxTableIndexBufferCount(), e.MaxIndexBufferCount()},
      {c.MaxTableBlobBufferSize(), e.MaxBlobBufferSize()},
      {c.MaxTableBlobBufferCount(), e.MaxBlobBufferCount()}};
  const std::int32_t bufferDefaults[] = {32768, 8192, 65536, 8192, 32768, 8192};
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(buffers[i].first, bufferDefaults[i]);
    EXPECT_EQ(buffers[i].second, bufferDefaults[i]);
  }

  // The order is that of TTableExtension, whose ordinals 0 to 11 index this array: data, index and
  // blob, each time for the table, backup, upgrade and temporary files. The last three repeat the
  // first three, because temporary files share the table's extensions.
  const char* extensions[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                              ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  const std::string engineExtensions[] = {
      e.DataExtension(),        e.IndexExtension(),        e.BlobExtension(),
      e.DataBackupExtension(),  e.IndexBackupExtension(),  e.BlobBackupExtension(),
      e.DataUpgradeExtension(), e.IndexUpgradeExtension(), e.BlobUpgradeExtension(),
      e.DataTempExtension(),    e.IndexTempExtension(),    e.BlobTempExtension()};
  for (int i = 0; i < 12; ++i) {
    // The cast relies on the enumeration running from 0 without gaps; a value inserted in the
    // middle would shift every row after it.
    EXPECT_EQ(c.TableExtension(static_cast<TVORTAQEngine::TTableExtension>(i)), extensions[i]);
    EXPECT_EQ(engineExtensions[i], extensions[i]);
  }

  EXPECT_EQ(c.TableFilterIndexThreshhold(), 1);
  EXPECT_EQ(c.TableReadLockWaitTime(), 3);
  EXPECT_EQ(c.TableReadLockRetryCount(), 32768);
  EXPECT_EQ(c.TableWriteLockWaitTime(), 3);
  EXPECT_EQ(c.TableWriteLockRetryCount(), 32768);
  EXPECT_EQ(c.TableTransLockWaitTime(), 3);
  EXPECT_EQ(c.TableTransLockRetryCount(), 32768);
  EXPECT_EQ(c.TableMaxReadLockCount(), 100);
  EXPECT_EQ(e.MaxReadLockCount(), 100);

  // The server settings are read from the component alone, since no server object exists before a
  // start.
  EXPECT_EQ(c.ServerName(), "DBSRVR");
  EXPECT_EQ(c.ServerDescription(), "VORTAQ Database Server");
  EXPECT_EQ(c.ServerMainAddress(), "");
  EXPECT_EQ(c.ServerMainPort(), 12005);
  EXPECT_EQ(c.ServerMainThreadCacheSize(), 10);
  EXPECT_EQ(c.ServerAdminAddress(), "");
  EXPECT_EQ(c.ServerAdminPort(), 12006);
  EXPECT_EQ(c.ServerAdminThreadCacheSize(), 1);
  EXPECT_FALSE(c.ServerEncryptedOnly());
  EXPECT_EQ(c.ServerEncryptionPassword(), "brimwastoke");
  EXPECT_EQ(c.ServerConfigFileName(), "dbsrvr.scf");
  EXPECT_EQ(c.ServerConfigPassword(), "brimwastoke");
}

// Buffer settings below their minimum store the minimum, here and in the
// engine.
TEST_F(EngineComponent, BufferSettingsAreRaisedToTheirMinimum) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  // Pointers to the setter, the component's getter and the engine's getter let one loop check all
  // six settings on both sides.
  struct Case {
    void (TVORTAQEngine::*set)(std::int32_t);
    std::int32_t (TVORTAQEngine::*get)() const;
    std::int32_t (TDataEngine::*pushed)() const;
    std::int32_t minimum;
  };
  // Sizes and counts have minimums of their own: an index buffer may not be smaller than 32768,
  // while data and blob buffers may go down to 8192.
  const Case cases[] = {
      {&TVORTAQEngine::SetMaxTableDataBufferSize, &TVORTAQEngine::MaxTableDataBufferSize,
       &TDataEngine::MaxDataBufferSize, 8192},
      {&TVORTAQEngine::SetMaxTableDataBufferCount, &TVORTAQEngine::MaxTableDataBufferCount,
       &TDataEngine::MaxDataBufferCount, 16},
      {&TVORTAQEngine::SetMaxTableIndexBufferSize, &TVORTAQEngine::MaxTableIndexBufferSize,
       &TDataEngine::MaxIndexBufferSize, 32768},
      {&TVORTAQEngine::SetMaxTableIndexBufferCount, &TVORTAQEngine::MaxTableIndexBufferCount,
       &TDataEngine::MaxIndexBufferCount, 8},
      {&TVORTAQEngine::SetMaxTableBlobBufferSize, &TVORTAQEngine::MaxTableBlobBufferSize,
       &TDataEngine::MaxBlobBufferSize, 8192},
      {&TVORTAQEngine::SetMaxTableBlobBufferCount, &TVORTAQEngine::MaxTableBlobBufferCount,
       &TDataEngine::MaxBlobBufferCount, 32},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.minimum);
    // All four values lie below every minimum, the smallest of which is 8. Before each one the
    // setting is moved to the minimum plus 1000, so that reading the minimum afterwards proves it
    // was stored now and not left from the turn before.
    for (std::int32_t value : {k.minimum - 1, 0, -5, 5}) {
      (c.*k.set)(k.minimum + 1000);
      (c.*k.set)(value);
      EXPECT_EQ((c.*k.get)(), k.minimum);
      EXPECT_EQ((e.*k.pushed)(), k.minimum);
    }
    (c.*k.set)(k.minimum + 1);
    // One above the minimum is kept exactly, so the values are not rounded to a multiple: 8193
    // stays 8193.
    EXPECT_EQ((c.*k.get)(), k.minimum + 1);
    EXPECT_EQ((e.*k.pushed)(), k.minimum + 1);
  }
  // The same rule with plain numbers: 1000 becomes 32768, and a count of 5 becomes 32.
  c.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(c.MaxTableIndexBufferSize(), 32768);
  c.SetMaxTableBlobBufferCount(5);
  EXPECT_EQ(c.MaxTableBlobBufferCount(), 32);
}

// Unlike the buffer settings, these two do not correct a bad value: they drop it without an error
// and keep the previous one.
TEST_F(EngineComponent, ThresholdAndReadLockCountIgnoreValuesOutOfTheirRange) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  c.SetTableFilterIndexThreshhold(40);
  EXPECT_EQ(e.FilterIndexThreshhold(), 40);
  // 150 leaves the 40 in place instead of becoming 100, while 100 itself is accepted below, so the
  // upper bound belongs to the range.
  c.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(c.TableFilterIndexThreshhold(), 40);
  EXPECT_EQ(e.FilterIndexThreshhold(), 40);
  c.SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(c.TableFilterIndexThreshhold(), 100);

  // 0 is refused in the same silent way, and the engine keeps 100 as well.
  c.SetTableMaxReadLockCount(0);
  EXPECT_EQ(c.TableMaxReadLockCount(), 100);
  EXPECT_EQ(e.MaxReadLockCount(), 100);
  c.SetTableMaxReadLockCount(7);
  EXPECT_EQ(e.MaxReadLockCount(), 7);
}

// The engine is inactive throughout, and each setter's effect is read from the engine object right
// after it, with no start in between.
TEST_F(EngineComponent, PushedSettingsReachTheEngineObject) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  c.SetEngineType(etServer);
  EXPECT_TRUE(e.IsServer());
  c.SetEngineSignature("OUTRA_ASSI");
  EXPECT_EQ(e.Signature(), "OUTRA_ASSI");
  c.SetLargeFileSupport(true);
  EXPECT_TRUE(e.LargeFileSupport());
  c.SetCreateTempTablesInDatabase(true);
  // The engine object knows this setting under another name.
  EXPECT_TRUE(e.TempTablesInDataDirectory());
  // Six different numbers, so that a setter which pushes to the wrong one of the six engine values
  // is noticed.
  c.SetTableReadLockWaitTime(9);
  c.SetTableReadLockRetryCount(10);
  c.SetTableWriteLockWaitTime(11);
  c.SetTableWriteLockRetryCount(12);
  c.SetTableTransLockWaitTime(13);
  c.SetTableTransLockRetryCount(14);
  EXPECT_EQ(e.ReadLockWaitTime(), 9);
  EXPECT_EQ(e.ReadLockRetries(), 10);
  EXPECT_EQ(e.WriteLockWaitTime(), 11);
  EXPECT_EQ(e.WriteLockRetries(), 12);
  EXPECT_EQ(e.TransLockWaitTime(), 13);
  EXPECT_EQ(e.TransLockRetries(), 14);
  // Kept for the start, not pushed.
  c.SetLockFileName("outro.lck");
  // The component already holds "outro.lck", but the engine object takes the name when it is
  // activated, and until then reports its old one.
  EXPECT_EQ(e.LockFileName(), "vortaq.lck");
}

// An extension is brought to one form, with its leading dot, before it is compared, stored and
// pushed. An empty one is refused with an error and changes nothing.
TEST_F(EngineComponent, ExtensionsGetTheirDotAndRefuseEmptiness) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  c.SetTableDataExtension("dados");
  EXPECT_EQ(c.TableDataExtension(), ".dados");
  EXPECT_EQ(e.DataExtension(), ".dados");
  c.SetTableBlobTempExtension(".tmp");
  EXPECT_EQ(e.BlobTempExtension(), ".tmp");
  c.SetTableIndexUpgradeExtension("ãx");  // the engine holds its own code page
  EXPECT_EQ(c.TableIndexUpgradeExtension(), ".ãx");
  // The letter is one byte, E3, in the engine and two bytes in the component's text. The escape
  // ends before "x", which is not a hexadecimal digit.
  EXPECT_EQ(e.IndexUpgradeExtension(), ".\xE3x");

  EXPECT_EQ(ErrorOf([&] { c.SetTableDataExtension(""); }), "A file extension cannot be empty");
  // The error comes before the value is stored, so both sides still have the last good extension.
  EXPECT_EQ(c.TableDataExtension(), ".dados");
  EXPECT_EQ(e.DataExtension(), ".dados");

  // The same extension, with or without its dot, is no change: accepted
  // while the engine is active.
  c.SetActive(true);
  EXPECT_NO_THROW(c.SetTableDataExtension(".dados"));
  // "dados" becomes ".dados" before the comparison, so it counts as the present value and the
  // check for an inactive engine is not reached.
  EXPECT_NO_THROW(c.SetTableDataExtension("dados"));
  EXPECT_EQ(ErrorOf([&] { c.SetTableDataExtension(".dat"); }), kActive);
  EXPECT_EQ(c.TableDataExtension(), ".dados");
}

// Guarded settings refuse a change while the engine is active and keep
// their value; the same value is no change.
TEST_F(EngineComponent, GuardedSettingsChangeOnlyWhileInactive) {
  TVORTAQEngine& c = Engine();
  c.SetActive(true);
  // Each row has one call that repeats the present value, one that would change it, and a check
  // that the change did not get through.
  struct Case {
    std::string name;
    std::function<void()> same, change;
    std::function<bool()> unchanged;
  };
  // Two rows show the order of the checks. A read lock count of 0, silently dropped on an inactive
  // engine, raises here, so activity is checked before the range. And "dbsrvr" counts as a change
  // from "DBSRVR": the server name is compared with its case.
  const Case cases[] = {
      {"EngineType", [&] { c.SetEngineType(etClient); }, [&] { c.SetEngineType(etServer); },
       [&] { return c.EngineType() == etClient && !c.Handle()->IsServer(); }},
      {"EngineSignature", [&] { c.SetEngineSignature("VORTAQ_SIG"); },
       [&] { c.SetEngineSignature("X"); }, [&] { return c.Handle()->Signature() == "VORTAQ_SIG"; }},
      {"LargeFileSupport", [&] { c.SetLargeFileSupport(false); },
       [&] { c.SetLargeFileSupport(true); }, [&] { return !c.LargeFileSupport(); }},
      {"LockFileName", [&] { c.SetLockFileName("vortaq.lck"); },
       [&] { c.SetLockFileName("x.lck"); }, [&] { return c.LockFileName() == "vortaq.lck"; }},
      {"MaxTableDataBufferSize", [&] { c.SetMaxTableDataBufferSize(32768); },
       [&] { c.SetMaxTableDataBufferSize(9000); },
       [&] { return c.Handle()->MaxDataBufferSize() == 32768; }},
      {"MaxTableIndexBufferCount", [&] { c.SetMaxTableIndexBufferCount(8192); },
       [&] { c.SetMaxTableIndexBufferCount(100); },
       [&] { return c.MaxTableIndexBufferCount() == 8192; }},
      {"CreateTempTablesInDatabase", [&] { c.SetCreateTempTablesInDatabase(false); },
       [&] { c.SetCreateTempTablesInDatabase(true); },
       [&] { return !c.Handle()->TempTablesInDataDirectory(); }},
      {"TableFilterIndexThreshhold", [&] { c.SetTableFilterIndexThreshhold(1); },
       [&] { c.SetTableFilterIndexThreshhold(50); },
       [&] { return c.Handle()->FilterIndexThreshhold() == 1; }},
      {"TableWriteLockRetryCount", [&] { c.SetTableWriteLockRetryCount(32768); },
       [&] { c.SetTableWriteLockRetryCount(5); },
       [&] { return c.Handle()->WriteLockRetries() == 32768; }},
      {"TableMaxReadLockCount", [&] { c.SetTableMaxReadLockCount(100); },
       [&] { c.SetTableMaxReadLockCount(0); }, [&] { return c.TableMaxReadLockCount() == 100; }},
      {"ServerName", [&] { c.SetServerName("DBSRVR"); }, [&] { c.SetServerName("dbsrvr"); },
       [&] { return c.ServerName() == "DBSRVR"; }},
      {"ServerMainPort", [&] { c.SetServerMainPort(12005); }, [&] { c.SetServerMainPort(1); },
       [&] { return c.ServerMainPort() == 12005; }},
      {"ServerAdminThreadCacheSize", [&] { c.SetServerAdminThreadCacheSize(1); },
       [&] { c.SetServerAdminThreadCacheSize(2); },
       [&] { return c.ServerAdminThreadCacheSize() == 1; }},
      {"ServerEncryptedOnly", [&] { c.SetServerEncryptedOnly(false); },
       [&] { c.SetServerEncryptedOnly(true); }, [&] { return !c.ServerEncryptedOnly(); }},
      {"ServerConfigPassword", [&] { c.SetServerConfigPassword("brimwastoke"); },
       [&] { c.SetServerConfigPassword(""); },
       [&] { return c.ServerConfigPassword() == "brimwastoke"; }},
  };
  // The repeated value is tried first, while the setting is still at its default, and must pass.
  // The changing call must then raise and leave that default in place.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_NO_THROW(k.same());
    EXPECT_EQ(ErrorOf(k.change), kActive);
    EXPECT_TRUE(k.unchanged());
  }
  // FilterRecordCounts has no guard.
  c.SetFilterRecordCounts(false);
  EXPECT_FALSE(c.FilterRecordCounts());
  c.SetActive(false);
  // The port refused above is accepted once the engine is inactive: the refusal depends on the
  // state and not on the value.
  c.SetServerMainPort(1);
  EXPECT_EQ(c.ServerMainPort(), 1);
}

// A server object that remembers the settings the engine was started with.
struct Started {
  // Static because Make is passed as a plain function and has no object to keep its record in. It
  // outlives a single test, so each user clears it before starting the engine.
  static inline std::vector<TDataServerSettings> settings;
  // Stores a copy of the settings, which can then be examined after the start is over, and hands
  // ownership of the new server object to the caller.
  static std::unique_ptr<TDataServer> Make(TDataEngine&, const TDataServerSettings& s) {
    settings.push_back(s);
    return std::make_unique<TDataServer>();
  }
};

// Follows one full cycle of a server engine: settings, start, stop. The handlers check the state
// at the moment they run, and the list of events checks their order and number afterwards.
TEST_F(EngineComponent, ActivationStartsTheEngineWithTheSettingsInOrder) {
  TVORTAQEngine& c = Engine();
  std::vector<std::string> events;
  // Runs before the engine counts as active, so a handler still sees Active() as false and may
  // change guarded settings.
  c.OnStartup = [&](db::TObject* sender) {
    EXPECT_EQ(sender, &c);
    EXPECT_FALSE(c.Active());
    events.push_back("startup");
  };
  // Runs when the engine is no longer active, so the engine cannot be used from this handler as if
  // it were still running.
  c.OnShutdown = [&](db::TObject* sender) {
    EXPECT_EQ(sender, &c);
    EXPECT_FALSE(c.Active());
    events.push_back("shutdown");
  };
  // Without the server type no server object would be made and the factory would have nothing to
  // record.
  c.SetEngineType(etServer);
  c.SetLockFileName("trava.lck");
  c.SetServerName("SERVIDOR");
  c.SetServerDescription("Servidor da loja");
  c.SetServerMainAddress("10.0.0.1");
  c.SetServerMainPort(2001);
  c.SetServerMainThreadCacheSize(3);
  c.SetServerAdminAddress("10.0.0.2");
  c.SetServerAdminPort(2002);
  c.SetServerAdminThreadCacheSize(4);
  c.SetServerEncryptedOnly(true);
  c.SetServerEncryptionPassword("senha1");
  c.SetServerConfigFileName("config.scf");
  c.SetServerConfigPassword("senha2");
  Started::settings.clear();
  // The factory has to be in place before the activation, since the server object is made during
  // the start. It is shared by the whole process, so it is taken away right after; otherwise later
  // tests would get this recording server.
  SetDataServerFactory(&Started::Make);
  c.SetActive(true);
  SetDataServerFactory(nullptr);
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(c.Handle()->LockFileName(), "trava.lck");
  // Exactly one server object was made. The assertion is fatal because the next line takes the
  // first element.
  ASSERT_EQ(Started::settings.size(), 1u);
  const TDataServerSettings& s = Started::settings[0];
  // Every text and number differs from the others of its kind, so a main and an administration
  // setting that changed places would fail here.
  EXPECT_EQ(s.ServerName, "SERVIDOR");
  EXPECT_EQ(s.ServerDescription, "Servidor da loja");
  EXPECT_EQ(s.ServerMainAddress, "10.0.0.1");
  EXPECT_EQ(s.ServerMainPort, 2001);
  EXPECT_EQ(s.ServerMainThreadCacheSize, 3);
  EXPECT_EQ(s.ServerAdminAddress, "10.0.0.2");
  EXPECT_EQ(s.ServerAdminPort, 2002);
  EXPECT_EQ(s.ServerAdminThreadCacheSize, 4);
  EXPECT_TRUE(s.ServerEncryptedOnly);
  EXPECT_EQ(s.ServerEncryptionPassword, "senha1");
  EXPECT_EQ(s.ServerConfigFileName, "config.scf");
  EXPECT_EQ(s.ServerConfigPassword, "senha2");
  EXPECT_NE(c.Handle()->Server(), nullptr);

  c.SetActive(true);  // already active: nothing happens
  c.SetActive(false);
  EXPECT_FALSE(c.Active());
  // Stopping also lets go of the server object, and the next start makes a new one.
  EXPECT_EQ(c.Handle()->Server(), nullptr);
  // One event of each kind: the second SetActive(true) above did not run OnStartup again.
  EXPECT_EQ(events, (std::vector<std::string>{"startup", "shutdown"}));
}

// Long texts reach the engine cut to 255 characters, in its code page.
TEST_F(EngineComponent, StartTextsAreCutTo255EngineCharacters) {
  TVORTAQEngine& c = Engine();
  c.SetEngineType(etServer);
  c.SetLockFileName(std::string(300, 'l'));
  // "Descrição " has 10 characters but takes 12 bytes in the component's text. The engine receives
  // those 10 and 245 letters "d", 255 in all. Cutting at 255 bytes before the conversion would
  // leave 243 letters, so the text must be converted first and cut afterwards.
  c.SetServerDescription("Descrição " + std::string(300, 'd'));
  Started::settings.clear();
  SetDataServerFactory(&Started::Make);
  c.SetActive(true);
  SetDataServerFactory(nullptr);
  EXPECT_EQ(c.Handle()->LockFileName(), std::string(255, 'l'));
  ASSERT_EQ(Started::settings.size(), 1u);
  EXPECT_EQ(Started::settings[0].ServerDescription,
            "Descri\xE7\xE3o " + std::string(255 - 10, 'd'));
}

// OnStartup has already run when the start fails, and no matching OnShutdown can be counted on to
// undo what its handler did. The engine stays inactive, so its settings can be corrected and the
// start tried again.
TEST_F(EngineComponent, AFailedStartLeavesTheEngineInactiveAfterOnStartup) {
  TVORTAQEngine& c = Engine();
  int startups = 0;
  c.OnStartup = [&](db::TObject*) { ++startups; };
  // A function without a result type can be added; it is the start that refuses it, with an error
  // that names the function.
  c.Functions()->CreateFunction(db::ftUnknown, "SemTipo");
  EXPECT_EQ(ErrorOf([&] { c.SetActive(true); }), "No function result type for function 'SemTipo'");
  EXPECT_EQ(startups, 1);
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(ErrorOf([&] { c.CheckActive(); }),
            "Cannot perform this operation when the engine is not active");
  EXPECT_NO_THROW(c.CheckInactive());
}

TEST_F(EngineComponent, DeactivationClosesEverySessionAndResetsTheEngine) {
  TVORTAQEngine& c = Engine();
  auto* other = new TVORTAQSession(nullptr);
  other->SetSessionName("Outra");
  // Activating a session starts the engine when it is not running, which is why no SetActive on
  // the engine is needed here.
  other->SetActive(true);
  EXPECT_TRUE(c.Active());
  GetDefaultSession()->SetActive(true);
  EXPECT_EQ(c.Handle()->DataSessionCount(), 2u);
  // Closes the sessions without freeing them: "other" remains a valid object and is activated
  // again below. The engine's own data sessions are gone, and the engine is no longer initialized.
  c.SetActive(false);
  EXPECT_FALSE(other->Active());
  EXPECT_FALSE(GetDefaultSession()->Active());
  EXPECT_EQ(c.Handle()->DataSessionCount(), 0u);
  EXPECT_FALSE(c.Handle()->Initialized());
  // A start again initializes the engine with the current settings.
  c.SetLockFileName("depois.lck");
  // The restart comes from the session again, and the lock file name set in between is the one the
  // engine takes.
  other->SetActive(true);
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(c.Handle()->LockFileName(), "depois.lck");
}

TEST_F(EngineComponent, SessionsAreFoundByNameIgnoringCase) {
  TVORTAQEngine& c = Engine();
  TVORTAQSession* defaultSession = GetDefaultSession();
  // An empty name stands for the default session.
  EXPECT_EQ(c.FindSession(""), defaultSession);
  EXPECT_EQ(c.FindSession("default"), defaultSession);
  auto* loja = new TVORTAQSession(nullptr);
  loja->SetSessionName("Sessão");
  // Letters with accents are folded for case as well, so "SESSÃO" finds "Sessão".
  EXPECT_EQ(c.FindSession("SESSÃO"), loja);
  EXPECT_EQ(c.FindSession("Sessao"), nullptr);  // accents count
  EXPECT_EQ(c.GetSession("sessão"), loja);
  // GetSession raises for an unknown name, where FindSession returns null and leaves the decision
  // to the caller.
  EXPECT_EQ(ErrorOf([&] { c.GetSession("Nenhuma"); }), "Session name 'Nenhuma' is not valid");
  EXPECT_EQ(c.SessionCount(), 2);
  EXPECT_TRUE(defaultSession->Default());
  EXPECT_FALSE(loja->Default());

  db::TStringList names;
  names.Add("antiga");
  int changes = 0;
  // Emptying the list and adding two names must reach a listener as one change, so a control bound
  // to the list is not refreshed for each name.
  names.OnChange = [&](db::TObject*) { ++changes; };
  c.GetSessionNames(names);
  EXPECT_EQ(names.Text(), "Default\r\nSessão\r\n");
  EXPECT_EQ(changes, 1);

  // A session takes itself off the engine's list when it is deleted, so the list holds no pointer
  // to it afterwards.
  delete loja;
  EXPECT_EQ(c.SessionCount(), 1);
  EXPECT_EQ(c.FindSession("Sessão"), nullptr);
}

TEST_F(EngineComponent, OpenSessionFindsOrMakesAnActiveSession) {
  TVORTAQEngine& c = Engine();
  // The default session exists but is closed. Finding it by name, whatever the case, also opens
  // it, and that starts the engine.
  TVORTAQSession* found = c.OpenSession("DEFAULT");
  EXPECT_EQ(found, GetDefaultSession());
  EXPECT_TRUE(found->Active());
  EXPECT_TRUE(c.Active());
  // No session has this name, so one is made, named and opened. Asking again as "nova" returns the
  // same one instead of making a third.
  TVORTAQSession* made = c.OpenSession("Nova");
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(made->SessionName(), "Nova");
  EXPECT_TRUE(made->Active());
  EXPECT_EQ(c.SessionCount(), 2);
  EXPECT_EQ(c.OpenSession("nova"), made);
}

TEST_F(EngineComponent, SessionNumbersAreTheLowestFree) {
  TVORTAQEngine& c = Engine();
  EXPECT_EQ(c.AllocSessionNumber(), 0);
  EXPECT_EQ(c.AllocSessionNumber(), 1);
  EXPECT_EQ(c.AllocSessionNumber(), 2);
  c.FreeSessionNumber(1);
  // A negative number is ignored: the next two calls give 1, the gap just freed, and then 3, since
  // 0 and 2 are still taken.
  c.FreeSessionNumber(-1);
  EXPECT_EQ(c.AllocSessionNumber(), 1);
  EXPECT_EQ(c.AllocSessionNumber(), 3);
}

// Freeing every session re-enters the session lock as each session leaves
// the list on the same thread.
TEST_F(EngineComponent, FreeAllSessionsEmptiesTheListUnderItsLock) {
  TVORTAQEngine& c = Engine();
  db::TComponent owner(nullptr);
  for (int i = 0; i < 5; ++i) {
    // Mixes the cases: sessions 0, 2 and 4 have an owner and stay closed, 1 and 3 have none and
    // are open. With the default session that makes 6.
    auto* s = new TVORTAQSession(i % 2 == 0 ? &owner : nullptr);
    s->SetSessionName("S" + std::to_string(i));
    s->SetActive(i % 2 == 1);
  }
  EXPECT_EQ(c.SessionCount(), 6);
  c.FreeAllSessions();
  EXPECT_EQ(c.SessionCount(), 0);
  // The owned sessions have also left their owner, so it will not free them a second time when it
  // is destroyed at the end of the test.
  EXPECT_EQ(owner.ComponentCount(), 0);
  // The default session is freed with the others, and nothing takes its place: an empty name now
  // finds null.
  EXPECT_EQ(GetDefaultSession(), nullptr);
  EXPECT_EQ(c.FindSession(""), nullptr);
  EXPECT_EQ(c.Handle()->DataSessionCount(), 0u);
}

}  // namespace vortaq_engine_test
}  // namespace
}  // namespace vortaq::components
