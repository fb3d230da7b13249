// TJournalGroup: one commit over the redo journals of several tables of a
// folder (a transaction's), whole against the death of the process and
// against a refused write: after recovery every table shows the commit or
// none does.
//
// The commit, over journals J1..Jn with their images gathered, while the
// committer holds the write range of every table (or the database's):
//  1. Each journal is sealed with the group's tie, a random 64-bit number,
//     and written whole (and flushed, with an operating-system flush).
//  2. The commit record "<tie as 16 hex digits>.jtx" is made in the folder
//     and written whole (flushed with its folder, with an operating-system
//     flush). The record being whole is the commit point.
//  3. Room is taken in every file for the images past its end; refused,
//     the room is given back, the record deleted and the journals retired:
//     nothing happened.
//  4. Every table's data header is applied, then the other images of each
//     table (the files flushed, with an operating-system flush).
//  5. The journals are retired, then the record is deleted.
// A failure before the commit point deletes the record and retires the
// journals written; the files were not touched. A failure while the images
// are applied applies them once more; failing again, it leaves the journals
// and the record for recovery.
//
// Recovery is the journal's (TTableJournal::Recover, under its table's
// write range): a whole journal tied to a group is replayed when the
// group's record is whole and retired unapplied when it is not. Having
// taken up its journal, the recoverer deletes the record once no journal
// the record names is still pending with the tie. A record whose journals
// were all retired by a process killed before it deleted the record is
// swept when the database is next opened.
//
// Invariants:
//  G1. No byte of any table's files changes before the record is whole.
//  G2. A whole record is deleted only when no journal tied to it is
//      pending: a journal whose replay the record allows never loses it.
//  G3. The committer holds every table's write range from step 1 to step 5
//      and a recoverer its table's, so a recoverer never meets a live group:
//      a journal tied to a record that is missing or not whole belongs to
//      a group that died before its commit point.
//
// The record, little-endian: signature "VQRT", version 1, the tie as 8
// bytes, the count of journals (4 bytes), 4 bytes reserved, per journal
// its file name within the folder (a 2-byte length and the characters),
// then the checksum of all before (JournalChecksum) and the mark "DONE".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TDataEngine;
class TTableJournal;

class TJournalGroup {
 public:
  static constexpr std::string_view kExtension = ".jtx";

  // Commits the images gathered in every journal as one (see the file
  // comment); journals without images take no part, and a single one
  // commits on its own. Every journal is cleared at the end, failed or not.
  static void Commit(const std::vector<TTableJournal*>& Journals, bool OSFlush);

  // The group Tie, whose journal JournalFileName is, reached its commit
  // point: the record beside the journal is whole and names Tie.
  // A record there but unreadable fails (9217 or the system's error).
  static bool Committed(TDataEngine& Engine, std::string_view JournalFileName, std::uint64_t Tie);
  // Called by a recovery that took up a journal tied to Tie: deletes the
  // record when it is not whole, or when no journal it names is pending
  // with Tie any more.
  static void Forget(TDataEngine& Engine, std::string_view JournalFileName, std::uint64_t Tie);

  // Deletes the whole records of the folder Folder (with its separator) that
  // no pending journal needs any more: those a group or a recovery killed
  // between the last journal's retirement and the record's deletion left.
  // A record not whole, or one that cannot be read (a group writing it),
  // stays. Never fails.
  static void Sweep(std::string_view Folder);

  // The record's name for a group whose journal is JournalFileName.
  static std::string RecordName(std::string_view JournalFileName, std::uint64_t Tie);
};

}  // namespace vortaq
