// TAdminSession and TAdminSessionList: the sessions of the administration
// port. An administration session holds no engine session: only who is
// connected (the user once logged in) and the client's reconnect
// credentials.
//
// The list keeps its sessions under its own lock; every field of a session
// is read and written under it. Rules:
//  1. A session is attached to at most one connection (Connection); a
//     logged-in session whose connection ends stays, detached, until its
//     client reconnects or logs out; one without a user is freed.
//  2. A reconnect takes a session back only when the handle, the client's
//     process text (ignoring case) and thread id match; a session still
//     attached elsewhere has that connection shut down, and the caller
//     tries again once it has let go.
//  3. Handles are random, as the data port's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vortaq {

struct TAdminSession {
  std::uint32_t Handle = 0;
  std::string UserName;
  // The configuration's stamp of the user when it logged in (or last gave
  // itself a new password): a reconnect carries it to the new connection.
  std::uint64_t UserStamp = 0;
  std::string UserProcess;
  std::int32_t UserThread = 0;
  // The connection using the session (null: detached), and how to end it
  // from another thread.
  const void* Connection = nullptr;
  std::function<void()> CloseConnection;
};

class TAdminSessionList {
 public:
  // A new session attached to Connection; its handle.
  std::uint32_t Connect(const void* Connection, std::function<void()> CloseConnection,
                        const std::string& Process, std::int32_t Thread);
  enum class TTakeOver { Done, NotFound, Busy };
  // Done: the session is attached to Connection; UserName is its user,
  // UserStamp the stamp it logged in with.
  TTakeOver Reconnect(const void* Connection, std::function<void()> CloseConnection, std::uint32_t Handle,
                      const std::string& Process, std::int32_t Thread, std::string& UserName,
                      std::uint64_t& UserStamp);
  // Also when the logged-in user gives itself a new stamp.
  void Login(std::uint32_t Handle, const std::string& UserName, std::uint64_t UserStamp);
  // Logout: the session goes.
  void Remove(std::uint32_t Handle);
  // The end of Connection's connection (rule 1).
  void Disconnect(std::uint32_t Handle, const void* Connection);
  std::size_t Count();

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TAdminSession>> FSessions;
  TAdminSession* Find(std::uint32_t Handle);
};

}  // namespace vortaq
