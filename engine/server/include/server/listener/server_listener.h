// TServerListener: one listening port of the database server and the
// threads that serve its connections.
//
// Start binds the address (all addresses when empty) and port and runs an
// accept thread; every accepted connection is handed to the Serve routine
// on a connection thread of its own. A connection thread that has finished
// waits for the next connection while fewer than ThreadCacheSize threads
// wait, and ends otherwise.
//
// Guarantees:
//  1. Stop ends accepting, shuts down every connection still served (the
//     serving routines see the end of their streams) and joins every thread
//     it started, the accept thread included; nothing started here runs
//     after it returns. The destructor stops.
//  2. A socket handed to Serve is registered while it is served, so Stop
//     reaches it; Serve owns it and it is closed when Serve returns.
//  3. Start and Stop come from one thread at a time (the server object's
//     owner); Serve runs on the connection threads.
//  4. Admit, when set, sees each accepted socket first; a socket it
//     refuses is closed at once, without a thread. Every socket it admits
//     is handed to Forget (when set) before it is freed, served or not.
//  5. A thread that ends hands freed memory back to the system, so a burst
//     of connections leaves no buffers behind once it has gone; threads
//     that ended are joined at the next accept.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/protocol/stream_socket.h"

namespace vortaq {

class TServerListener {
 public:
  using TServe = std::function<void(TStreamSocket& Socket)>;
  using TAdmit = std::function<bool(TStreamSocket& Socket)>;
  using TForget = std::function<void(TStreamSocket& Socket)>;

  explicit TServerListener(TServe Serve, TAdmit Admit = {}, TForget Forget = {});
  ~TServerListener();

  TServerListener(const TServerListener&) = delete;
  TServerListener& operator=(const TServerListener&) = delete;

  // False (with the system's error number in LastError) when the port
  // cannot be bound; a listener already active is stopped first.
  bool Start(const std::string& Address, std::uint16_t Port, std::int32_t ThreadCacheSize);
  void Stop();
  bool Active() const { return FActive; }
  // The bound port (useful when started on port 0).
  std::uint16_t LocalPort() const { return FLocalPort; }
  int LastError() const { return FLastError; }
  // Connections being served right now.
  std::size_t ConnectionCount();

 private:
  void AcceptLoop();
  void WorkerLoop();
  void JoinFinished();
  // Under FMutex: the threads that ended, out of FWorkers.
  std::vector<std::thread> TakeFinished();

  TServe FServe;
  TAdmit FAdmit;
  TForget FForget;
  TStreamSocket FSocket;
  bool FActive = false;
  std::uint16_t FLocalPort = 0;
  int FLastError = 0;
  std::thread FAcceptThread;

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::size_t FCacheSize = 0;
  std::size_t FIdle = 0;
  std::deque<std::unique_ptr<TStreamSocket>> FPending;
  std::set<TStreamSocket*> FServing;
  std::vector<std::thread> FWorkers;
  std::vector<std::thread::id> FFinished;
};

}  // namespace vortaq
