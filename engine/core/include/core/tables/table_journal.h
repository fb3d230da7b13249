// TTableJournal: the redo journal that makes one write of a table's files
// (data, index, BLOB) all or nothing against the death of the process.
//
// A flush gathers every write of the three files as an image (file slot,
// position, bytes) through the engine files' write capture, instead of
// writing them. Commit then writes all images to the journal file beside
// the table ("<table>.jnl") in one write, closed by a 32-bit checksum
// over everything before it and a commit mark; applies the images to the
// files, the data file's header first; and retires the journal by clearing
// its header. The file stays, open in every process of the table: two
// writes to a kept file cost a fraction of making and deleting one per
// write. With an operating-system flush asked for, the journal (and its
// folder, when it was just made) reach the disk before the first image is
// applied, and the files before the journal is retired; without it
// nothing is flushed: a killed process does not lose the system's page
// cache.
//
// Whoever finds a journal pending (its header signed) holds the table
// exclusively (its write lock, or an exclusive open) and calls Recover: a
// journal whose length, checksum and commit mark are right is applied again
// (applying an image twice leaves the same bytes) and retired; any other
// was cut short before the files were touched and is retired. Because
// every writer recovers before it writes, a journal found is always the
// last write of the table, never older than the files' state. A table made
// anew removes any journal of its name first.
//
// Before the first image is applied, the room for every image past the
// end of a file is taken (TEngineFile::Allocate): a full disk or the
// process's file-size limit then fails the commit while the files are as
// they were (the room taken is given back and the journal retired), never
// half way through the images.
//
// A journal may be tied to a commit of several tables
// (core/tables/journal_group.h): it then carries the group's tie, and a
// whole tied journal counts only when the group's commit record is whole
// too; without it, it is retired unapplied like a cut one.
//
// The layout, little-endian: a header of 32 bytes (signature "VQRJ",
// version 2, image count, 4 bytes reserved, body length as 8 bytes, the
// tie as 8 bytes, 0 for a journal of its own), the body (per image: slot,
// kind, 2 bytes reserved, length as 4 bytes, position as 8 bytes, then the
// bytes; kind 1 ends the file at the position and carries no bytes), then
// the checksum and the mark "DONE". Version 1 journals have the 24-byte
// header without the tie, and are still taken up. Bytes past the trailer
// (of an earlier, longer journal) mean nothing; a journal longer than 1 MiB
// is cut back when retired.
//
// The journal's own file operations go straight to the operating-system
// layer; the images are applied through the table's engine files when
// open, else through engine files opened for the purpose by the same names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/engine_file.h"

namespace vortaq {

class TDataEngine;

class TTableJournal : public TWriteCapture {
 public:
  // The table's files, by slot.
  static constexpr std::size_t kFileCount = 3;
  static constexpr std::size_t kDataSlot = 0;
  // The journal's extension, beside the table's data, index and BLOB
  // files and clashing with none of the engine's other extensions.
  static constexpr std::string_view kExtension = ".jnl";

  enum class TRecovery : std::uint8_t { None, Discarded, Replayed };

  explicit TTableJournal(TDataEngine& Engine);
  ~TTableJournal() override;
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  TDataEngine& Engine() const { return FEngine; }
  const std::string& FileName() const { return FFileName; }
  // The name its failures give: the table's, as the user knows it; the
  // journal's file name (with the system's "/") for a journal without one.
  std::string TableName() const;
  // A new name closes the journal of the old one.
  void SetFileName(std::string_view Value);
  // Closes the journal's handle (the table closes).
  void Close();
  // Closes the handle as Close does for everyone to see, its descriptor
  // parked for the next open of the table here (OSParkFile).
  void Park();
  // Closes and deletes the journal file, when there is one.
  void Remove();
  // The table's data, index and BLOB files; each may be closed (or null:
  // images for it are refused).
  void SetFiles(TEngineFile* Data, TEngineFile* Index, TEngineFile* Blob);

  // Sets (or clears) the capture on every open file of the table; the
  // images gathered stay until Commit or Clear. Bytes: about how many the
  // capture will gather, held ready so a large commit is not copied as it
  // grows.
  void StartCapture(std::size_t Bytes = 0);
  void StopCapture();
  void Clear();
  std::size_t ImageCount() const { return FImages.size(); }
  // True when an image covers the data file's header start.
  bool HasDataHeaderImage() const;

  // Writes the images through the journal (see the file comment) and
  // clears them. A failure before the journal is whole, or while room is
  // taken, retires it and leaves the files as they were; a failure while
  // the images are applied tries them once more from the journal, and
  // failing again leaves the journal for Recover.
  void Commit(bool OSFlush);

