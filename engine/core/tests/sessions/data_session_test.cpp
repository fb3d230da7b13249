/*
 * Tests TDataSession's settings, password list, callback hooks, directory list and behaviour as a
 * remote session. One fixture offers a ready session on an engine that was not initialized; the
 * other initializes the engine and lets each test make its own sessions. Passwords and directories
 * are compared by pointer, because reuse of the same object is part of what is promised. The
 * remote tests here run with no client factory registered, so an operation that needs the server
 * must raise the lost-connection error.
 */
#include "core/sessions/data_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_password.h"
#include "library/digest/blowfish.h"
#include "library/os/process.h"
#include "library/text/path_routines.h"
#include "support/raised.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace data_session_test {

using testing::ErrorOf;
using testing::TempFolder;

// The digest serves as key and as data, so the cipher is set up first and the digest is enciphered
// in place afterwards. The result is what GetPasswordForDigest is asked with.
TMD5Digest CheckValue(std::string_view Password) {
  TMD5Digest digest = MD5DigestOfString(Password);
  TBlowfishContext context;
  BlowfishInit(context, &digest, sizeof digest);
  BlowfishEncryptBuffer(context, &digest, sizeof digest);
  return digest;
}

class DataSession : public ::testing::Test {
 protected:
  TDataEngine engine_;
  TDataSession session_{engine_};
};

TEST_F(DataSession, LockSettingsStartAtTheirDefaults) {
  EXPECT_EQ(session_.LockRetries(), 15);
  EXPECT_EQ(session_.LockWait(), 100);
  EXPECT_FALSE(session_.IsRemote());
  EXPECT_FALSE(session_.ForceBufferFlush());
  EXPECT_FALSE(session_.StrictChangeDetection());
}

// Adding a known text again keeps the existing object, so pointers handed out earlier still match.
// An empty text is not taken into the list, and "Segredo" and "segredo" are two passwords.
TEST_F(DataSession, APasswordIsKnownOnceAndLetterCaseCounts) {
  session_.AddPassword("segredo");
  TDataPassword* first = session_.GetDataPassword("segredo");
  ASSERT_NE(first, nullptr);
  session_.AddPassword("segredo");
  session_.AddPassword("");
  EXPECT_EQ(session_.GetDataPassword("segredo"), first);
  EXPECT_FALSE(session_.CheckForPassword(""));
  EXPECT_FALSE(session_.CheckForPassword("Segredo"));
  session_.AddPassword("Segredo");
  EXPECT_NE(session_.GetDataPassword("Segredo"), first);
  // The lookup goes by check value, which tells the two spellings apart without the text itself.
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("segredo")), first);
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("Segredo")),
            session_.GetDataPassword("Segredo"));
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("outro")), nullptr);
}

TEST_F(DataSession, ADeletedPasswordIsKeptAndTakenBackWithItsKeyData) {
  session_.AddPassword("segredo");
  session_.AddPassword("outro");
  TDataPassword* first = session_.GetDataPassword("segredo");
  // The key data's address is kept so that re-adding can be told from building a new cipher.
  void* key = first->Data();
  session_.DeletePassword("segredo");
  EXPECT_FALSE(session_.CheckForPassword("segredo"));
  EXPECT_TRUE(session_.CheckForPassword("outro"));
  session_.AddPassword("segredo");
  // The same object with the same key data comes back, so a deletion must not free either of them.
  EXPECT_EQ(session_.GetDataPassword("segredo"), first);
  EXPECT_EQ(session_.GetDataPassword("segredo")->Data(), key);
  session_.DeleteAllPasswords();
  EXPECT_FALSE(session_.CheckForPassword("segredo"));
  EXPECT_FALSE(session_.CheckForPassword("outro"));
  session_.AddPassword("outro");
  EXPECT_TRUE(session_.CheckForPassword("outro"));
}

// Answers yes exactly when the client value is not zero, so one function gives both answers and
// also shows that the registered value reaches the hook.
bool Answer(TClientData ClientData) {
  return ClientData != 0;
}

TEST_F(DataSession, AskingForAPasswordCallsTheHook) {
  // With no hook set the answer is no.
  EXPECT_FALSE(session_.AskForPassword());
  session_.SetPasswordCallback(1, Answer);
  EXPECT_TRUE(session_.AskForPassword());
  session_.SetPasswordCallback(0, Answer);
  EXPECT_FALSE(session_.AskForPassword());
}

