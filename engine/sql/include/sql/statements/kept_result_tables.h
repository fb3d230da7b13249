// TKeptResultTables: a session's idle result tables. A statement's small
// temporary result, when its statement goes, is emptied and kept open in
// the session's results directory under its layout (the bytes of its field
// and index definitions and creation settings); the next statement whose
// result has that layout in that directory takes it instead of creating a
// table and naming it (ResultTablesKept). The tables are the session's
// own: exclusive, temporary and staged in memory, so nothing another
// process or session sees changes. A kept table whose directory is no
// longer the one results go to is closed at the next look, and all of
// them when the session ends (before its directories) or when the switch
// is off at a look. At most kMaxKept wait; the oldest goes first.
//
// A table is kept only when it still lies in memory whole (staged, no
// BLOB column, rows well below the staging bound), unencrypted, without an
// auto-increment column and with the indexes it was made with: emptied,
// it is then what a new table of that layout would be. The staging bound
// and the lean staging in force when a table was made are part of its
// layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sessions/data_session.h"

namespace vortaq {

class TDataCursor;
class TDataDirectory;

class TKeptResultTables final : public TDataSession::TKeeping {
 public:
  static constexpr std::size_t kMaxKept = 4;

  explicit TKeptResultTables(TDataSession& Session) : FSession(Session) {}
  ~TKeptResultTables() override;
  TKeptResultTables(const TKeptResultTables&) = delete;
  TKeptResultTables& operator=(const TKeptResultTables&) = delete;

  // The session's keeper, made at its first use; nullptr while the
  // session ends (it then keeps nothing).
  static TKeptResultTables* Of(TDataSession& Session);
  // Whether Cursor, a temporary result about to close, may be kept: it
  // still has the FieldCount fields and IndexCount secondary indexes (and
  // no full-text index) it was made with, whatever its reader did to it.
  static bool Keepable(TDataCursor& Cursor, std::uint16_t FieldCount, std::uint8_t IndexCount);

  // A kept table of Directory with Layout, open, empty and at its start,
  // now the caller's (the use of Directory it held goes back); nullptr
  // when there is none. Kept tables of other directories are closed.
  TDataCursor* Take(TDataDirectory* Directory, const std::string& Layout);
  // Empties Cursor and keeps it with the use of Directory the caller
  // held; false (nothing taken) when it cannot be emptied.
  bool Keep(TDataDirectory* Directory, std::string Layout, TDataCursor* Cursor);
  // Closes every kept table.
  void Clear();
  std::size_t Count() const;

 private:
  struct TEntry {
    TDataDirectory* Directory = nullptr;
    std::string Layout;
    TDataCursor* Cursor = nullptr;
  };
  void Close(TEntry& Entry) noexcept;

  TDataSession& FSession;
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;  // oldest first
};

}  // namespace vortaq
