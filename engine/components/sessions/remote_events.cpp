// The session component's remote hooks: the engine session's connection
// callbacks turned into the component's remote events, and the session's
// identity on the server.
#include <cstring>

#include "components/sessions/vortaq_session.h"
#include "core/sessions/data_session.h"
#include "db/datasets/application.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

// Turns the callback's client data back into the component. The value must be the TVORTAQSession
// pointer registered by the install methods below, and that object must live as long as the hooks
// are set.
TVORTAQSession& SessionOf(TClientData ClientData) {
  return *reinterpret_cast<TVORTAQSession*>(ClientData);
}

// Asks for the login in a fixed order: the component's event, then the application's dialog, and
// with neither the login is refused.
bool LoginHook(TClientData ClientData, std::string& UserName, std::string& Password) {
  TVORTAQSession& self = SessionOf(ClientData);
  std::string user = db::FromEngineText(UserName);
  std::string password = db::FromEngineText(Password);
  bool Continue = true;
  if (self.OnRemoteLogin) {
    self.OnRemoteLogin(&self, user, password, Continue);
  } else if (db::Application().RemoteLoginDialog) {
    Continue = db::Application().RemoteLoginDialog(user, password);
  } else {
    Continue = false;
  }
  // The cut to 255 comes after the conversion, so it counts units of engine text: a 300-unit name
  // keeps its first 255. Both values are written back even when the login is refused.
  UserName = db::ToEngineText(user).substr(0, 255);
  Password = db::ToEngineText(password).substr(0, 255);
  return Continue;
}

// The answer travels in StayConnected, not in the result; without a handler the value preset by
// the engine stands.
bool TimeoutHook(TClientData ClientData, bool& StayConnected) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteTimeout) self.OnRemoteTimeout(&self, StayConnected);
  return true;
}

// Progress is only reported: the handler has no way to stop the transfer, and the hook returns
// true in either case.
bool SendHook(TClientData ClientData, std::int32_t NumBytes, std::uint16_t PercentDone) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteSendProgress) self.OnRemoteSendProgress(&self, NumBytes, PercentDone);
  return true;
}

bool ReceiveHook(TClientData ClientData, std::int32_t NumBytes, std::uint16_t PercentDone) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteReceiveProgress) self.OnRemoteReceiveProgress(&self, NumBytes, PercentDone);
  return true;
}

bool TraceHook(TClientData ClientData, const TDataTraceRecord& TraceRecord) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteTrace) {
    // The engine's record has this layout (types/trace_record.h).
    TTraceRecord record;
    // Copies as many bytes as the component's record has, so both record types must keep the same
    // size and member order. The handler gets this copy, not the engine's record.
    std::memcpy(static_cast<void*>(&record), &TraceRecord, sizeof(record));
    self.OnRemoteTrace(&self, record);
  }
  return true;
}

// Continue and StopAsking are passed by reference, so the handler's choices go straight back to
// the engine.
bool ReconnectHook(TClientData ClientData, bool& Continue, bool& StopAsking) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteReconnect) self.OnRemoteReconnect(&self, Continue, StopAsking);
  return true;
}

// The handler receives a converted copy of Status, so the engine's text is not changed; Abort is
// the only value that can come back.
bool ProcedureProgressHook(TClientData ClientData, std::string& Status, std::uint16_t PercentDone,
                           bool& Abort) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteProcedureProgress)
    self.OnRemoteProcedureProgress(&self, db::FromEngineText(Status), PercentDone, Abort);
  return true;
}

// The component's event takes precedence, and the application-wide handler is called only when no
// event is assigned.
bool ConnectWaitHook(TClientData ClientData, std::uint32_t WaitedMs, bool Done) {
  TVORTAQSession& self = SessionOf(ClientData);
  if (self.OnRemoteConnectWait) {
    self.OnRemoteConnectWait(&self, WaitedMs, Done);
  } else if (db::Application().RemoteConnectWait) {
    db::Application().RemoteConnectWait(&self, WaitedMs, Done);
  }
  return true;
}

}  // namespace

// Kept apart from InstallRemoteHooks, which does not set this callback; a session that should
// report connection waits needs both calls.
void TVORTAQSession::InstallConnectWaitHook(TDataSession* Session) {
  Session->SetConnectWaitCallback(reinterpret_cast<TClientData>(this), &ConnectWaitHook);
}

// Registers this component as client data for seven callbacks. They hold a bare pointer, so
// RemoveRemoteHooks has to run before the component goes away if the engine session lives on.
void TVORTAQSession::InstallRemoteHooks(TDataSession* Session) {
  const auto data = reinterpret_cast<TClientData>(this);
  Session->SetSendCallback(data, &SendHook);
  Session->SetReceiveCallback(data, &ReceiveHook);
  Session->SetTraceCallback(data, &TraceHook);
  Session->SetTimeoutCallback(data, &TimeoutHook);
  Session->SetReconnectCallback(data, &ReconnectHook);
  Session->SetLoginCallback(data, &LoginHook);
  Session->SetProcedureProgressCallback(data, &ProcedureProgressHook);
}

void TVORTAQSession::RemoveLoginHook(TDataSession* Session) { Session->SetLoginCallback(0, nullptr); }

// Clears the seven callbacks from InstallRemoteHooks and also the connect-wait callback, so one
// call undoes both install methods.
void TVORTAQSession::RemoveRemoteHooks(TDataSession* Session) {
  Session->SetSendCallback(0, nullptr);
  Session->SetReceiveCallback(0, nullptr);
  Session->SetTraceCallback(0, nullptr);
  Session->SetTimeoutCallback(0, nullptr);
  Session->SetReconnectCallback(0, nullptr);
  Session->SetLoginCallback(0, nullptr);
  Session->SetProcedureProgressCallback(0, nullptr);
  Session->SetConnectWaitCallback(0, nullptr);
}

// --- Identity ------------------------------------------------------------------------

std::string TVORTAQSession::CurrentRemoteUser() const {
  if (FHandle == nullptr) return {};
  // The client is asked for only on a remote session and may still be null; both cases give an
  // empty name.
  const TRemoteClient* client = FHandle->IsRemote() ? FHandle->RemoteClient() : nullptr;
  return client != nullptr ? db::FromEngineText(client->UserName()) : std::string();
}

std::string TVORTAQSession::CurrentServerUser() const {
  // The server-side user is known only to a session running inside the engine; elsewhere the
  // result is empty.
  if (FHandle == nullptr || !FHandle->InsideEngine()) return {};
  return db::FromEngineText(FHandle->ServerUserName());
}

std::string TVORTAQSession::CurrentServerUserAddress() const {
  if (FHandle == nullptr || !FHandle->InsideEngine()) return {};
  return db::FromEngineText(FHandle->ServerUserAddress());
}

// Returns 0 when there is no session, no remote connection or no client, so 0 means that no
// identifier is available.
std::int32_t TVORTAQSession::CurrentRemoteID() const {
  if (FHandle == nullptr || !FHandle->IsRemote()) return 0;
  const TRemoteClient* client = FHandle->RemoteClient();
  return client != nullptr ? client->RemoteID() : 0;
}

}  // namespace vortaq::components