// Each test makes its session as a local, so the session is gone before the fixture's engine is
// destroyed.
class DataSessionTest : public ::testing::Test {
 protected:
  // gtest calls this before each test body, so the sessions made there find an initialized engine.
  void SetUp() override { engine_.Initialize("vortaq.lck"); }

  TDataEngine engine_;
};

TEST_F(DataSessionTest, NewSessionHasTheDefaults) {
  TDataSession session(engine_);
  EXPECT_EQ(session.Progress(), 20);
  // Follows from the default of 20 steps: 100 / 20 = 5.
  EXPECT_EQ(session.ProgressPercent(), 5);
  EXPECT_EQ(session.LockRetries(), 15);
  EXPECT_EQ(session.LockWait(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_FALSE(session.IsRemote());
  EXPECT_FALSE(session.IsEncrypted());
  EXPECT_EQ(session.EncryptPassword(), "brimwastoke");
  EXPECT_EQ(session.Compression(), 0);
  EXPECT_EQ(session.TimeOut(), 300);
  EXPECT_FALSE(session.InsideEngine());
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.SessionLastAutoInc(), 0);
  EXPECT_EQ(session.PrivateDirectory(), OSGetTempPath());
  EXPECT_FALSE(session.HasOpenDirectories());
  EXPECT_EQ(session.PasswordCount(), 0u);
}

TEST_F(DataSessionTest, ProgressPercentIsHundredDividedBySteps) {
  TDataSession session(engine_);
  // The division drops the remainder, so 3 steps give 33 and anything above 100 gives 0. Zero
  // steps give 100 instead of a division by zero.
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 100}, {1, 100}, {3, 33},   {20, 5},
                                                           {100, 1}, {101, 0}, {65535, 0}};
  for (const auto& [steps, percent] : cases) {
    session.SetProgress(steps);
    EXPECT_EQ(session.ProgressPercent(), percent) << steps;
  }
}

TEST_F(DataSessionTest, PrivateDirectoryIsTrimmedAndEndsInABackslash) {
  TDataSession session(engine_);
  // The outer blanks go and a backslash is added; the next path already ends in one and must not
  // get a second.
  session.SetPrivateDirectory("  \\dados\\temp  ");
  EXPECT_EQ(session.PrivateDirectory(), "\\dados\\temp\\");
  session.SetPrivateDirectory("\\dados\\outra\\");
  EXPECT_EQ(session.PrivateDirectory(), "\\dados\\outra\\");
  // Empty: the current folder from then on.
  session.SetPrivateDirectory("");
  EXPECT_EQ(session.PrivateDirectory(), AddTrailingBackslash(OSGetCurrentDirectory()));
}

TEST_F(DataSessionTest, InsideEngineSavesAndRestoresThePasswordHook) {
  TDataSession session(engine_);
  // The lambda captures nothing, so the unary plus used below turns it into a plain function
  // pointer that can be compared with the stored callback.
  auto hook = [](TClientData) { return true; };
  session.SetPasswordCallback(7, hook);

  // Setting the mark copies the current password hook aside.
  session.SetInsideEngine(true);
  EXPECT_TRUE(session.InsideEngine());
  EXPECT_EQ(session.SavedPasswordHook().Callback, +hook);
  EXPECT_EQ(session.SavedPasswordHook().ClientData, 7);
  // What the engine sets meanwhile is replaced when the mark is cleared.
  session.SetPasswordCallback(9, nullptr);
  session.SetInsideEngine(false);
  // Clearing the mark brings back the saved pair, callback and client value together, and empties
  // the saved slot.
  EXPECT_EQ(session.PasswordHook().Callback, +hook);
  EXPECT_EQ(session.PasswordHook().ClientData, 7);
  EXPECT_FALSE(session.SavedPasswordHook().Assigned());
}

// Both conditions are needed: the engine must be marked as a server and the session must not be
// inside the engine.
TEST_F(DataSessionTest, IsServerOnlyOnAServerEngineAndOutsideTheEngine) {
  TDataSession session(engine_);
  EXPECT_FALSE(session.IsServer());
  engine_.SetIsServer(true);
  EXPECT_TRUE(session.IsServer());
  session.SetInsideEngine(true);
  EXPECT_FALSE(session.IsServer());
  engine_.SetIsServer(false);
}

// --- Passwords ---------------------------------------------------------------------

