// The table's redo journal (contract and layout in
// core/tables/table_journal.h).
#include "core/tables/table_journal.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/buffers/buffered_file.h"
#include "core/engine/data_engine.h"
#include "core/tables/journal_group.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

pTableJournalStepHook gStepHook = nullptr;

constexpr std::uint8_t kSignature[4] = {'V', 'Q', 'R', 'J'};
constexpr std::uint8_t kCommitMark[4] = {'D', 'O', 'N', 'E'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 32;
// The header of version 1: no tie.
constexpr std::size_t kHeaderSizeV1 = 24;
constexpr std::size_t kImageHeaderSize = 16;
constexpr std::size_t kTrailerSize = 8;
constexpr std::uint8_t kKindBytes = 0;
constexpr std::uint8_t kKindEnd = 1;

// The checksum: a 64-bit multiply-rotate hash over four lanes of 8-byte
// words, folded to 32 bits. A journal is as long as the blocks it carries,
// and at several gigabytes a second this costs a fraction of zlib's crc32
// on every write of a table; any damage a crash leaves (a cut, stale or
// torn bytes) changes it but by a chance of one in 2^32.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

std::uint64_t RotateLeft(std::uint64_t Value, int Bits) {
  return (Value << Bits) | (Value >> (64 - Bits));
}

std::uint64_t Mix(std::uint64_t Lane, std::uint64_t Word) {
  return RotateLeft(Lane + Word * kPrime2, 31) * kPrime1;
}

}  // namespace

