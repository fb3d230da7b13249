// TDataSession: one engine session, as far as the engine object and the
// shared tables need it.
//
// The engine object registers its sessions, frees those still registered
// when it is destroyed, and marks a session as working inside the engine
// while the application's own code (a trigger, an error hook, a server
// procedure) runs on its behalf. Beside that mark the session carries the
// settings that the tables read: ForceBufferFlush (every table write is
// handed to the disk at once), StrictChangeDetection (cursors test for
// changes before every read, so a cache miss need not), LockRetries and
// LockWait (how often and how far apart a refused record, table or
// semaphore lock is tried again), IsRemote; and the table passwords it
// knows, with the hook through which it asks its owner for one.
//
// Passwords: the list holds each text once; a deleted password moves to a
// stack, where it stays until the session ends, and is taken back when the
// same text is added again. Open tables keep copies of the password they
// were opened with (data_password.h). The remote branches of these
// operations come with the remote client.
//
// A session is used by one thread at a time; it has no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/engine/callbacks.h"
#include "core/sessions/data_password.h"

namespace vortaq {

class TDataEngine;

// The password hook: true when it supplied a password (normally by adding
// it to the session).
using pPasswordCallback = bool (*)(TClientData ClientData);

class TDataSession {
 public:
  explicit TDataSession(TDataEngine& Engine);
  virtual ~TDataSession();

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
  // Retries after a refused table lock (default 15) and the pause before
  // each, in milliseconds (default 100).
  std::uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(std::uint8_t Value) { FLockRetries = Value; }
  std::uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(std::uint16_t Value) { FLockWait = Value; }
  bool IsRemote() const { return FIsRemote; }
  void SetIsRemote(bool Value) { FIsRemote = Value; }

  // --- Passwords -------------------------------------------------------------

  // An empty text or a known one changes nothing; a deleted one comes back
  // from the stack; otherwise a new password is made.
  void AddPassword(std::string_view Value);
  // Moves the password with that text from the list to the stack.
  void DeletePassword(std::string_view Value);
  // Moves every password to the stack, the last first.
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view Value) const;
  // The listed password with that text (letter case significant); null
  // when there is none.
  TDataPassword* GetDataPassword(std::string_view Value) const;
  // The first listed password whose stored check value Value is; null when
  // there is none.
  TDataPassword* GetPasswordForDigest(const TMD5Digest& Value) const;
  void SetPasswordCallback(TClientData ClientData, pPasswordCallback PasswordCallback);
  // Calls the password hook; false without one.
  bool AskForPassword();

 private:
  TDataEngine& FEngine;
  bool FInsideEngine = false;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetries = 15;
  std::uint16_t FLockWait = 100;
  bool FIsRemote = false;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  TClientData FPasswordClientData = 0;
  pPasswordCallback FPasswordCallback = nullptr;
};

}  // namespace vortaq