TEST_F(DataSessionTest, ADeletedPasswordIsKeptAndComesBackWithTheSameCipher) {
  TDataSession session(engine_);
  session.AddPassword("Segredo");
  TDataPassword* before = session.GetDataPassword("Segredo");
  void* cipher = before->Data();
  // An open table holds a copy that shares the cipher.
  TDataPassword tableCopy(&session);
  // Copy takes over the key data pointer, so the copy depends on that data staying valid after the
  // session drops the password.
  tableCopy.Copy(*before);

  session.DeletePassword("Segredo");
  EXPECT_FALSE(session.CheckForPassword("Segredo"));
  EXPECT_EQ(session.DeletedPasswordCount(), 1u);
  // Builds the check value with the copy's own key data: the digest enciphered in place, as
  // CheckValue does it. A match shows that the key still works after the deletion.
  TMD5Digest stored = tableCopy.Digest();
  engine_.Encrypt(tableCopy.Data(), &stored, sizeof stored);
  EXPECT_TRUE(tableCopy.CompareDigest(stored));

  session.AddPassword("Segredo");
  // The password moves back from the deleted list to the live one, which is why the deleted count
  // falls to 0.
  EXPECT_EQ(session.GetDataPassword("Segredo"), before);
  EXPECT_EQ(session.GetDataPassword("Segredo")->Data(), cipher);
  EXPECT_EQ(session.DeletedPasswordCount(), 0u);
}

TEST_F(DataSessionTest, DeleteAllPasswordsKeepsThemAll) {
  TDataSession session(engine_);
  for (const char* text : {"um", "dois", "tres"}) session.AddPassword(text);
  // Deleting an unknown text must not add an entry: the deleted count below is 3, not 4.
  session.DeletePassword("nenhum");
  session.DeleteAllPasswords();
  EXPECT_EQ(session.PasswordCount(), 0u);
  EXPECT_EQ(session.DeletedPasswordCount(), 3u);
  session.AddPassword("dois");
  // Re-adding takes the entry out of the deleted list instead of making a new one: 3 deleted
  // become 1 live and 2 deleted.
  EXPECT_EQ(session.PasswordCount(), 1u);
  EXPECT_EQ(session.DeletedPasswordCount(), 2u);
}

// CheckCallbacks replaces the client value of the assigned hooks and leaves their functions alone.
// The timeout hook keeps its value, and so does a hook that has no function.
TEST_F(DataSessionTest, CheckCallbacksMovesEverySetHookButTheTimeOut) {
  TDataSession session(engine_);
  session.SetGetPathCallback(1, [](TClientData, std::string&, std::string&) { return true; });
  session.SetCheckRightsCallback(1,
                                 [](TClientData, TDataDirectory*, std::uint8_t) { return true; });
  session.SetLoginCallback(1, [](TClientData, std::string&, std::string&) { return true; });
  session.SetTimeoutCallback(1, [](TClientData, bool&) { return true; });
  session.SetProcedureProgressCallback(
      1, [](TClientData, std::string&, std::uint16_t, bool&) { return true; });
  session.SetPasswordCallback(1, [](TClientData) { return false; });
  // Not set: stays 5.
  session.SetGetRightsCallback(5, nullptr);

  session.CheckCallbacks(42);
  EXPECT_EQ(session.GetPathHook().ClientData, 42);
  EXPECT_EQ(session.CheckRightsHook().ClientData, 42);
  EXPECT_EQ(session.LoginHook().ClientData, 42);
  EXPECT_EQ(session.ProcedureProgressHook().ClientData, 42);
  EXPECT_EQ(session.PasswordHook().ClientData, 42);
  EXPECT_EQ(session.TimeoutHook().ClientData, 1);
  EXPECT_EQ(session.GetRightsHook().ClientData, 5);

  // Inside the engine the saved password hook takes the new value.
  session.SetInsideEngine(true);
  // While the mark is set, the saved password hook is the one to update, because it overwrites the
  // live one when the mark is cleared. The live hook stays at 42 until then.
  session.CheckCallbacks(43);
  EXPECT_EQ(session.SavedPasswordHook().ClientData, 43);
  EXPECT_EQ(session.PasswordHook().ClientData, 42);
  session.SetInsideEngine(false);
  // The updated value survives the restore; had only the live hook been changed, 42 would come
  // back here.
  EXPECT_EQ(session.PasswordHook().ClientData, 43);
}

TEST_F(DataSessionTest, CheckCallbacksReachesTheDirectories) {
  TDataSession session(engine_);
  TDataDirectory* directory = session.OpenDataDirectory("Memory", "", false, false, false);
  // A lambda without captures cannot reach a local variable, so the value it saw goes into a
  // static one.
  static TClientData seen = 0;
  directory->SetLogCallback(3, [](TClientData data, const std::string&) {
    seen = data;
    return true;
  });
  // The log hook was set with 3; the session passes the new value on to its open directories.
  session.CheckCallbacks(9);
  directory->DoLog("x");
  EXPECT_EQ(seen, 9);
}