  // --- A commit in steps, for journals committed together -----------------
  // Commit is Seal, WriteOut, Reserve, ApplyDataHeader, ApplyRest and
  // Retire; the group commit interleaves them over its tables. Each step
  // works on the images gathered; Clear ends the commit.
  //
  // Closes the gathered images into the journal's text, tied to Tie (0
  // for a journal of its own).
  void Seal(std::uint64_t Tie);
  // Writes the sealed text to the journal file, flushed (with its folder
  // when just made) when OSFlush. On failure the files are untouched and
  // the caller retires the journal.
  void WriteOut(bool OSFlush);
  // Takes the room for every image past the end of a file, remembering
  // the sizes; CutBack gives it back.
  void Reserve();
  void CutBack();
  // Applies the data header's images, then the others; ApplyRest flushes
  // every file written when Sync.
  void ApplyDataHeader();
  void ApplyRest(bool Sync);
  // Clears the journal's header: it is no longer pending.
  void Retire();

  // A journal is pending: its file is there with a signed header (whole
  // or not).
  bool Pending();
  // Retires the journal FileName, when there is one, without taking it up:
  // for a table whose files are about to be replaced whole (a restore),
  // under the table's write lock.
  static void Discard(TDataEngine& Engine, std::string_view FileName);
  // See the file comment; the caller holds the table exclusively.
  TRecovery Recover();
  // The journal FileName is pending and tied to Tie: read without locks,
  // for a group's commit record to know when every table has taken up its
  // journal (a tied journal only ever leaves that state).
  static bool PendingWithTie(std::string_view FileName, std::uint64_t Tie);

  void CaptureWrite(TEngineFile& File, std::int64_t Position, const void* Buffer,
                    std::int32_t NumBytes) override;

 private:
  struct TImage {
    std::uint8_t Slot = 0;
    std::uint8_t Kind = 0;
    std::int32_t Length = 0;
    std::int64_t Position = 0;
    // Where the bytes start in the journal text.
    std::size_t Offset = 0;
  };

  // Parses a journal text into images and its tie; false when it is not
  // whole.
  static bool Parse(const std::vector<std::uint8_t>& Text, std::vector<TImage>& Images,
                    std::uint64_t& Tie);
  // The table's file in Slot: its open engine file, or one opened here by
  // its name (kept until Clear).
  TEngineFile& FileOf(std::uint8_t Slot);
  // Applies the images of Text, in journal order, that are (DataHeader) or
  // are not the data file's header.
  void Apply(const std::vector<std::uint8_t>& Text, const std::vector<TImage>& Images,
             bool DataHeader);
  // Flushes every file the images write.
  void SyncFiles(const std::vector<TImage>& Images);
  // Opens the kept journal (Create: making it when missing); false when
  // there is none and it is not to be made.
  bool OpenHandle(bool Create);
  void ReadAt(std::int64_t Position, void* Buffer, std::size_t Count, std::size_t& Got);
  void WriteAt(std::int64_t Position, const void* Buffer, std::size_t Count);
  void Step();
  [[noreturn]] void Fail(std::uint16_t Code) const;

  TDataEngine& FEngine;
  std::string FFileName;
  std::array<TEngineFile*, kFileCount> FFiles{};
  // Header, body and trailer; kept between commits for its capacity.
  std::vector<std::uint8_t> FText;
  std::vector<TImage> FImages;
  // Files opened by name to apply images while the table's are closed.
  std::array<std::unique_ptr<TEngineFile>, kFileCount> FOpened;
  // The files' sizes before Reserve took room; -1 where none was taken.
  std::array<std::int64_t, kFileCount> FSizesBefore{-1, -1, -1};
  std::int32_t FHandle = -1;
  // The journal was made by this commit.
  bool FMade = false;
  int FStep = 0;
};

// The journal's checksum: a 64-bit multiply-rotate hash over four lanes,
// folded to 32 bits; also the group commit record's.
std::uint32_t JournalChecksum(const std::uint8_t* Data, std::size_t Length);

// Tests only: called with a running number (from 1 in every Commit and
// Recover) before each operation of the journal on the disk: the journal's
// creation (when missing), its write, its flush, the room taken (Commit),
// each image applied, each file flushed and the journal's retirement. Null
// switches it off.
using pTableJournalStepHook = void (*)(int Step);
void SetTableJournalStepHook(pTableJournalStepHook Hook);

}  // namespace vortaq
