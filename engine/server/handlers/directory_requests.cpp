// The requests on the databases a session opened: listing, opening and
// closing, transactions, backup and restore.
#include <cstring>
#include <optional>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/text/locale_compare.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

// Each request is unpacked from the exchange, carried out on a directory of the session's data
// session, and answered through the same exchange. A handle sent by the client is turned into an
// open directory before any work on it starts. The reply is begun only once the work has
// succeeded, so an error raised on the way leaves before a reply is started. Backup and restore
// also pass through a rights check, a limit on where their file may lie, and a scope that ties
// progress and log callbacks to the running request.
constexpr std::int64_t kVersionRestrictedTransactions = 40600;
// An older client sends no keep-open flag, so the flag is read only from this version on and is
// otherwise false.
constexpr std::int64_t kVersionKeepTablesOpen = 41700;

// Backup and restore report their progress and log lines to the client
// as they go, when it asked.

bool RelaySteppedProgress(TClientData ClientData, const std::string& StepText, std::uint16_t PercentDone) {
  // The client data must be the address of a TConnectionExchange, as TRelayScope registers it; the
  // cast has no check of its own.
  auto& exchange = *reinterpret_cast<TConnectionExchange*>(ClientData);
  exchange.SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_STEPPEDPROGRESS);
    W.PackText(StepText);
    W.PackWord(PercentDone);
  });
  return true;
}

bool RelayLog(TClientData ClientData, const std::string& LogMessage) {
  auto& exchange = *reinterpret_cast<TConnectionExchange*>(ClientData);
  exchange.SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_LOG);
    W.PackText(LogMessage);
  });
  return true;
}

// Registers the relays asked for and clears them again, however the
// operation ends.
class TRelayScope {
 public:
  // Both callbacks are set in either case, with null for the one not wanted, so a relay left from
  // before cannot stay active.
  TRelayScope(TDataDirectory& Directory, TConnectionExchange& X, bool Progress, bool Log)
      : FDirectory(Directory) {
    const auto data = reinterpret_cast<TClientData>(&X);
    FDirectory.SetSteppedProgressCallback(data, Progress ? &RelaySteppedProgress : nullptr);
    FDirectory.SetLogCallback(data, Log ? &RelayLog : nullptr);
  }
  // The directory stays open between requests while the exchange belongs to this one, so the
  // pointer to it must not stay registered. The destructor also runs when the operation throws.
  ~TRelayScope() {
    FDirectory.SetSteppedProgressCallback(0, nullptr);
    FDirectory.SetLogCallback(0, nullptr);
  }
  // A copy's destructor would clear the callbacks while the first scope still needs them.
  TRelayScope(const TRelayScope&) = delete;
  TRelayScope& operator=(const TRelayScope&) = delete;

 private:
  TDataDirectory& FDirectory;
};