std::uint32_t JournalChecksum(const std::uint8_t* Data, std::size_t Length) {
  std::uint64_t lane0 = kPrime1 + kPrime2;
  std::uint64_t lane1 = kPrime2;
  std::uint64_t lane2 = 0;
  std::uint64_t lane3 = 0 - kPrime1;
  std::size_t at = 0;
  for (; Length - at >= 32; at += 32) {
    lane0 = Mix(lane0, LoadLE64(Data + at));
    lane1 = Mix(lane1, LoadLE64(Data + at + 8));
    lane2 = Mix(lane2, LoadLE64(Data + at + 16));
    lane3 = Mix(lane3, LoadLE64(Data + at + 24));
  }
  std::uint64_t hash =
      RotateLeft(lane0, 1) + RotateLeft(lane1, 7) + RotateLeft(lane2, 12) + RotateLeft(lane3, 18);
  hash += static_cast<std::uint64_t>(Length);
  for (; Length - at >= 8; at += 8) hash = RotateLeft(hash ^ Mix(0, LoadLE64(Data + at)), 27) * kPrime1;
  for (; at < Length; ++at) hash = RotateLeft(hash ^ (Data[at] * kPrime3), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

namespace {

// A journal longer than this is cut back when it is retired, and its text
// is not kept in memory for the next write.
constexpr std::int64_t kKeptJournalSize = std::int64_t{1} << 20;

}  // namespace

void SetTableJournalStepHook(pTableJournalStepHook Hook) {
  gStepHook = Hook;
}

TTableJournal::TTableJournal(TDataEngine& Engine) : FEngine(Engine) {}

TTableJournal::~TTableJournal() {
  Close();
}

void TTableJournal::SetFileName(std::string_view Value) {
  if (Value == FFileName) return;
  Close();
  FFileName = Value;
}

void TTableJournal::Close() {
  if (FHandle >= 0) OSCloseFile(FHandle);
  FHandle = -1;
}

void TTableJournal::Park() {
  if (FHandle >= 0) OSParkFile(FHandle, FFileName);
  FHandle = -1;
}

bool TTableJournal::OpenHandle(bool Create) {
  if (FHandle >= 0) return true;
  if (FFileName.empty()) return false;
  if (!Create && FastPathOn(TFastPath::OpensSkipLooks)) {
    // Most tables keep a journal: the open itself says whether it is
    // there.
    FHandle = OSOpenFile(FFileName, false, false, false, false);
    if (FHandle >= 0) return true;
    if (OSGetLastError() == kOSErrorFileNotFound) return false;
    FHandle = OSOpenFile(FFileName, true, false, false, false);
    if (FHandle >= 0) return true;
    if (!OSFileExists(FFileName)) return false;
    Fail(OSError());
  }
  if (!OSFileExists(FFileName)) {
    if (!Create) return false;
    Step();
    // Made (empty) and closed at once: a made file is held exclusively,
    // and every process of the table keeps the journal open.
    const std::int32_t made = OSCreateFile(FFileName, false, false);
    if (made >= 0) {
      OSCloseFile(made);
      FMade = true;
    } else if (!OSFileExists(FFileName)) {
      Fail(OSError());
    }
  }
  FHandle = OSOpenFile(FFileName, false, false, false, false);
  // Where the journal cannot be written (a table on read-only media), it
  // can still be looked at; taking one up fails there.
  if (FHandle < 0 && !Create) FHandle = OSOpenFile(FFileName, true, false, false, false);
  if (FHandle < 0) {
    if (!Create && !OSFileExists(FFileName)) return false;
    Fail(OSError());
  }
  return true;
}

void TTableJournal::Remove() {
  Close();
  if (OSFileExists(FFileName) && !OSDeleteFile(FFileName)) Fail(OSError());
}

// Whole transfers of any length, in pieces the system layer takes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

void TTableJournal::ReadAt(std::int64_t Position, void* Buffer, std::size_t Count,
                           std::size_t& Got) {
  if (OSSeekFile(FHandle, 0, Position) != Position) Fail(OSError());
  Got = 0;
  while (Got < Count) {
    const auto piece = static_cast<std::int32_t>(std::min(Count - Got, kPieceBytes));
    const std::int32_t read = OSReadFile(FHandle, static_cast<std::uint8_t*>(Buffer) + Got, piece);
    if (read < 0) Fail(OSError());
    Got += static_cast<std::size_t>(read);
    if (read < piece) break;
  }
}

void TTableJournal::WriteAt(std::int64_t Position, const void* Buffer, std::size_t Count) {
  if (OSSeekFile(FHandle, 0, Position) != Position) Fail(OSError());
  for (std::size_t done = 0; done < Count;) {
    const auto piece = static_cast<std::int32_t>(std::min(Count - done, kPieceBytes));
    if (OSWriteFile(FHandle, static_cast<const std::uint8_t*>(Buffer) + done, piece) != piece) {
      Fail(OSError());
    }
    done += static_cast<std::size_t>(piece);
  }
}

void TTableJournal::Retire() {
  Step();
  const std::uint8_t cleared[kHeaderSize] = {};
  WriteAt(0, cleared, kHeaderSize);
  // A long journal of a big write does not stay.
  const std::int64_t size = OSSeekFile(FHandle, 2, 0);
  if (size > kKeptJournalSize) {
    if (OSSeekFile(FHandle, 0, std::int64_t{kHeaderSize}) != std::int64_t{kHeaderSize} ||
        !OSTruncateFile(FHandle)) {
      Fail(OSError());
    }
  }
}

void TTableJournal::Discard(TDataEngine& Engine, std::string_view FileName) {
  TTableJournal journal(Engine);
  journal.SetFileName(FileName);
  if (!journal.Pending()) return;
  const std::uint8_t cleared[kHeaderSize] = {};
  journal.WriteAt(0, cleared, kHeaderSize);
}

void TTableJournal::SetFiles(TEngineFile* Data, TEngineFile* Index, TEngineFile* Blob) {
  FFiles = {Data, Index, Blob};
}

void TTableJournal::StartCapture(std::size_t Bytes) {
  if (FText.size() < kHeaderSize) FText.assign(kHeaderSize, 0);
  FText.reserve(FText.size() + Bytes);
  for (TEngineFile* file : FFiles) {
    if (file != nullptr && file->IsOpen()) file->SetWriteCapture(this);
  }
}

void TTableJournal::StopCapture() {
  for (TEngineFile* file : FFiles) {
    if (file != nullptr) file->SetWriteCapture(nullptr);
  }
}

void TTableJournal::Clear() {
  FText.clear();
  FImages.clear();
  for (auto& opened : FOpened) opened.reset();
  FSizesBefore = {-1, -1, -1};
}

bool TTableJournal::HasDataHeaderImage() const {
  return std::any_of(FImages.begin(), FImages.end(), [](const TImage& Image) {
    return Image.Slot == kDataSlot && Image.Kind == kKindBytes && Image.Position == 0;
  });
}

void TTableJournal::CaptureWrite(TEngineFile& File, std::int64_t Position, const void* Buffer,
                                 std::int32_t NumBytes) {
  const auto at = std::find(FFiles.begin(), FFiles.end(), &File);
  if (at == FFiles.end() || Position < 0 || NumBytes < 0) Fail(VORTAQ_WRITEERR);
  if (FText.size() < kHeaderSize) FText.assign(kHeaderSize, 0);
  TImage image;
  image.Slot = static_cast<std::uint8_t>(at - FFiles.begin());
  image.Kind = NumBytes == 0 ? kKindEnd : kKindBytes;
  image.Length = NumBytes;
  image.Position = Position;
  std::uint8_t head[kImageHeaderSize] = {};
  head[0] = image.Slot;
  head[1] = image.Kind;
  StoreLE32(head + 4, static_cast<std::uint32_t>(NumBytes));
  StoreLE64(head + 8, static_cast<std::uint64_t>(Position));
  // Appended, not resized and then overwritten: an image is copied once.
  FText.insert(FText.end(), head, head + kImageHeaderSize);
  image.Offset = FText.size();
  const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
  if (NumBytes > 0) FText.insert(FText.end(), bytes, bytes + NumBytes);
  FImages.push_back(image);
}

// --- Writing ---------------------------------------------------------------------

void TTableJournal::Commit(bool OSFlush) {
  if (FImages.empty()) {
    Clear();
    return;
  }
  FStep = 0;
  Seal(0);
  try {
    WriteOut(OSFlush);
  } catch (...) {
    Clear();
    try {
      if (FHandle >= 0) Retire();
    } catch (...) {
    }
    throw;
  }
  // The journal is whole: from here a kill leaves a commit that recovery
  // finishes. Room is the one thing still refused in the ordinary run of
  // things; refused, it is given back before the journal goes, so a kill
  // on the way still finds the files old or the journal whole.
  try {
    Reserve();
  } catch (const std::exception&) {
    try {
      CutBack();
      Retire();
    } catch (...) {
    }
    Clear();
    throw;
  }
  try {
    ApplyDataHeader();
    ApplyRest(OSFlush);
  } catch (const std::exception&) {
    // Whole in the journal, so once more from it; the data header again
    // first, as a reader may have seen it move.
    try {
      ApplyDataHeader();
      ApplyRest(true);
    } catch (...) {
      Clear();
      throw;
    }
  }
  std::vector<std::uint8_t> text = std::move(FText);
  Clear();
  // What stays pending now is written already; the next writer's recovery
  // retires it.
  try {
    Retire();
  } catch (const std::exception&) {
  }
  // The text's room serves the next flush, unless a big write left it big.
  if (text.capacity() <= static_cast<std::size_t>(kKeptJournalSize)) {
    FText = std::move(text);
    FText.clear();
  }
}

void TTableJournal::Seal(std::uint64_t Tie) {
  if (FText.size() < kHeaderSize) FText.assign(kHeaderSize, 0);
  const std::size_t body = FText.size() - kHeaderSize;
  std::memcpy(FText.data(), kSignature, 4);
  StoreLE32(FText.data() + 4, kVersion);
  StoreLE32(FText.data() + 8, static_cast<std::uint32_t>(FImages.size()));
  StoreLE32(FText.data() + 12, 0);
  StoreLE64(FText.data() + 16, body);
  StoreLE64(FText.data() + 24, Tie);
  const std::uint32_t check = JournalChecksum(FText.data(), FText.size());
  FText.resize(FText.size() + kTrailerSize);
  std::uint8_t* trailer = FText.data() + FText.size() - kTrailerSize;
  StoreLE32(trailer, check);
  std::memcpy(trailer + 4, kCommitMark, 4);
}

void TTableJournal::WriteOut(bool OSFlush) {
  FMade = false;
  OpenHandle(true);
  Step();
  WriteAt(0, FText.data(), FText.size());
  if (!OSFlush) return;
  Step();
  if (!OSFlushFile(FHandle)) Fail(OSError());
  // A journal just made needs its folder entry on the disk as well.
  if (FMade) {
    const std::size_t slash = FFileName.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : FFileName.substr(0, slash + 1);
    if (!OSFlushFolder(folder)) Fail(OSError());
  }
}

void TTableJournal::Reserve() {
  Step();
  std::array<std::int64_t, kFileCount> ends{-1, -1, -1};
  for (const TImage& image : FImages) {
    if (image.Kind != kKindBytes) continue;
    ends[image.Slot] = std::max(ends[image.Slot], image.Position + image.Length);
  }
  // A limit on the process's file size refuses overwrites past it too.
  const std::int64_t highest = *std::max_element(ends.begin(), ends.end());
  if (highest > 0 && !FFiles[kDataSlot]->InMemory() && highest > OSFileSizeLimit()) {
    OSSetLastErrorFromErrno(EFBIG);
    Fail(OSError());
  }
  for (std::uint8_t slot = 0; slot < kFileCount; ++slot) {
    if (ends[slot] < 0) continue;
    TEngineFile& file = FileOf(slot);
    const std::int64_t size = file.GetSize();
    if (ends[slot] <= size) continue;
    FSizesBefore[slot] = size;
    file.Allocate(size, ends[slot]);
  }
}

void TTableJournal::CutBack() {
  for (std::uint8_t slot = 0; slot < kFileCount; ++slot) {
    if (FSizesBefore[slot] < 0) continue;
    TEngineFile& file = FileOf(slot);
    TFileSectionLock lock(file);
    file.Seek(FSizesBefore[slot], kSeekFromStart);
    file.Write(nullptr, 0);
    FSizesBefore[slot] = -1;
  }
}

void TTableJournal::ApplyDataHeader() {
  Apply(FText, FImages, true);
}

void TTableJournal::ApplyRest(bool Sync) {
  Apply(FText, FImages, false);
  if (Sync) SyncFiles(FImages);
}

TEngineFile& TTableJournal::FileOf(std::uint8_t Slot) {
  TEngineFile* file = FFiles[Slot];
  if (file == nullptr) Fail(VORTAQ_WRITEERR);
  if (file->IsOpen()) return *file;
  if (!FOpened[Slot]) {
    auto made = std::make_unique<TEngineFile>(&FEngine);
    made->SetFileName(file->FileName());
    made->SetInMemory(file->InMemory());
    made->OpenFile();
    FOpened[Slot] = std::move(made);
  }
  return *FOpened[Slot];
}

namespace {

bool IsDataHeader(std::uint8_t Slot, std::uint8_t Kind, std::int64_t Position) {
  return Slot == TTableJournal::kDataSlot && Kind == kKindBytes && Position == 0;
}

}  // namespace

// The data header first (ApplyDataHeader): its stamp tells every reader
// that the table moved, so that a reader meeting a journal applied in part
// looks for it.
void TTableJournal::Apply(const std::vector<std::uint8_t>& Text, const std::vector<TImage>& Images,
                          bool DataHeader) {
  for (const TImage& image : Images) {
    if (IsDataHeader(image.Slot, image.Kind, image.Position) != DataHeader) continue;
    TEngineFile& file = FileOf(image.Slot);
    Step();
    TFileSectionLock lock(file);
    file.Seek(image.Position, kSeekFromStart);
    file.Write(image.Kind == kKindEnd ? nullptr : Text.data() + image.Offset, image.Length);
  }
}

void TTableJournal::SyncFiles(const std::vector<TImage>& Images) {
  bool touched[kFileCount] = {false, false, false};
  for (const TImage& image : Images) touched[image.Slot] = true;
  for (std::uint8_t slot = 0; slot < kFileCount; ++slot) {
    if (!touched[slot]) continue;
    Step();
    FileOf(slot).Flush();
  }
}

// --- Recovery ----------------------------------------------------------------------

bool TTableJournal::Pending() {
  if (!OpenHandle(false)) return false;
  std::uint8_t signature[4] = {};
  std::size_t got = 0;
  ReadAt(0, signature, 4, got);
  return got == 4 && std::memcmp(signature, kSignature, 4) == 0;
}

namespace {

// The header's size by the version a journal text starts with; 0 for no
// journal of a known version.
std::size_t HeaderSizeOf(const std::uint8_t* Text, std::size_t Length) {
  if (Length < 8 || std::memcmp(Text, kSignature, 4) != 0) return 0;
  const std::uint32_t version = LoadLE32(Text + 4);
  return version == kVersion ? kHeaderSize : version == 1 ? kHeaderSizeV1 : 0;
}

}  // namespace

bool TTableJournal::Parse(const std::vector<std::uint8_t>& Text, std::vector<TImage>& Images,
                          std::uint64_t& Tie) {
  Images.clear();
  Tie = 0;
  const std::size_t headerSize = HeaderSizeOf(Text.data(), Text.size());
  if (headerSize == 0 || Text.size() < headerSize + kTrailerSize) return false;
  const std::uint64_t body = LoadLE64(Text.data() + 16);
  if (body != Text.size() - headerSize - kTrailerSize) return false;
  if (headerSize == kHeaderSize) Tie = LoadLE64(Text.data() + 24);
  const std::uint8_t* trailer = Text.data() + Text.size() - kTrailerSize;
  if (std::memcmp(trailer + 4, kCommitMark, 4) != 0) return false;
  if (LoadLE32(trailer) != JournalChecksum(Text.data(), Text.size() - kTrailerSize)) return false;
  const std::uint32_t count = LoadLE32(Text.data() + 8);
  std::size_t at = headerSize;
  const std::size_t end = Text.size() - kTrailerSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - at < kImageHeaderSize) return false;
    TImage image;
    image.Slot = Text[at];
    image.Kind = Text[at + 1];
    const std::uint32_t length = LoadLE32(Text.data() + at + 4);
    const std::uint64_t position = LoadLE64(Text.data() + at + 8);
    if (image.Slot >= kFileCount || image.Kind > kKindEnd ||
        length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        (image.Kind == kKindEnd) != (length == 0)) {
      return false;
    }
    at += kImageHeaderSize;
    if (end - at < length) return false;
    image.Length = static_cast<std::int32_t>(length);
    image.Position = static_cast<std::int64_t>(position);
    image.Offset = at;
    at += length;
    Images.push_back(image);
  }
  return at == end;
}

