// The engine's administration operations of a database server: forwarders
// to the server object, doing nothing on an engine that is not a server.
#include "core/engine/data_engine.h"

#include <cstring>

namespace vortaq {

namespace {

// Null has two causes: the engine is not set up as a server, or it is one whose server object does
// not exist, as after Initialize ran with no factory registered or after Reset. Callers test the
// pointer, so both cases end the same way.
TDataServer* ServerOf(const TDataEngine& Engine) { return Engine.IsServer() ? Engine.Server() : nullptr; }

}  // namespace

void TDataEngine::StartMainServer() {
  if (TDataServer* s = ServerOf(*this)) s->StartMainServer();
}

void TDataEngine::StopMainServer() {
  if (TDataServer* s = ServerOf(*this)) s->StopMainServer();
}

void TDataEngine::StartAdminServer() {
  if (TDataServer* s = ServerOf(*this)) s->StartAdminServer();
}

void TDataEngine::StopAdminServer() {
  if (TDataServer* s = ServerOf(*this)) s->StopAdminServer();
}

// The 0 returned without a server is a plain fallback value, not a time. A caller that must tell
// the two apart has to ask the engine whether it hosts a server.
double TDataEngine::GetServerUTCDateTime() const {
  const TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetUTCDateTime() : 0;
}

std::int64_t TDataEngine::GetServerUpTime() const {
  const TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetUpTime() : 0;
}

double TDataEngine::GetServerMemoryUsage() const {
  const TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetMemoryUsage() : 0;
}

std::int32_t TDataEngine::GetServerSessionCount() const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetServerSessionCount() : 0;
}

std::int32_t TDataEngine::GetServerConnectedSessionCount() const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetServerConnectedSessionCount() : 0;
}

// False covers both a missing server and a refusal by the server. Without a server Info is left as
// the caller passed it.
bool TDataEngine::GetServerSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info) const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr && s->GetServerSessionInfo(SessionNum, Info);
}

bool TDataEngine::DisconnectServerSession(std::int32_t SessionID) const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr && s->DisconnectServerSession(SessionID);
}

bool TDataEngine::RemoveServerSession(std::int32_t SessionID) const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr && s->RemoveServerSession(SessionID);
}

std::int32_t TDataEngine::GetServerLogCount() const {
  TDataServer* s = ServerOf(*this);
  return s != nullptr ? s->GetServerLogCount() : 0;
}

// Record must point to at least 416 writable bytes. They are cleared before the server is looked
// up, so without a server the caller reads zeros and not old memory.
void TDataEngine::GetServerLogRecord(std::int32_t Number, void* Record) const {
  // The size of the server's log record.
  std::memset(Record, 0, 416);
  if (TDataServer* s = ServerOf(*this)) s->GetServerLogRecord(Number, Record);
}

}  // namespace vortaq
