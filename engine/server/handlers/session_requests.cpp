// The requests on the session itself, on its user and on the server's
// name and clock.
#include <cstring>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/client_process.h"
#include "core/sessions/data_session.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "server/handlers/server_thread.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

// The count goes first, so an empty list is sent as the number 0 alone and the reader knows how
// many texts follow.
void PackNames(TMessageWriter& W, const std::vector<std::string>& Names) {
  W.PackInt32(static_cast<std::int32_t>(Names.size()));
  for (const std::string& name : Names) W.PackText(name);
}

// A computer name as clients send it: no wildcards, separators or
// control characters, so it cannot widen the match.
bool PlainComputerName(const std::string& Name) {
  if (Name.empty()) return false;
  for (const char c : Name) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would be
    // refused as a control character. A zero byte is caught by the first test, before strchr could
    // match it with the end of its own list.
    if (static_cast<unsigned char>(c) < 32 || std::strchr("*?\\/:<>|\"", c) != nullptr) return false;
  }
  return true;
}

// The in-memory folder of a process of that computer: the process text's
// computer field equals the name; texts without the two fields never match.
bool ProcessOfComputer(const std::string& Process, const std::string& Computer) {
  // The names are compared only after a successful split, so a text without both fields is not
  // compared as an empty computer name.
  std::string computer, processID;
  return SplitProcessText(Process, computer, processID) && AnsiSameText(computer, Computer);
}

// Deletes the in-memory tables of every process of Computer that this
// server knows: only folders named exactly by such a process.
void DeleteMemoryTables(TDataEngine& Engine, const std::vector<std::string>& Processes,
                        const std::string& Computer) {
  // Data, index and BLOB files each have a plain, a temporary, an upgrade and a backup extension,
  // which makes twelve masks for each matching process. A kind of file left out of this list would
  // stay in memory.
  const std::string extensions[] = {
      Engine.DataExtension(),        Engine.IndexExtension(),        Engine.BlobExtension(),
      Engine.DataTempExtension(),    Engine.IndexTempExtension(),    Engine.BlobTempExtension(),
      Engine.DataUpgradeExtension(), Engine.IndexUpgradeExtension(), Engine.BlobUpgradeExtension(),
      Engine.DataBackupExtension(),  Engine.IndexBackupExtension(),  Engine.BlobBackupExtension()};
  for (const std::string& process : Processes) {
    if (!ProcessOfComputer(process, Computer)) continue;
    for (const std::string& extension : extensions) {
      std::vector<std::string> names;
      // The names are used relative to the process's folder, so the folder is put in front again
      // for the deletion. The listing is complete before the first file goes.
      Engine.GetFileNames(true, process + "\\*" + extension, true, names);
      // A file still open stays.
      for (const std::string& name : names) Engine.DeleteFile(process + "\\" + name, true);
    }
  }
}

}  // namespace