TTableJournal::TRecovery TTableJournal::Recover() {
  if (!Pending()) return TRecovery::None;
  FStep = 0;
  for (auto& opened : FOpened) opened.reset();
  std::vector<std::uint8_t> text(kHeaderSize);
  std::size_t got = 0;
  ReadAt(0, text.data(), kHeaderSize, got);
  const std::size_t headerSize = HeaderSizeOf(text.data(), got);
  const std::uint64_t body = headerSize != 0 && got >= headerSize ? LoadLE64(text.data() + 16) : 0;
  // A length the file cannot hold is not a whole journal's.
  const std::int64_t size = OSSeekFile(FHandle, 2, 0);
  if (headerSize != 0 && got >= headerSize && size >= 0 &&
      body <= static_cast<std::uint64_t>(size) -
                  std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                          headerSize + kTrailerSize)) {
    const std::size_t whole = headerSize + static_cast<std::size_t>(body) + kTrailerSize;
    text.resize(whole);
    ReadAt(0, text.data(), whole, got);
    text.resize(got);
  }
  std::vector<TImage> images;
  std::uint64_t tie = 0;
  const bool whole = Parse(text, images, tie);
  // A tied journal counts when its group committed: the record is whole.
  if (!whole || (tie != 0 && !TJournalGroup::Committed(FEngine, FFileName, tie))) {
    Retire();
    if (whole) TJournalGroup::Forget(FEngine, FFileName, tie);
    return TRecovery::Discarded;
  }
  // The files reach the disk before the journal is retired, whatever the
  // session's setting: recovery is rare.
  try {
    Apply(text, images, true);
    Apply(text, images, false);
    SyncFiles(images);
  } catch (...) {
    for (auto& opened : FOpened) opened.reset();
    throw;
  }
  for (auto& opened : FOpened) opened.reset();
  Retire();
  if (tie != 0) TJournalGroup::Forget(FEngine, FFileName, tie);
  return TRecovery::Replayed;
}

bool TTableJournal::PendingWithTie(std::string_view FileName, std::uint64_t Tie) {
  if (!OSFileExists(FileName)) return false;
  const std::int32_t handle = OSOpenFile(FileName, true, false, false, false);
  if (handle < 0) return OSFileExists(FileName);
  std::uint8_t header[kHeaderSize] = {};
  const std::int32_t got = OSReadFile(handle, header, static_cast<std::int32_t>(kHeaderSize));
  OSCloseFile(handle);
  return got == static_cast<std::int32_t>(kHeaderSize) &&
         HeaderSizeOf(header, kHeaderSize) == kHeaderSize && LoadLE64(header + 24) == Tie;
}

void TTableJournal::Step() {
  if (gStepHook != nullptr) gStepHook(++FStep);
}

std::string TTableJournal::TableName() const {
  if (TEngineFile* data = FFiles[kDataSlot]) return data->ProperFileName();
  std::string name = FFileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void TTableJournal::Fail(std::uint16_t Code) const {
  TErrorNames names;
  names.TableName = TableName();
  FEngine.RaiseError(Code == 0 ? VORTAQ_WRITEERR : Code, names);
}

}  // namespace vortaq
