// The registry's copies: whole files written and read as copy streams.
//
// Locks: a copy first opens or creates the file it names through the
// registry (list lock, then released), and only then takes the file
// section locks, the engine-side file's first (the source of a copy out,
// the target of a copy in), and holds both for the whole copy. Every exit,
// raised errors included, releases them, frees the buffers and closes the
// handle the copy opened.
#include "core/files/copy_stream.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/files/file_registry.h"

namespace vortaq {

// The digest is worked out once, at the first call, and shared from then on.
const TMD5Digest& CopyStreamMarker() {
  static const TMD5Digest marker = MD5DigestOfString(kCopyStreamMarkerText);
  return marker;
}

// The layout is the marker and then one level byte, the order in which ReadStreamHeader reads them
// back.
void StoreCopyStreamHeader(std::uint8_t Level, std::uint8_t (&Header)[kCopyStreamHeaderSize]) {
  std::memcpy(Header, &CopyStreamMarker(), kCopyStreamMarkerSize);
  Header[kCopyStreamMarkerSize] = Level;
}

bool IsCopyStreamMarker(const std::uint8_t (&Bytes)[kCopyStreamMarkerSize]) {
  return std::memcmp(Bytes, &CopyStreamMarker(), kCopyStreamMarkerSize) == 0;
}

namespace {

// The buffers that Compress and Decompress hand back are released with free, so they must come
// from malloc or its kin.
struct TFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using TMallocBuffer = std::unique_ptr<void, TFreeDeleter>;

// Holds a file's section lock for a scope.
class TSectionLock {
 public:
  explicit TSectionLock(TBaseFile* File) : FFile(File) { FFile->LockFileSection(); }
  ~TSectionLock() { FFile->UnlockFileSection(); }
  // A copy would release the section a second time.
  TSectionLock(const TSectionLock&) = delete;
  TSectionLock& operator=(const TSectionLock&) = delete;

 private:
  TBaseFile* FFile;
};

// Closes, on every exit, the handle a copy opened, directly on the object:
// it stays registered without a handle.
class THandleCloser {
 public:
  // Takes over a handle that is already open, so build it only after the open or create has
  // succeeded.
  THandleCloser(TBaseFile* File, std::int32_t Handle) : FFile(File), FHandle(Handle) {}
  ~THandleCloser() { FFile->Close(FHandle); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

 private:
  TBaseFile* FFile;
  std::int32_t FHandle;
};

// The progress hook: called with 0 at the start, then whenever the percent
// done has grown by the step since the last call, and with 100 at the end.
class TProgress {
 public:
  TProgress(pCopyFileCallback Callback, std::intptr_t ClientData, std::string FileName,
            std::uint16_t Step)
      : FCallback(Callback), FClientData(ClientData), FFileName(std::move(FileName)), FStep(Step) {}

  // Leaves FLast alone. A small step can let Advance report 100 just before the final Report(100),
  // so a callback may hear 100 twice.
  void Report(std::uint16_t Percent) {
    if (FCallback != nullptr) FCallback(FClientData, FFileName, Percent);
  }
  void Advance(std::int64_t Done, std::int64_t Total) {
    if (FCallback == nullptr || Total <= 0) return;
    // Computed in floating point because Done * 100 could overflow 64 bits for a huge file, and
    // capped at 100 in case the source grew after its size was taken.
    const auto percent = static_cast<std::int64_t>(
        std::min<long double>(100, static_cast<long double>(Done) * 100 / Total));
    // With a step of 10, 7 percent is silent, 12 is reported, and the next report comes at 22 or
    // above. A step of 0 reports after every chunk.
    if (percent >= FLast + FStep) {
      Report(static_cast<std::uint16_t>(percent));
      FLast = percent;
    }
  }

