/*
 * Keeps the administration sessions, so that a client whose connection broke can take its session
 * back by handle, process and thread. Connect creates an entry, Login gives it a user, Disconnect
 * detaches a logged-in session but keeps it, and Reconnect attaches a new connection to it. FLock
 * guards the whole list.
 */
#include "server/sessions/admin_session.h"

#include <algorithm>

#include "server/sessions/server_session.h"

namespace vortaq {

// Takes no lock: callers already hold FLock, and the pointer is good only until the entry is
// erased.
TAdminSession* TAdminSessionList::Find(std::uint32_t Handle) {
  for (auto& s : FSessions) {
    if (s->Handle == Handle) return s.get();
  }
  return nullptr;
}

std::uint32_t TAdminSessionList::Connect(const void* Connection, std::function<void()> CloseConnection,
                                         const std::string& Process, std::int32_t Thread) {
  std::lock_guard<std::mutex> guard(FLock);
  std::uint32_t handle = NewRandomHandle();
  while (Find(handle) != nullptr) handle = NewRandomHandle();
  auto session = std::make_unique<TAdminSession>();
  session->Handle = handle;
  session->UserProcess = Process;
  session->UserThread = Thread;
  session->Connection = Connection;
  session->CloseConnection = std::move(CloseConnection);
  FSessions.push_back(std::move(session));
  return handle;
}

TAdminSessionList::TTakeOver TAdminSessionList::Reconnect(const void* Connection,
                                                          std::function<void()> CloseConnection,
                                                          std::uint32_t Handle, const std::string& Process,
                                                          std::int32_t Thread, std::string& UserName,
                                                          std::uint64_t& UserStamp) {
  std::lock_guard<std::mutex> guard(FLock);
  TAdminSession* s = Find(Handle);
  if (s == nullptr) return TTakeOver::NotFound;
  // Both comparisons are always made and joined with & instead of &&, so the time taken does not
  // tell which one failed. A mismatch, a missing handle and a session without a login all answer
  // NotFound.
  const bool sameProcess = SameSecretText(s->UserProcess, Process);
  const bool sameThread = (static_cast<std::uint32_t>(s->UserThread) ^ static_cast<std::uint32_t>(Thread)) == 0;
  if (!(sameProcess & sameThread) || s->UserName.empty()) return TTakeOver::NotFound;
  if (s->Connection != nullptr) {
    // The session stays with its old connection, which is asked to close. Reconnect can succeed
    // only after Disconnect has cleared Connection. CloseConnection runs under FLock, so it must
    // not call back into this list on the same thread.
    if (s->Connection != Connection && s->CloseConnection) s->CloseConnection();
    return TTakeOver::Busy;
  }
  s->Connection = Connection;
  s->CloseConnection = std::move(CloseConnection);
  UserName = s->UserName;
  UserStamp = s->UserStamp;
  return TTakeOver::Done;
}

void TAdminSessionList::Login(std::uint32_t Handle, const std::string& UserName, std::uint64_t UserStamp) {
  std::lock_guard<std::mutex> guard(FLock);
  if (TAdminSession* s = Find(Handle)) {
    s->UserName = UserName;
    s->UserStamp = UserStamp;
  }
}

void TAdminSessionList::Remove(std::uint32_t Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  std::erase_if(FSessions, [Handle](const auto& s) { return s->Handle == Handle; });
}

void TAdminSessionList::Disconnect(std::uint32_t Handle, const void* Connection) {
  std::lock_guard<std::mutex> guard(FLock);
  TAdminSession* s = Find(Handle);
  // A late disconnect from an earlier connection must not detach the one that has since taken the
  // session over.
  if (s == nullptr || s->Connection != Connection) return;
  // Reconnect refuses sessions without a user, so keeping this one would serve nobody.
  if (s->UserName.empty()) {
    std::erase_if(FSessions, [Handle](const auto& p) { return p->Handle == Handle; });
    return;
  }
  s->Connection = nullptr;
  s->CloseConnection = nullptr;
}

std::size_t TAdminSessionList::Count() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSessions.size();
}

}  // namespace vortaq