TEST_F(DataSessionTest, DoHooksCallTheirHookOrNothing) {
  TDataSession session(engine_);
  std::string name = "Loja";
  std::string path;
  std::uint32_t rights = 0;
  std::string status = "x";
  bool abort = false;
  // With no hooks set, the calls leave their in and out arguments as they were and raise nothing.
  session.DoGetPath(name, path);
  session.DoGetRights(name, rights);
  session.DoCheckRights(nullptr, drRead);
  session.DoProcedureProgress(status, 50, abort);
  EXPECT_EQ(path, "");
  EXPECT_EQ(rights, 0u);
  EXPECT_FALSE(abort);

  session.SetGetPathCallback(0, [](TClientData, std::string& n, std::string& p) {
    p = "\\dados\\" + n + "\\";
    return true;
  });
  session.SetGetRightsCallback(0, [](TClientData, std::string&, std::uint32_t& r) {
    // Rights are a bit mask with one bit per right number. The 0x201 expected below is bits 0 and
    // 9, those of drRead and drBackup.
    r = (1u << drRead) | (1u << drBackup);
    return true;
  });
  session.SetCheckRightsCallback(0, [](TClientData, TDataDirectory*, std::uint8_t right) {
    // A hook refuses a right by raising an error, which must pass through DoCheckRights to the
    // caller.
    if (right == drDrop) RaiseError(VORTAQ_REMOTENOTAUTH);
    return true;
  });
  session.SetProcedureProgressCallback(
      0, [](TClientData, std::string& s, std::uint16_t percent, bool& a) {
        // Appending to the text shows that the hook receives the caller's string by reference: "x"
        // becomes "x50".
        s += std::to_string(percent);
        a = true;
        return true;
      });
  session.DoGetPath(name, path);
  session.DoGetRights(name, rights);
  session.DoProcedureProgress(status, 50, abort);
  EXPECT_EQ(path, "\\dados\\Loja\\");
  EXPECT_EQ(rights, 0x201u);
  EXPECT_EQ(status, "x50");
  EXPECT_TRUE(abort);
  // ErrorOf gives 0 when nothing was raised.
  EXPECT_EQ(ErrorOf([&] { session.DoCheckRights(nullptr, drRead); }), 0);
  EXPECT_EQ(ErrorOf([&] { session.DoCheckRights(nullptr, drDrop); }), VORTAQ_REMOTENOTAUTH);
}

// --- Directories -------------------------------------------------------------------

TEST_F(DataSessionTest, MemoryWithAnEmptyPathIsOneCountedDirectory) {
  TDataSession session(engine_);
  TDataDirectory* first = session.OpenDataDirectory("Memory", "", false, false, false);
  // The name is matched without regard to letter case. The true passed here for keeping tables
  // open has no effect, because the first opening already decided it.
  TDataDirectory* second = session.OpenDataDirectory("MEMORY", "", true, false, true);
  ASSERT_EQ(first, second);
  EXPECT_TRUE(first->InMemory());
  EXPECT_EQ(first->Directory(), "");
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_FALSE(first->KeepTablesOpen());

  // Each open is matched by one close: the count goes from 2 to 1 and the directory stays.
  session.CloseDataDirectory(first, false);
  EXPECT_EQ(session.DataDirectoryCount(), 1u);
  EXPECT_EQ(first->UseCount(), 1);
  // The last close frees the directory, so the pointer must not be used after this line.
  session.CloseDataDirectory(first, false);
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
}

TEST_F(DataSessionTest, OneFolderUnderTwoNamesIsOneDirectoryUnlessNamesCount) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Engine();
  TDataSession session(engine_);
  TDataDirectory* a = session.OpenDataDirectory("Loja", path, false, false, false);
  // The path is trimmed before it is compared, and with the last argument false a different name
  // does not matter.
  TDataDirectory* b = session.OpenDataDirectory("Outra", "  " + path + "  ", false, false, false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(a->Directory(), AddTrailingBackslash(path));

  // With the last argument true the name must match as well, so the same folder gets a second
  // directory object.
  TDataDirectory* c = session.OpenDataDirectory("Outra", path, true, false, true);
  EXPECT_NE(c, a);
  EXPECT_TRUE(c->KeepTablesOpen());
  // Names are compared trimmed and without letter case, so this finds the first directory even
  // though names count.
  TDataDirectory* d = session.OpenDataDirectory(" LOJA ", path, false, false, true);
  EXPECT_EQ(d, a);
  EXPECT_EQ(session.DataDirectoryCount(), 2u);
}