// Cuts the name at either slash and looks for a step that is exactly two dots. In "a\..\b" the
// second step spans positions 2 to 4 and matches, while "a..b" is one step of four characters and
// passes.
bool IsParentStep(const std::string& Name) {
  std::size_t start = 0;
  while (start <= Name.size()) {
    std::size_t end = Name.find_first_of("\\/", start);
    // The last step has no separator after it; ending it at the size puts start past the size,
    // which ends the loop.
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

TDataDirectory& TServerThread::UnpackDirectory(TConnectionExchange& X) {
  const auto handle = static_cast<std::uint32_t>(X.Request().UnpackInt32());
  TDataDirectory* directory = FSession->FindDirectory(handle);
  // The dereference below relies on RaiseError not returning. A handle the session does not know
  // ends the request here.
  if (directory == nullptr) FServer.Engine().RaiseError(VORTAQ_REMOTEINVREQUEST);
  return *directory;
}

std::vector<std::string> TServerThread::UnpackNames(TConnectionExchange& X) {
  TMessageReader& r = X.Request();
  const std::int32_t count = r.UnpackInt32();
  // Each name is an item of at least 4 bytes.
  if (count < 0 || count > r.RemainingSize() / 4) FServer.Engine().RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) names.push_back(r.UnpackText());
  return names;
}

// An administrator's name is used as it stands. Anyone else's must be relative and is placed under
// the database's own folder, or under the server's temporary directory for an in-memory database,
// which has no folder to use.
std::string TServerThread::ConfinedFileName(TDataDirectory& Directory, const std::string& Name) {
  if (IsAdministrator()) return Name;
  // An empty name is refused along with absolute ones, since it would leave just the folder. A
  // colon anywhere is refused too, which covers drive forms such as "C:x".
  const bool absolute = Name.empty() || Name[0] == '\\' || Name[0] == '/' || Name.find(':') != std::string::npos;
  if (absolute || IsParentStep(Name)) {
    TErrorNames names;
    names.RemoteName = FServer.Name();
    names.UserName = FSession->UserName;
    names.DatabaseName = Directory.Name();
    FServer.Engine().RaiseError(VORTAQ_REMOTENOTAUTH, names);
  }
  std::string folder = Directory.InMemory() ? FServer.Configuration().GetServer().TemporaryDirectory
                                            : Directory.Directory();
  // A separator is added only where the folder lacks one, so "D:\data" and "D:\data\" give the
  // same path.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + Name;
}

// Returns false for a code it does not handle, and true once a reply is complete; failures leave
// as exceptions. Items must be unpacked in the order the client packed them, including those that
// go unused.
bool TServerThread::HandleDirectoryRequest(TConnectionExchange& X, std::uint16_t Code) {
  TMessageReader& r = X.Request();
  TDataSession& session = FSession->DataSession();
  switch (Code) {
    case REQUEST_GETTABLENAMES: {
      TDataDirectory& directory = UnpackDirectory(X);
      std::vector<std::string> names;
      directory.ListTableNames(names, false);
      X.BeginPack(0);
      X.Reply().PackInt32(static_cast<std::int32_t>(names.size()));
      for (const std::string& name : names) X.Reply().PackText(name);
      break;
    }
    case REQUEST_OPENDATADIR: {
      const std::string name = r.UnpackText();
      // Reading the flag from an older client would take an item that was never sent.
      const bool keepOpen = FClientVersion >= kVersionKeepTablesOpen ? r.UnpackBoolean() : false;
      const bool memory = AnsiSameText(name, "Memory");
      const std::string path = DatabasePath(name);
      TDataDirectory* directory = session.OpenDataDirectory(name, path, keepOpen, true, !memory);
      // The directory is already open here, so a failure while setting rights, making the handle
      // or packing the reply must close it again. Otherwise it would stay open without the client
      // having a handle to close it by.
      try {
        directory->SetServerRights(FServer.DatabaseRights(FSession->UserName, name));
        const std::uint32_t handle = FSession->DirectoryHandle(directory);
        X.BeginPack(0);
        X.Reply().PackInt32(static_cast<std::int32_t>(handle));
        X.Reply().PackBoolean(directory->ReadOnly());
      } catch (...) {
        session.CloseDataDirectory(directory, true);
        FSession->ForgetClosedDirectories();
        throw;
      }
      break;
    }
    case REQUEST_CLOSEDATADIR: {
      TDataDirectory& directory = UnpackDirectory(X);
      session.CloseDataDirectory(&directory, true);
      // Runs after the close, so that the session's handles no longer lead to the closed
      // directory; the reference above must not be used from here on.
      FSession->ForgetClosedDirectories();
      X.BeginPack(0);
      break;
    }
    case REQUEST_STARTTRANS: {
      TDataDirectory& directory = UnpackDirectory(X);
      std::vector<std::string> tables;
      if (FClientVersion >= kVersionRestrictedTransactions) tables = UnpackNames(X);
      // An empty list, whether sent or left out by an older client, becomes null, so
      // StartTransaction never receives an empty list.
      directory.StartTransaction(false, tables.empty() ? nullptr : &tables);
      X.BeginPack(0);
      break;
    }
    case REQUEST_COMMITTRANS: {
      TDataDirectory& directory = UnpackDirectory(X);
      // The value is dropped but must still be read, because the flush flag follows it.
      r.UnpackBoolean();  // release locks: they are always released
      const bool forceFlush = r.UnpackBoolean();
      // A client commits only what it believes open: a transaction the
      // server no longer has (rolled back while the client was away) must
      // not be reported as committed.
      if (!directory.InTransaction() && !directory.ReadOnly()) {
        TErrorNames names;
        names.DatabaseName = directory.Name();
        names.Message = "the transaction on the database '" + directory.Name() + "' was rolled back";
        FServer.Engine().RaiseError(VORTAQ_REMOTEWORKLOST, names);
      }
      directory.CommitTransaction(forceFlush, true, false);
      X.BeginPack(0);
      break;
    }
    case REQUEST_ROLLBACKTRANS: {
      TDataDirectory& directory = UnpackDirectory(X);
      directory.RollbackTransaction(false);
      X.BeginPack(0);
      break;
    }
    case REQUEST_BACKUP: {
      TDataDirectory& directory = UnpackDirectory(X);
      CheckRight(directory, drBackup);
      const std::string file = r.UnpackText();
      const std::string description = r.UnpackText();
      const std::uint8_t compression = r.UnpackByte();
      const std::vector<std::string> tables = UnpackNames(X);
      // Each item goes into a local first, because C++ does not fix the order in which call
      // arguments are evaluated and the reader depends on order.
      const bool progress = r.UnpackBoolean();
      const bool log = r.UnpackBoolean();
      const std::string target = ConfinedFileName(directory, file);
      bool done = false;
      {
        // The inner block ends the relays before the reply is begun, so no callback message can
        // fall into a reply being packed on the same exchange.
        TRelayScope relay(directory, X, progress, log);
        done = directory.Backup(target, description, compression, tables, progress, log);
      }
      X.BeginPack(0);
      X.Reply().PackBoolean(done);
      break;
    }
    case REQUEST_BACKUPINFO: {
      TDataDirectory& directory = UnpackDirectory(X);
      // Looking into a backup asks for the restore right, not the backup right.
      CheckRight(directory, drRestore);
      const std::string source = ConfinedFileName(directory, r.UnpackText());
      std::string description;
      double when = 0;
      std::vector<std::string> tables;
      const bool done = directory.BackupInfo(source, description, when, tables);
      X.BeginPack(0);
      // The other items follow even when this is false, so the client can read the same layout
      // either way.
      X.Reply().PackBoolean(done);
      X.Reply().PackText(description);
      X.Reply().PackDouble(when);
      X.Reply().PackInt32(static_cast<std::int32_t>(tables.size()));
      for (const std::string& table : tables) X.Reply().PackText(table);
      break;
    }
    case REQUEST_RESTORE: {
      TDataDirectory& directory = UnpackDirectory(X);
      CheckRight(directory, drRestore);
      const std::string file = r.UnpackText();
      const std::vector<std::string> tables = UnpackNames(X);
      const bool progress = r.UnpackBoolean();
      const bool log = r.UnpackBoolean();
      // The file name is settled after all items are read and before any relay is set, so a
      // refused name ends the request before the restore starts.
      const std::string source = ConfinedFileName(directory, file);
      bool done = false;
      {
        TRelayScope relay(directory, X, progress, log);
        done = directory.Restore(source, tables, progress, log);
      }
      X.BeginPack(0);
      X.Reply().PackBoolean(done);
      break;
    }
    case REQUEST_TABLEEXISTS: {
      TDataDirectory& directory = UnpackDirectory(X);
      const std::string table = r.UnpackText();
      const bool exists = directory.DataTableExists(table, false, false);
      X.BeginPack(0);
      X.Reply().PackBoolean(exists);
      break;
    }
    default:
      // Nothing has been unpacked or packed at this point, so the request is still whole for the
      // caller.
      return false;
  }
  // Every handled case breaks to here after BeginPack, so the reply is closed in one place.
  X.EndPack();
  return true;
}

}  // namespace vortaq