 private:
  pCopyFileCallback FCallback;
  std::intptr_t FClientData;
  std::string FFileName;
  std::int64_t FStep;
  std::int64_t FLast = 0;
};

// Goes through the engine when there is one; the free function covers a registry without an
// engine. Callers rely on this not returning.
[[noreturn]] void Raise(TDataEngine* Engine, std::uint16_t Code) {
  if (Engine != nullptr) Engine->RaiseError(Code);
  RaiseError(Code);
}

// A short write counts as a failure. Count must be above 0, since a write of zero bytes cuts the
// file at its position.
bool WriteAll(TBaseFile* File, std::int32_t Handle, const void* Bytes, std::int32_t Count) {
  return File->Write(Handle, Bytes, Count) == Count;
}

// Writes the whole of From at To's position as a copy stream.
std::int32_t WriteStream(TDataEngine* Engine, TBaseFile* From, std::int32_t FromHandle,
                         TBaseFile* To, std::int32_t ToHandle, std::uint8_t Compression,
                         TProgress& Progress) {
  std::vector<std::uint8_t> buffer(kCopyChunkSourceSize);
  Progress.Report(0);
  // Level 0 writes the bare bytes with no header, so such a copy is identical to its source.
  if (Compression > 0) {
    // Raised before anything is written to To.
    if (Engine == nullptr) Raise(Engine, VORTAQ_COMPRESS);
    std::uint8_t header[kCopyStreamHeaderSize];
    StoreCopyStreamHeader(Compression, header);
    if (!WriteAll(To, ToHandle, header, kCopyStreamHeaderSize)) return -VORTAQ_WRITEERR;
  }
  // The size serves the progress figure only; the loop itself runs until the source gives no more.
  const std::int64_t total = From->Seek(FromHandle, 0, kSeekFromEnd);
  From->Seek(FromHandle, 0, kSeekFromStart);
  std::int64_t done = 0;
  std::int32_t count;
  do {
    count = From->Read(FromHandle, buffer.data(), kCopyChunkSourceSize);
    if (count < 0) return -VORTAQ_READERR;
    // Reached when the source is empty or an exact multiple of the chunk size: two full chunks
    // take a third read that returns 0.
    if (count == 0) break;
    if (Compression > 0) {
      void* out = nullptr;
      std::uint32_t outBytes = 0;
      Engine->Compress(buffer.data(), static_cast<std::uint32_t>(count), Compression, out,
                       outBytes);
      // Takes the buffer over at once, so the raise and the error returns below free it too.
      const TMallocBuffer compressed(out);
      // The same limits that ReadChunk enforces. An empty result must not be written, because a
      // stored length of 0 reads as the end of the stream.
      if (outBytes < 1 || outBytes > static_cast<std::uint32_t>(kCopyChunkBufferSize)) {
        Raise(Engine, VORTAQ_COMPRESS);
      }
      // The length goes ahead of the bytes, so a reader knows how much to fetch before expanding.
      std::uint8_t length[kCopyChunkLengthSize];
      StoreChunkLength(static_cast<std::int32_t>(outBytes), length);
      if (!WriteAll(To, ToHandle, length, kCopyChunkLengthSize) ||
          !WriteAll(To, ToHandle, compressed.get(), static_cast<std::int32_t>(outBytes))) {
        return -VORTAQ_WRITEERR;
      }
    } else if (!WriteAll(To, ToHandle, buffer.data(), count)) {
      return -VORTAQ_WRITEERR;
    }
    done += count;
    Progress.Advance(done, total);
  } while (count == kCopyChunkSourceSize);
  // No closing mark is written: a reader stops at the end of the file or at the size it was given.
  Progress.Report(100);
  return 0;
}

// Reads the marker at From's position: true (with the level byte read)
// for a compressed copy; otherwise From goes back to where it was.
bool ReadStreamHeader(TDataEngine* Engine, TBaseFile* From, std::int32_t FromHandle) {
  // Moving by 0 from the current position just returns that position.
  const std::int64_t start = From->Seek(FromHandle, 0, kSeekFromCurrent);
  std::uint8_t marker[kCopyStreamMarkerSize];
  // A source shorter than the marker is a plain copy, not a damaged one.
  if (From->Read(FromHandle, marker, kCopyStreamMarkerSize) == kCopyStreamMarkerSize &&
      IsCopyStreamMarker(marker)) {
    std::uint8_t level = 0;
    // The level is read only to step past it, as expanding a chunk doesn't need it. A marker with
    // nothing behind it is a damaged copy.
    if (From->Read(FromHandle, &level, 1) != 1) Raise(Engine, VORTAQ_UNCOMPRESS);
    return true;
  }
  // The bytes just tested are content in a plain copy and must be read again.
  From->Seek(FromHandle, start, kSeekFromStart);
  return false;
}

// A failed read is passed back as a value, so that the callers can return -VORTAQ_READERR, while
// damaged data raises at once.
enum class TChunk { kRead, kEnd, kReadFailed };

// Reads one chunk and expands it into Expanded. kEnd when no length
// follows or the length is 0; a damaged chunk raises 15002.
TChunk ReadChunk(TDataEngine* Engine, TBaseFile* From, std::int32_t FromHandle,
                 std::vector<std::uint8_t>& Chunk, TMallocBuffer& Expanded,
                 std::int32_t& ExpandedBytes, std::int32_t& StoredBytes) {
  std::uint8_t lengthBytes[kCopyChunkLengthSize];
  const std::int32_t got = From->Read(FromHandle, lengthBytes, kCopyChunkLengthSize);
  if (got < 0) return TChunk::kReadFailed;
  // No bytes at all is a proper end; a length cut off partway is damage.
  if (got == 0) return TChunk::kEnd;
  if (got != kCopyChunkLengthSize) Raise(Engine, VORTAQ_UNCOMPRESS);
  const std::int32_t length = LoadChunkLength(lengthBytes);
  if (length == 0) return TChunk::kEnd;
  // Checked before the read, since Chunk must hold the whole length. Callers size it to
  // kCopyChunkBufferSize.
  if (length < 0 || length > kCopyChunkBufferSize) Raise(Engine, VORTAQ_UNCOMPRESS);
  const std::int32_t read = From->Read(FromHandle, Chunk.data(), length);
  if (read < 0) return TChunk::kReadFailed;
  if (read != length) Raise(Engine, VORTAQ_UNCOMPRESS);
  // Plain copies work without an engine; only expanding a chunk needs one.
  if (Engine == nullptr) Raise(Engine, VORTAQ_UNCOMPRESS);
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  Engine->Decompress(Chunk.data(), static_cast<std::uint32_t>(length), out, outBytes,
                     static_cast<std::uint32_t>(kCopyChunkSourceSize));
  // Owned before the size check, so an oversized result is freed when that check raises.
  Expanded.reset(out);
  if (outBytes > static_cast<std::uint32_t>(kCopyChunkSourceSize)) {
    Raise(Engine, VORTAQ_UNCOMPRESS);
  }
  // Both sizes go back because callers count differently: CopyFromFile advances by stored bytes,
  // ReadEmbedded by expanded ones.
  ExpandedBytes = static_cast<std::int32_t>(outBytes);
  StoredBytes = length;
  return TChunk::kRead;
}

// Ends To at its position: what was there before past the copy goes.
std::int32_t EndAtPosition(TBaseFile* To, std::int32_t ToHandle) {
  // A write of zero bytes cuts at the position and returns 0 when done; a refused cut returns
  // something else.
  return To->Write(ToHandle, nullptr, 0) == 0 ? 0 : -VORTAQ_WRITEERR;
}

// Reads one embedded copy of TotalBytes bytes at From's position; writes
// it to To from offset 0, or with To null only reads past it.
std::int32_t ReadEmbedded(TDataEngine* Engine, TBaseFile* From, std::int32_t FromHandle,
                          TBaseFile* To, std::int32_t ToHandle, std::int64_t TotalBytes,
                          TProgress* Progress) {
  // Plain reads of up to kCopyChunkSourceSize bytes use this buffer as well, so
  // kCopyChunkBufferSize must not be the smaller of the two.
  std::vector<std::uint8_t> chunk(kCopyChunkBufferSize);
  const bool compressed = ReadStreamHeader(Engine, From, FromHandle);
  // With a target, Progress must be given too; only a skip passes null for both.
  if (To != nullptr) {
    To->Seek(ToHandle, 0, kSeekFromStart);
    Progress->Report(0);
  }
  std::int64_t done = 0;
  // TotalBytes is the size before compression, without header and chunk lengths. With 0, only a
  // header is read, and a target ends up empty.
  while (done < TotalBytes) {
    const std::uint8_t* bytes = chunk.data();
    std::int32_t count = 0;
    TMallocBuffer expanded;
    if (compressed) {
      std::int32_t stored = 0;
      const TChunk result = ReadChunk(Engine, From, FromHandle, chunk, expanded, count, stored);
      if (result == TChunk::kReadFailed) return -VORTAQ_READERR;
      if (result == TChunk::kEnd) break;
      // A chunk never reaches past the size the container gives.
      if (count > TotalBytes - done) Raise(Engine, VORTAQ_UNCOMPRESS);
      bytes = static_cast<const std::uint8_t*>(expanded.get());
    } else {
      // Never asks for more than is left of this copy, because other data of the container may
      // follow it.
      const auto wanted = static_cast<std::int32_t>(
          std::min<std::int64_t>(TotalBytes - done, kCopyChunkSourceSize));
      count = From->Read(FromHandle, chunk.data(), wanted);
      if (count < 0) return -VORTAQ_READERR;
      if (count < 1) break;
    }
    // An empty chunk is not written: zero bytes would cut the target in the middle of the copy.
    if (To != nullptr && count > 0 && !WriteAll(To, ToHandle, bytes, count)) {
      return -VORTAQ_WRITEERR;
    }
    done += count;
    if (Progress != nullptr) Progress->Advance(done, TotalBytes);
  }
  // Nothing to finish on a skip: From already stands behind what was read.
  if (To == nullptr) return 0;
  Progress->Report(100);
  return EndAtPosition(To, ToHandle);
}

}  // namespace

std::int32_t TFileRegistry::CopyToFile(TBaseFile* FromFile, std::int32_t FromHandle,
                                       bool ToIsMemory, std::string_view ToName,
                                       std::uint8_t Compression, std::intptr_t ClientData,
                                       pCopyFileCallback CopyFileCallback,
                                       std::uint16_t ProgressPercent) {
  TBaseFile* toFile = nullptr;
  const std::int32_t toHandle = CreateFile(ToName, ToIsMemory, toFile, false, false);
  if (toHandle < 0) return toHandle;
  // Declared before the locks and so destroyed after them: both sections are released before the
  // handle closes.
  const THandleCloser closer(toFile, toHandle);
  const TSectionLock fromLock(FromFile);
  const TSectionLock toLock(toFile);
  TProgress progress(CopyFileCallback, ClientData, FromFile->FileName(), ProgressPercent);
  return WriteStream(FDataEngine, FromFile, FromHandle, toFile, toHandle, Compression, progress);
}

// Writes at ToHandle's current position and doesn't cut the target there, so a copy can sit among
// other data. The caller has to keep the source size, which CopyFromHandle and SkipFromHandle need
// as TotalBytes.
std::int32_t TFileRegistry::CopyToHandle(TBaseFile* FromFile, std::int32_t FromHandle,
                                         TBaseFile* ToFile, std::int32_t ToHandle,
                                         std::uint8_t Compression, std::intptr_t ClientData,
                                         pCopyFileCallback CopyFileCallback,
                                         std::uint16_t ProgressPercent) {
  const TSectionLock fromLock(FromFile);
  const TSectionLock toLock(ToFile);
  TProgress progress(CopyFileCallback, ClientData, FromFile->FileName(), ProgressPercent);
  return WriteStream(FDataEngine, FromFile, FromHandle, ToFile, ToHandle, Compression, progress);
}

std::int32_t TFileRegistry::CopyFromFile(TBaseFile* ToFile, std::int32_t ToHandle,
                                         bool FromIsMemory, std::string_view FromName,
                                         std::intptr_t ClientData,
                                         pCopyFileCallback CopyFileCallback,
                                         std::uint16_t ProgressPercent) {
  TBaseFile* fromFile = nullptr;
  bool markedReadOnly = false, readOnly = false;
  const std::int32_t fromHandle =
      OpenFile(FromName, FromIsMemory, fromFile, markedReadOnly, readOnly, true, false, false);
  // A failed open returns its code unchanged, before any section is locked.
  if (fromHandle < 0) return fromHandle;
  const THandleCloser closer(fromFile, fromHandle);
  const TSectionLock toLock(ToFile);
  const TSectionLock fromLock(fromFile);
  std::vector<std::uint8_t> chunk(kCopyChunkBufferSize);
  TProgress progress(CopyFileCallback, ClientData, ToFile->FileName(), ProgressPercent);
  progress.Report(0);

  std::int64_t total = fromFile->Seek(fromHandle, 0, kSeekFromEnd);
  fromFile->Seek(fromHandle, 0, kSeekFromStart);
  const bool compressed = ReadStreamHeader(FDataEngine, fromFile, fromHandle);
  // Progress of a compressed source counts stored bytes, and the header is not among those counted
  // below.
  if (compressed) total -= kCopyStreamHeaderSize;
  ToFile->Seek(ToHandle, 0, kSeekFromStart);
  std::int64_t done = 0;
  if (compressed) {
    for (;;) {
      // A fresh owner in each round frees the chunk before it.
      TMallocBuffer expanded;
      std::int32_t count = 0, stored = 0;
      const TChunk result =
          ReadChunk(FDataEngine, fromFile, fromHandle, chunk, expanded, count, stored);
      if (result == TChunk::kReadFailed) return -VORTAQ_READERR;
      if (result == TChunk::kEnd) break;
      if (count > 0 && !WriteAll(ToFile, ToHandle, expanded.get(), count)) {
        return -VORTAQ_WRITEERR;
      }
      // The length bytes count too, so the sum reaches total at the last chunk: the file's size
      // less its header.
      done += stored + kCopyChunkLengthSize;
      progress.Advance(done, total);
    }
  } else {
    std::int32_t count;
    do {
      count = fromFile->Read(fromHandle, chunk.data(), kCopyChunkSourceSize);
      if (count < 0) return -VORTAQ_READERR;
      // The last read may return 0, and writing that would be a cut rather than a copy.
      if (count > 0 && !WriteAll(ToFile, ToHandle, chunk.data(), count)) {
        return -VORTAQ_WRITEERR;
      }
      done += count;
      progress.Advance(done, total);
    } while (count == kCopyChunkSourceSize);
  }
  progress.Report(100);
  // A target of 500 bytes that took in 300 ends with 300.
  return EndAtPosition(ToFile, ToHandle);
}

std::int32_t TFileRegistry::CopyFromHandle(TBaseFile* ToFile, std::int32_t ToHandle,
                                           TBaseFile* FromFile, std::int32_t FromHandle,
                                           std::int64_t TotalBytes, std::intptr_t ClientData,
                                           pCopyFileCallback CopyFileCallback,
                                           std::uint16_t ProgressPercent) {
  const TSectionLock toLock(ToFile);
  const TSectionLock fromLock(FromFile);
  TProgress progress(CopyFileCallback, ClientData, ToFile->FileName(), ProgressPercent);
  return ReadEmbedded(FDataEngine, FromFile, FromHandle, ToFile, ToHandle, TotalBytes, &progress);
}

std::int32_t TFileRegistry::SkipFromHandle(TBaseFile* FromFile, std::int32_t FromHandle,
                                           std::int64_t TotalBytes) {
  const TSectionLock fromLock(FromFile);
  // The expanded size of a chunk isn't stored, so a compressed copy is expanded chunk by chunk
  // just to find where it ends. Damaged chunks raise here as they do in a real copy.
  ReadEmbedded(FDataEngine, FromFile, FromHandle, nullptr, 0, TotalBytes, nullptr);
  return 0;
}

}  // namespace vortaq