TEST_F(DataSessionTest, AnEmptyPathIsTheCurrentFolder) {
  // The directory makes its lock file there: work in a folder of our own.
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // The current folder belongs to the whole process, so it is kept and put back for the tests that
  // follow.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.System());
  {
    // The inner block ends the session, and with it the directories, before the current folder is
    // changed back.
    TDataSession session(engine_);
    TDataDirectory* directory = session.OpenDataDirectory("Loja", "  ", false, false, false);
    EXPECT_EQ(directory->Directory(), AddTrailingBackslash(OSGetCurrentDirectory()));
    EXPECT_FALSE(directory->InMemory());
    // "Memory" with a path is a folder like any other.
    TDataDirectory* named = session.OpenDataDirectory("Memory", "  ", false, false, true);
    // The last argument true makes the name count; otherwise this call would have returned the
    // directory opened before it.
    EXPECT_NE(named, directory);
    EXPECT_EQ(named->Directory(), directory->Directory());
  }
  std::filesystem::current_path(previous);
}

// A session closes only directories from its own list. Another session's directory and a null
// pointer are ignored without an error, and the use counts stay at 1.
TEST_F(DataSessionTest, ClosingAForeignOrUnusedDirectoryDoesNothing) {
  TDataSession session(engine_);
  TDataSession other(engine_);
  TDataDirectory* mine = session.OpenDataDirectory("Memory", "", false, false, false);
  TDataDirectory* theirs = other.OpenDataDirectory("Memory", "", false, false, false);
  session.CloseDataDirectory(theirs, false);
  session.CloseDataDirectory(nullptr, false);
  EXPECT_EQ(other.DataDirectoryCount(), 1u);
  EXPECT_EQ(theirs->UseCount(), 1);
  EXPECT_EQ(mine->UseCount(), 1);
}

// --- Remote sessions without a registered client ------------------------------------

TEST_F(DataSessionTest, RemoteOperationsFailAsALostConnectionAndChangeNothing) {
  TDataSession session(engine_);
  // Nothing has registered a client factory here, so there is no connection to send a request
  // through.
  session.SetIsRemote(true);
  EXPECT_EQ(ErrorOf([&] { session.AddPassword("x"); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(ErrorOf([&] { session.DeletePassword("x"); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(ErrorOf([&] { session.DeleteAllPasswords(); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(ErrorOf([&] { session.SetSessionParams(); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(ErrorOf([&] { session.OpenDataDirectory("Loja", "", false, false, false); }),
            VORTAQ_REMOTECOMMLOST);
  // The failed open must not leave a half-made entry in the list.
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
  // Not logged in: a changed setting sends nothing; an old server keeps
  // no in-memory tables.
  EXPECT_EQ(ErrorOf([&] { session.SetLockWait(250); }), 0);
  // The new value is kept locally even though there was no server to tell.
  EXPECT_EQ(session.LockWait(), 250);
  EXPECT_EQ(ErrorOf([&] { session.RemoveAllRemoteMemoryTables(); }), 0);
}

TEST_F(DataSessionTest, ARemoteDirectoryOpenedByTheServerIsBookkeepingOnly) {
  TDataSession session(engine_);
  session.SetIsRemote(true);
  // The fourth argument marks a directory the server has already opened. No request is sent, so
  // this succeeds without a client, unlike the open in the test above.
  TDataDirectory* result = session.OpenDataDirectory("Resultado", "", true, true, false);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Directory(), "");
  // A directory of this kind has no folder path and no lock object, so code that handles remote
  // directories must allow for null here.
  EXPECT_EQ(result->Locks(), nullptr);
  EXPECT_TRUE(result->KeepTablesOpen());
  // The name is matched trimmed and without letter case, as for local directories.
  EXPECT_EQ(session.OpenDataDirectory(" resultado ", "", false, true, false), result);
  EXPECT_EQ(result->UseCount(), 2);
  // Closing with the server's part failing still frees the directory.
  session.CloseDataDirectory(result, true);
  // Two opens need two closes; only this second one brings the count to zero.
  session.CloseDataDirectory(result, false);
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
}

}  // namespace data_session_test
}  // namespace
}  // namespace vortaq
