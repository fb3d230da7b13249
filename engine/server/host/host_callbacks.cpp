/*
 * Ties the engine's host hooks to one THostCallbacks object. Register hands the engine captureless
 * lambdas together with this object's address as client data, and each lambda gets the object back
 * through Self before it touches the log, the record store, the event runner or the counters. A
 * session receives a number at connect, and the engine's user data carries it to login and logout,
 * where it decides how the session's end is counted. The object must stay alive until Unregister
 * has run, because the engine holds its bare address.
 */
#include "server/host/host_callbacks.h"

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/engine/data_server.h"
#include "core/sessions/data_session.h"

namespace vortaq {

namespace {

// "The procedure '%s' does not exist on the database server at '%s'": to
// a caller, a procedure no handler runs does not exist.
constexpr std::uint16_t kNoHandledProcedure = 11300;

}  // namespace

void THostCallbacks::Register(TDataEngine& Engine) {
  const auto data = reinterpret_cast<TClientData>(this);
  Engine.SetServerLogEventCallback(data, [](TClientData D, const TDataLogRecord& Record) {
    THostCallbacks& self = Self(D);
    self.FLog.Write(Record);
    self.FRecords.Add(Record);
    return true;
  });
  Engine.SetServerLogCountCallback(data, [](TClientData D, std::int32_t& Count) {
    Count = Self(D).FRecords.Count();
    return true;
  });
  Engine.SetServerLogRecordCallback(data,
                                    [](TClientData D, std::int32_t Number, TDataLogRecord& Record) {
                                      Record = Self(D).FRecords.Get(Number);
                                      return true;
                                    });
  Engine.SetServerScheduledEventCallback(
      data, [](TClientData D, std::string& EventName, bool& Completed) {
        THostCallbacks& self = Self(D);
        std::string detail;
        // Only Completed counts as success. A failed, timed-out, cancelled, missing or unstarted
        // command reports false here and leaves its reason in the log, while the callback itself
        // still returns true.
        Completed = self.FEvents.Run(EventName, detail) == TEventCommand::TOutcome::Completed;
        if (!Completed)
          self.FLog.Line(THostLogLevel::Warning, "Scheduled event " + EventName + ": " + detail);
        return true;
      });
  Engine.SetServerConnectCallback(data, [](TClientData D, bool, std::string&, void*& UserData) {
    THostCallbacks& self = Self(D);
    ++self.FCounters.Connects;
    // The pointer is a plain number, not an address. Counting up before use makes the first
    // session 1, so null stays free to mean "no number" in the login and logout callbacks.
    UserData = reinterpret_cast<void*>(++self.FNextSession);
    return true;
  });
  Engine.SetServerReconnectCallback(data, [](TClientData D, bool, std::string&, void*) {
    ++Self(D).FCounters.Reconnects;
    return true;
  });
  Engine.SetServerLoginCallback(data, [](TClientData D, std::string&, void* UserData) {
    THostCallbacks& self = Self(D);
    ++self.FCounters.Logins;
    std::lock_guard<std::mutex> guard(self.FLoggedInLock);
    if (UserData != nullptr) self.FLoggedIn.insert(UserData);
    return true;
  });
  Engine.SetServerLogoutCallback(data, [](TClientData D, void*& UserData) {
    THostCallbacks& self = Self(D);
    bool loggedIn = false;
    {
      std::lock_guard<std::mutex> guard(self.FLoggedInLock);
      // Erasing tests and removes in one step under the lock, so a session counts as logged out at
      // most once per login. If session 7 was refused at login, erase returns 0 and its end goes
      // to EndedWithoutLogin.
      loggedIn = UserData != nullptr && self.FLoggedIn.erase(UserData) != 0;
    }
    ++(loggedIn ? self.FCounters.Logouts : self.FCounters.EndedWithoutLogin);
    return true;
  });
  Engine.SetServerDisconnectCallback(data, [](TClientData D, void*, std::string&) {
    ++Self(D).FCounters.Disconnects;
    return true;
  });
  Engine.SetServerProcedureCallback(
      data, [](TClientData D, TDataSession* Session, std::string& Name,
               TServerProcedureParams& Params) {
        THostCallbacks& self = Self(D);
        if (self.FProcedures) {
          self.FProcedures(Name, Params);
          return true;
        }
        TDataEngine& engine = Session->Engine();
        TErrorNames names;
        names.ProcedureName = Name;
        // The server may be null, in which case RemoteName keeps its initial value.
        if (const TDataServer* server = engine.Server()) names.RemoteName = server->ServerName();
        engine.RaiseError(kNoHandledProcedure, names);
      });
}

void THostCallbacks::Unregister(TDataEngine& Engine) {
  // Each callback set in Register needs its reset here, or the engine would keep calling into an
  // object that is gone.
  Engine.SetServerLogEventCallback(0, nullptr);
  Engine.SetServerLogCountCallback(0, nullptr);
  Engine.SetServerLogRecordCallback(0, nullptr);
  Engine.SetServerScheduledEventCallback(0, nullptr);
  Engine.SetServerConnectCallback(0, nullptr);
  Engine.SetServerReconnectCallback(0, nullptr);
  Engine.SetServerLoginCallback(0, nullptr);
  Engine.SetServerLogoutCallback(0, nullptr);
  Engine.SetServerDisconnectCallback(0, nullptr);
  Engine.SetServerProcedureCallback(0, nullptr);
}

std::string THostCallbacks::CountersText() const {
  // Each counter is loaded separately, so while sessions are active the figures need not belong to
  // one moment.
  return "Connections: " + std::to_string(FCounters.Connects.load()) + " connects, " +
         std::to_string(FCounters.Reconnects.load()) + " reconnects, " +
         std::to_string(FCounters.Logins.load()) + " logins, " +
         std::to_string(FCounters.Logouts.load()) + " logouts, " +
         std::to_string(FCounters.EndedWithoutLogin.load()) + " ended without a login, " +
         std::to_string(FCounters.Disconnects.load()) + " disconnects";
}

}  // namespace vortaq