// Returns true once the code belongs to this method, even if the request failed, because the
// failure has then been answered as an error reply. False means that nothing was read or packed.
// Each case reads its values, does its work and begins the reply; a new case must call BeginPack
// before its break, as the shared EndPack follows.
bool TServerThread::HandleSessionRequest(TConnectionExchange& X, std::uint16_t Code) {
  TMessageReader& r = X.Request();
  TDataSession& session = FSession->DataSession();
  TConfiguration& config = FServer.Configuration();
  // The name the session holds, not one from the request; the cases below compare against it or
  // pass it on.
  const std::string& user = FSession->UserName;
  try {
    switch (Code) {
      case REQUEST_SESSIONPARAMS: {
        // The order of these reads is the layout of the message. All six values are read before
        // the first setter runs, so an exception while reading leaves the session's settings as
        // they were.
        const bool flush = r.UnpackBoolean();
        const bool strict = r.UnpackBoolean();
        const std::uint8_t retries = r.UnpackByte();
        const std::uint16_t wait = r.UnpackWord();
        const std::uint8_t protocol = r.UnpackByte();
        const std::uint16_t progress = r.UnpackWord();
        session.SetForceBufferFlush(flush);
        session.SetStrictChangeDetection(strict);
        session.SetLockRetries(retries);
        session.SetLockWait(wait);
        session.SetLockProtocol(protocol);
        session.SetProgress(progress);
        X.BeginPack(0);
        break;
      }
      case REQUEST_ADDPASSWORD:
      case REQUEST_DELPASSWORD: {
        const std::string password = r.UnpackText();
        if (Code == REQUEST_ADDPASSWORD) {
          session.AddPassword(password);
        } else {
          session.DeletePassword(password);
        }
        X.BeginPack(0);
        break;
      }
      case REQUEST_DELALLMEMTABLES: {
        const std::string computer = r.UnpackText();
        // The error leaves the switch for the catch below, so a refused name deletes nothing.
        if (!PlainComputerName(computer)) FServer.Engine().RaiseError(VORTAQ_REMOTEINVREQUEST);
        // The client supplies only the computer name; the folders come from the server's own list
        // of processes.
        DeleteMemoryTables(FServer.Engine(), FServer.SessionProcesses(), computer);
        X.BeginPack(0);
        break;
      }
      case REQUEST_DELALLPASSWORDS:
        session.DeleteAllPasswords();
        X.BeginPack(0);
        break;
      case REQUEST_MODIFYUSERPASSWORD: {
        const std::string name = r.UnpackText();
        const std::string password = r.UnpackText();
        // Users can change only their own password: for another name the configuration is not even
        // called. Both failures raise the same error, with the name as the client sent it.
        if (!AnsiSameText(name, user) || !config.ModifyUserPassword(user, password)) {
          TErrorNames names;
          names.UserName = name;
          FServer.Engine().RaiseError(VORTAQ_REMOTENOUSER, names);
        }
        // This session gave the new password: it stays; the user's other
        // sessions end at their next request.
        FSession->UserStamp = config.UserStamp(user);
        X.BeginPack(0);
        break;
      }
      case REQUEST_GETDBNAMES:
        X.BeginPack(0);
        PackNames(X.Reply(), config.GetDatabaseList(user, true));
        break;
      case REQUEST_GETPROCNAMES:
        X.BeginPack(0);
        PackNames(X.Reply(), config.GetProcedureList(user, true));
        break;
      case REQUEST_GETDBUSER: {
        const std::string database = r.UnpackText();
        const std::string name = r.UnpackText();
        TErrorNames names;
        names.DatabaseName = database;
        names.UserName = name;
        // This test comes before the database lookup, so a question about another user gets the
        // same error whether or not the database exists. After it, an unknown database and a user
        // without an entry there are told apart by their codes.
        if (!AnsiSameText(name, user)) FServer.Engine().RaiseError(VORTAQ_REMOTENODBUSER, names);
        std::string description, path;
        if (!config.GetDatabase(database, description, path)) FServer.Engine().RaiseError(VORTAQ_REMOTENODB, names);
        std::uint32_t rights = 0;
        if (!config.GetDatabaseUser(database, user, rights)) FServer.Engine().RaiseError(VORTAQ_REMOTENODBUSER, names);
        X.BeginPack(0);
        // The cast keeps the bits of the rights; a set top bit merely travels as a negative
        // number.
        X.Reply().PackInt32(static_cast<std::int32_t>(rights));
        break;
      }
      case REQUEST_GETSERVERNAME:
        X.BeginPack(0);
        X.Reply().PackText(FServer.Name());
        break;
      case REQUEST_GETSERVERDESC:
        X.BeginPack(0);
        X.Reply().PackText(FServer.Description());
        break;
      case REQUEST_GETDATETIME:
        X.BeginPack(0);
        X.Reply().PackDouble(OSGetLocalDateTime());
        break;
      case REQUEST_GETUTCDATETIME:
        X.BeginPack(0);
        X.Reply().PackDouble(OSGetUTCDateTime());
        break;
      default:
        return false;
    }
    X.EndPack();
  } catch (const std::exception& e) {
    // Errors raised in any case end here and become the reply, so the caller still gets true.
    X.SendException(e);
  }
  return true;
}

}  // namespace vortaq
