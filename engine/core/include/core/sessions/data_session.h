// TDataSession: one engine session, as far as the engine object needs it.
//
// The engine object registers its sessions, frees those still registered
// when it is destroyed, and marks a session as working inside the engine
// while the application's own code (a trigger, an error hook, a server
// procedure) runs on its behalf. That mark is what this part of the session
// keeps; the session's settings, passwords, directories and remote
// connection are built on it. It also carries the two settings that the
// table files read: ForceBufferFlush (every table write is handed to the
// disk at once) and StrictChangeDetection (cursors test for changes before
// every read, so a cache miss need not).
//
// A session is used by one thread at a time; it has no lock of its own.
#pragma once

namespace vortaq {

class TDataEngine;

class TDataSession {
 public:
  explicit TDataSession(TDataEngine& Engine) : FEngine(Engine) {}
  virtual ~TDataSession() = default;

  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return FEngine; }

  // Set by the session component for the sessions it drives, and by the
  // engine while application code runs inside an engine operation.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool Value) { FInsideEngine = Value; }

  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value) { FForceBufferFlush = Value; }
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value) { FStrictChangeDetection = Value; }

 private:
  TDataEngine& FEngine;
  bool FInsideEngine = false;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
};

}  // namespace vortaq
