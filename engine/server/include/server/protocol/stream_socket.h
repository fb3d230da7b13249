// TStreamSocket: one TCP socket in blocking mode, the transport under the
// remote protocol on both sides (the client's connection, the server's
// listeners and accepted connections).
//
// Failures are reported by result, never raised: Open and Listen return
// false and leave the system's error number in LastError(); Send and
// Receive return the count moved, 0 or less when the connection ended or
// failed (the socket is then no longer Connected). A send to a peer that
// has gone never raises a signal.
//
// Only Close (or the destructor) frees the descriptor, and only the owner
// calls it, once no other thread uses the socket: a failed Send or Receive
// just shuts the connection down and marks the socket broken. Shutdown may
// be called from any thread, to end the owner's blocked or next call; every
// Close and Shutdown in the process runs under one lock, and Close takes
// the descriptor from its socket (sets -1) inside it, so a Shutdown never
// reaches a descriptor that is closed, nor one the system has meanwhile
// handed to another socket. Two threads may each Send and Receive on one
// socket (a relay does) without either freeing it under the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vortaq {

class TStreamSocket {
 public:
  TStreamSocket() = default;
  // Takes over an accepted descriptor.
  explicit TStreamSocket(int Descriptor);
  ~TStreamSocket();

  TStreamSocket(const TStreamSocket&) = delete;
  TStreamSocket& operator=(const TStreamSocket&) = delete;

  // Connects to Host (resolved) when it is not empty, else to Address,
  // trying each address of the name in turn. With Timeout (milliseconds,
  // not negative) all of them together take at most that long: an address
  // that never answers (its packets dropped) fails with ETIMEDOUT then,
  // instead of at the system's own limit of minutes, and so does a name
  // whose lookup takes longer (name_lookup.h). While it waits,
  // Waiting is called about every tenth of a second; what it raises ends
  // the connect.
  bool Open(const std::string& Host, const std::string& Address, std::uint16_t Port,
            std::int32_t Timeout = -1, const std::function<void()>& Waiting = {});
  // Listens on Address (all addresses when empty) and Port (0: a free
  // one, see LocalPort).
  bool Listen(const std::string& Address, std::uint16_t Port);
  // Waits for the next connection; an invalid descriptor when the
  // listener was closed.
  int Accept();
  std::uint16_t LocalPort() const;
  // The peer's address as text.
  std::string PeerAddress() const;

  // True when data (or the end of the stream) can be read within Timeout
  // milliseconds.
  bool WaitForData(std::int32_t Timeout);
  std::int32_t Send(const void* Buffer, std::int32_t Count);
  // Sends what the socket takes once it can take something within Timeout
  // milliseconds: 0 when it could take nothing in that time, -1 (as Send)
  // on failure.
  std::int32_t SendWithin(const void* Buffer, std::int32_t Count, std::int32_t Timeout);
  std::int32_t Receive(void* Buffer, std::int32_t Count);
  // What has arrived, at most Count bytes, without waiting: 0 when nothing
  // has, -1 when the stream ended or broke.
  std::int32_t ReceiveAvailable(void* Buffer, std::int32_t Count);
  // What arrives within Timeout milliseconds (none: only what has arrived),
  // at most Count bytes, in one blocking receive without a poll before it:
  // 0 when nothing came in time (the socket stays usable), -1 when the
  // stream ended or broke.
  std::int32_t ReceiveWithin(void* Buffer, std::int32_t Count, std::int32_t Timeout);
  // True when the peer has ended the stream or it broke; reads nothing.
  bool PeerClosed();

  bool Connected() const { return FDescriptor.load() >= 0 && !FBroken.load(); }
  void Close();
  void Shutdown();
  int LastError() const { return FLastError; }

 private:
  // The descriptor while the connection is usable; -1 once broken or closed.
  int Descriptor() const { return FBroken.load() ? -1 : FDescriptor.load(); }
  void Fail(int Error);
  // One receive with Flags: what came, 0 when nothing did (would block or
  // timed out), -1 once the stream ended or broke.
  std::int32_t ReceiveOnce(int Descriptor, void* Buffer, std::int32_t Count, int Flags);

  std::atomic<int> FDescriptor{-1};
  std::atomic<bool> FBroken{false};
  std::atomic<int> FLastError{0};
  // The receive time-out the descriptor carries, in milliseconds; -1 for
  // none set yet (the system's default: no limit).
  std::atomic<std::int32_t> FReceiveTimeout{-1};
};

}  // namespace vortaq
