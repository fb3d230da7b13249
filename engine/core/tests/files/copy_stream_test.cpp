/*
 * Checks the copy streams that the engine writes from its files and reads back into them, on disk
 * and in memory. At level 0 a stream is the plain source bytes; at the other levels tested it is a
 * 16-byte marker, a level byte and then chunks, each a 4-byte length and the compressed form of up
 * to 65536 source bytes. The fixture creates, copies, closes and rereads files through one engine.
 * The tests vary size, level and embedding, feed in damaged streams, and have a separate decoder
 * read a result.
 */
#include "core/files/copy_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "files_test_support.h"
#include "support/test_data.h"
#include "testing/largest_allocation.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace copy_stream_test {

using testing::Pattern;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

// Text that compresses, followed by bytes that do not.
std::string Source(std::size_t size) {
  // The pattern fills the whole string and the text then overwrites its first half. The phrase has
  // 12 characters, hence i % 12; a size of 1 keeps its pattern byte, as 1 / 2 is 0.
  std::string bytes = Pattern(size, 7);
  for (std::size_t i = 0; i < size / 2; ++i) bytes[i] = "copy stream "[i % 12];
  return bytes;
}

// The bool parameter picks where files live: true for memory, false for disk. It decides both the
// form of the name and the flag in the engine calls, and the two must agree.
class CopyStream : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  bool memory() const { return GetParam(); }
  std::string Name(std::string_view name) const {
    return memory() ? "\\Memory\\" + std::string(name) : folder_.Engine(name);
  }

  struct TOpen {
    TBaseFile* file = nullptr;
    std::int32_t handle = 0;
  };
  // Creates the file with the content and leaves it open.
  TOpen Make(std::string_view name, std::string_view content) {
    TOpen f;
    f.handle = engine_.CreateFile(Name(name), memory(), f.file, false, false);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. The check on the handle below keeps a failed create from being
    // written to.
    EXPECT_GT(f.handle, 0);
    if (f.handle > 0 && !content.empty()) {
      EXPECT_EQ(f.file->Write(f.handle, content.data(), static_cast<std::int32_t>(content.size())),
                static_cast<std::int32_t>(content.size()));
    }
    return f;
  }
  void Close(TOpen& f) {
    EXPECT_EQ(engine_.CloseFile(f.file, memory(), f.handle), 0);
    // Clearing the pair makes a closed file recognizable by its null pointer, which the bomb test
    // relies on to reopen its container.
    f = {};
  }
  // The whole content of a file, read through a handle of its own.
  std::string Content(std::string_view name) {
    TBaseFile* file = nullptr;
    bool marked = false, readOnly = false;
    const std::int32_t h =
        engine_.OpenFile(Name(name), memory(), file, marked, readOnly, false, false, false);
    EXPECT_GT(h, 0);
    if (h <= 0) return {};
    // Seeking to the end returns the size, and the second seek goes back so that the read starts
    // at the first byte.
    std::string bytes(static_cast<std::size_t>(file->Seek(h, 0, kSeekFromEnd)), '\0');
    file->Seek(h, 0, kSeekFromStart);
    if (!bytes.empty()) {
      EXPECT_EQ(file->Read(h, bytes.data(), static_cast<std::int32_t>(bytes.size())),
                static_cast<std::int32_t>(bytes.size()));
    }
    engine_.CloseFile(file, memory(), h);
    return bytes;
  }
  // The copy stream of the content at the level, as bytes.
  std::string StreamOf(std::string_view content, std::uint8_t level) {
    // The source handle stands at the end of what Make wrote, yet the whole content is copied, so
    // the copy does not start from the current position.
    TOpen source = Make("source.dat", content);
    EXPECT_EQ(engine_.CopyToFile(source.file, source.handle, memory(), Name("stream.cpy"), level, 0,
                                 nullptr, 0),
              0);
    Close(source);
    return Content("stream.cpy");
  }

  TempFolder folder_;
  // Declared after the folder and so destroyed before it.
  TDataEngine engine_;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, CopyStream, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Memory" : "Disk";
                         });

TEST_P(CopyStream, CompressedCopyIsMarkerLevelAndChunks) {
  const std::string source = Source(3 * 65536 + 100);
  const std::string stream = StreamOf(source, 6);
  ASSERT_GT(stream.size(), 17u);
  const TMD5Digest marker = MD5DigestOfString("VORTAQ_COMP");
  EXPECT_EQ(std::memcmp(stream.data(), &marker, 16), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(stream[16]), 6);
  // Walk the chunks: four, the first three of 65536 source bytes each.
  std::size_t at = 17;
  std::string decoded;
  int chunks = 0;
  while (at < stream.size()) {
    std::uint8_t lengthBytes[4];
    std::memcpy(lengthBytes, stream.data() + at, 4);
    const std::int32_t length = LoadChunkLength(lengthBytes);
    ASSERT_GT(length, 0);
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    // The expansion comes in a buffer that the caller has to free. The last argument is the most
    // that the chunk may expand to.
    engine_.Decompress(stream.data() + at + 4, static_cast<std::uint32_t>(length), out, outBytes,
                       65536);
    decoded.append(static_cast<const char*>(out), outBytes);
    std::free(out);
    EXPECT_EQ(outBytes, chunks < 3 ? 65536u : 100u);
    at += 4 + static_cast<std::size_t>(length);
    ++chunks;
  }
  EXPECT_EQ(at, stream.size());
  EXPECT_EQ(chunks, 4);
  EXPECT_EQ(decoded, source);
}

TEST_P(CopyStream, LevelZeroIsTheSourceBytes) {
  const std::string source = Source(70000);
  EXPECT_EQ(StreamOf(source, 0), source);
}

TEST_P(CopyStream, EmptySourceGivesTheHeaderAlone) {
  const std::string stream = StreamOf("", 9);
  ASSERT_EQ(stream.size(), 17u);
  EXPECT_EQ(static_cast<std::uint8_t>(stream[16]), 9);
  // A stream without chunks still has to empty the target, not leave it as it was.
  TOpen target = Make("target.dat", "old content");
  EXPECT_EQ(
      engine_.CopyFromFile(target.file, target.handle, memory(), Name("stream.cpy"), 0, nullptr, 0),
      0);
  Close(target);
  EXPECT_EQ(Content("target.dat"), "");
}

TEST_P(CopyStream, FilesRoundTripAtEverySizeAndLevel) {
  // Sizes on both sides of a chunk boundary: 65535 and 65536 fit one chunk, 65537 needs a second
  // one for a single byte.
  const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536};
  for (const std::uint8_t level : {0, 1, 9}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(::testing::Message() << "level " << int{level} << " size " << size);
      const std::string source = Source(size);
      StreamOf(source, level);
      // A longer file is replaced, not overwritten in part.
      TOpen target = Make("target.dat", std::string(size + 1000, 'x'));
      EXPECT_EQ(engine_.CopyFromFile(target.file, target.handle, memory(), Name("stream.cpy"), 0,
                                     nullptr, 0),
                0);
      Close(target);
      EXPECT_EQ(Content("target.dat"), source);
    }
  }
}

TEST_P(CopyStream, EmbeddedCopiesAreReadAndSkippedExactly) {
  for (const std::uint8_t level : {0, 1, 6}) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{65536}, std::size_t{2 * 65536 + 3}}) {
      SCOPED_TRACE(::testing::Message() << "level " << int{level} << " size " << size);
      const std::string source = Source(size);
      TOpen from = Make("from.dat", source);
      // The stream starts at offset 4, after HEAD, and NEXT follows it directly. A reader that
      // takes one byte too many or too few then misreads NEXT.
      TOpen container = Make("container.bak", "HEAD");
      container.file->Seek(container.handle, 0, kSeekFromEnd);
      ASSERT_EQ(engine_.CopyToHandle(from.file, from.handle, container.file, container.handle,
                                     level, 0, nullptr, 0),
                0);
      ASSERT_EQ(container.file->Write(container.handle, "NEXT", 4), 4);
      Close(from);

      // Read it back into a file.
      TOpen to = Make("to.dat", "stale bytes that must go");
      container.file->Seek(container.handle, 4, kSeekFromStart);
      // The size given is that of the source, not of the stream: for 2 * 65536 + 3 it is 131075
      // whatever the level. The level is not passed, so the reader has to learn from the stream
      // whether it is compressed.
      ASSERT_EQ(engine_.CopyFromHandle(to.file, to.handle, container.file, container.handle,
                                       static_cast<std::int64_t>(size), 0, nullptr, 0),
                0);
      char next[4] = {};
      ASSERT_EQ(container.file->Read(container.handle, next, 4), 4);
      EXPECT_EQ(std::string(next, 4), "NEXT");
      Close(to);
      EXPECT_EQ(Content("to.dat"), source);

      // Skip it.
      container.file->Seek(container.handle, 4, kSeekFromStart);
      // Skipping cannot just add the size to the position, because a compressed stream has another
      // length than its source.
      EXPECT_EQ(
          engine_.SkipFromHandle(container.file, container.handle, static_cast<std::int64_t>(size)),
          0);
      ASSERT_EQ(container.file->Read(container.handle, next, 4), 4);
      EXPECT_EQ(std::string(next, 4), "NEXT");
      Close(container);
    }
  }
}

struct ProgressLog {
  std::vector<std::uint16_t> percents;
  std::vector<std::string> names;
};

// ClientData carries the address of the log as an integer, so the log must outlive the copy. The
// name arrives by reference and is copied into the log.
bool RecordProgress(std::intptr_t ClientData, std::string& FileName, std::uint16_t Percent) {
  auto* log = reinterpret_cast<ProgressLog*>(ClientData);
  log->percents.push_back(Percent);
  log->names.push_back(FileName);
  return true;
}

TEST_P(CopyStream, ProgressReportsStepsOfTheEngineSideFile) {
  const std::string source = Source(10 * 65536);
  TOpen from = Make("from.dat", source);
  ProgressLog out;
  ASSERT_EQ(engine_.CopyToFile(from.file, from.handle, memory(), Name("stream.cpy"), 1,
                               reinterpret_cast<std::intptr_t>(&out), RecordProgress, 25),
            0);
  // Ten chunks move the percentage by 10 each. With a step of 25 a report waits until the last one
  // is exceeded by at least 25: 10 and 20 are passed over, 30 is reported, then 60 and 90, and 100
  // marks the end.
  EXPECT_EQ(out.percents, (std::vector<std::uint16_t>{0, 30, 60, 90, 100}));
  EXPECT_EQ(out.names.front(), Name("from.dat"));

  ProgressLog in;
  TOpen to = Make("to.dat", "");
  ASSERT_EQ(engine_.CopyFromFile(to.file, to.handle, memory(), Name("stream.cpy"),
                                 reinterpret_cast<std::intptr_t>(&in), RecordProgress, 50),
            0);
  ASSERT_GE(in.percents.size(), 3u);
  EXPECT_EQ(in.percents.front(), 0);
  EXPECT_EQ(in.percents.back(), 100);
  // Copying in names the target and copying out names the source, so it is the engine's file and
  // not the stream in both directions.
  EXPECT_EQ(in.names.front(), Name("to.dat"));

  // An empty source reports only the start and the end.
  TOpen empty = Make("empty.dat", "");
  ProgressLog none;
  ASSERT_EQ(engine_.CopyToFile(empty.file, empty.handle, memory(), Name("empty.cpy"), 0,
                               reinterpret_cast<std::intptr_t>(&none), RecordProgress, 0),
            0);
  EXPECT_EQ(none.percents, (std::vector<std::uint16_t>{0, 100}));
}

TEST_P(CopyStream, CopyOntoAnOpenFileIsRefused) {
  TOpen from = Make("from.dat", "x");
  TOpen busy = Make("busy.dat", "");
  // Both refusals come back as a negated error code, whereas the damaged streams further down
  // raise an exception.
  EXPECT_EQ(
      engine_.CopyToFile(from.file, from.handle, memory(), Name("busy.dat"), 0, 0, nullptr, 0),
      -VORTAQ_OSEACCES);
  EXPECT_EQ(
      engine_.CopyFromFile(busy.file, busy.handle, memory(), Name("missing.cpy"), 0, nullptr, 0),
      -VORTAQ_OSENOENT);
}

// Damaged streams: the chunk area of a compressed copy replaced by these
// bytes (a 4-byte length written as a number, then filler).
struct Damage {
  const char* what;
  std::int32_t length;
  std::size_t filler;
};

// The filler decides which check is hit. 131073 bytes do follow the length 131073, so its size is
// at fault and not a short file; 100 with 40 bytes runs into the end; 50 with 50 is complete and
// fails in decompression.
const Damage kDamages[] = {
    {"negative length", -5, 10},
    {"length past the chunk buffer", 131073, 131073},
    {"huge length", INT32_MAX, 16},
    {"chunk cut short", 100, 40},
    {"chunk that is not compressed data", 50, 50},
};

std::string Damaged(const Damage& d) {
  std::uint8_t header[kCopyStreamHeaderSize];
  // The header is valid, so the reader takes the stream as compressed and gets as far as the
  // chunk.
  StoreCopyStreamHeader(6, header);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  std::uint8_t length[4];
  StoreChunkLength(d.length, length);
  bytes.append(reinterpret_cast<const char*>(length), 4);
  bytes += Pattern(d.filler, 3);
  return bytes;
}

TEST_P(CopyStream, DamagedStreamsRaiseAndReleaseEverything) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    TOpen stream = Make("damaged.cpy", Damaged(d));
    // Closed first, because CopyFromFile opens the stream by name.
    Close(stream);
    TOpen to = Make("to.dat", "");
    try {
      engine_.CopyFromFile(to.file, to.handle, memory(), Name("damaged.cpy"), 0, nullptr, 0);
      ADD_FAILURE() << "no error";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_UNCOMPRESS);
    }
    // The copy's own handle is closed and no section lock is left held: a
    // thread of its own can take the target's, and the stream opens
    // exclusively again.
    std::thread([&] {
      to.file->LockFileSection();
      to.file->UnlockFileSection();
    }).join();
    TBaseFile* file = nullptr;
    bool marked = false, readOnly = false;
    // Asks for exclusive use, which a handle left open by the failed copy would prevent.
    const std::int32_t h =
        engine_.OpenFile(Name("damaged.cpy"), memory(), file, marked, readOnly, true, false, false);
    ASSERT_GT(h, 0);

    // The same stream embedded, read and skipped.
    for (const bool skip : {false, true}) {
      // The failed read leaves the handle inside the stream, so the skip needs a fresh start.
      file->Seek(h, 0, kSeekFromStart);
      try {
        if (skip) {
          engine_.SkipFromHandle(file, h, 1000);
        } else {
          engine_.CopyFromHandle(to.file, to.handle, file, h, 1000, 0, nullptr, 0);
        }
        ADD_FAILURE() << "no error";
      } catch (const EVORTAQEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), VORTAQ_UNCOMPRESS);
      }
    }
    EXPECT_EQ(engine_.CloseFile(file, memory(), h), 0);
    Close(to);
  }
}

TEST_P(CopyStream, ChunksNeverExpandPastTheirBounds) {
  // One chunk that expands to more than a chunk's 65536 source bytes.
  const std::string big(70000, 'a');
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  // 70000 equal bytes compress to a short, valid chunk, so its length passes and the expansion
  // past 65536 is what gets refused.
  engine_.Compress(big.data(), static_cast<std::uint32_t>(big.size()), 6, out, outBytes);
  std::uint8_t header[kCopyStreamHeaderSize];
  StoreCopyStreamHeader(6, header);
  std::uint8_t length[4];
  StoreChunkLength(static_cast<std::int32_t>(outBytes), length);
  std::string stream(reinterpret_cast<const char*>(header), sizeof header);
  stream.append(reinterpret_cast<const char*>(length), 4);
  stream.append(static_cast<const char*>(out), outBytes);
  std::free(out);

  TOpen container = Make("oversized.cpy", stream);
  TOpen to = Make("to.dat", "");
  container.file->Seek(container.handle, 0, kSeekFromStart);
  // The size of 1048576 is above 70000, so the container's limit is not what stops it.
  EXPECT_THROW(engine_.CopyFromHandle(to.file, to.handle, container.file, container.handle, 1 << 20,
                                      0, nullptr, 0),
               EVORTAQEngineError);
  // A well-formed chunk that reaches past the size the container gives.
  Close(container);
  StreamOf(Source(1000), 6);
  TBaseFile* file = nullptr;
  bool marked = false, readOnly = false;
  const std::int32_t h =
      engine_.OpenFile(Name("stream.cpy"), memory(), file, marked, readOnly, false, false, false);
  ASSERT_GT(h, 0);
  EXPECT_THROW(engine_.CopyFromHandle(to.file, to.handle, file, h, 999, 0, nullptr, 0),
               EVORTAQEngineError);
  engine_.CloseFile(file, memory(), h);
}

TEST_P(CopyStream, ACompressedBombIsRefusedWithinAChunksBound) {
  // One chunk of about 10 KB that expands to 10 MB of zeros.
  const std::string zeros(10'000'000, '\0');
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  engine_.Compress(zeros.data(), static_cast<std::uint32_t>(zeros.size()), 9, out, outBytes);
  // The chunk has to fit the buffer, or it would be refused for its length before its expansion
  // mattered.
  ASSERT_LT(outBytes, static_cast<std::uint32_t>(kCopyChunkBufferSize));
  std::uint8_t header[kCopyStreamHeaderSize];
  StoreCopyStreamHeader(9, header);
  std::uint8_t length[4];
  StoreChunkLength(static_cast<std::int32_t>(outBytes), length);
  std::string stream(reinterpret_cast<const char*>(header), sizeof header);
  stream.append(reinterpret_cast<const char*>(length), 4);
  stream.append(static_cast<const char*>(out), outBytes);
  std::free(out);
  TOpen container = Make("bomb.cpy", stream);
  TOpen to = Make("to.dat", "");

  enum class TWay { FromFile, FromHandle, Skip };
  for (const TWay way : {TWay::FromFile, TWay::FromHandle, TWay::Skip}) {
    SCOPED_TRACE(static_cast<int>(way));
    container.file->Seek(container.handle, 0, kSeekFromStart);
    // Declared outside the try, since the watch is destroyed when the error leaves its block. The
    // inner catch reads it before passing the error on.
    std::size_t largest = 0;
    try {
      testing::LargestAllocationWatch watch;
      try {
        if (way == TWay::FromFile) {
          // CopyFromFile opens the stream by name, so the test's own handle is closed first and
          // opened again at the end of the pass.
          Close(container);
          engine_.CopyFromFile(to.file, to.handle, memory(), Name("bomb.cpy"), 0, nullptr, 0);
        } else if (way == TWay::FromHandle) {
          engine_.CopyFromHandle(to.file, to.handle, container.file, container.handle, 1 << 20, 0,
                                 nullptr, 0);
        } else {
          engine_.SkipFromHandle(container.file, container.handle, 1 << 20);
        }
      } catch (...) {
        largest = watch.Largest();
        throw;
      }
      ADD_FAILURE() << "no error";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_UNCOMPRESS);
    }
    // The chunk buffers, never the bomb's expansion.
    if (testing::LargestAllocationWatch::Available()) {
      // 1 MiB leaves room for chunk buffers but not for the 10 MB that the chunk would expand to.
      EXPECT_LE(largest, std::size_t{1} << 20);
    }
    if (container.file == nullptr) {
      bool marked = false, readOnly = false;
      container.handle = engine_.OpenFile(Name("bomb.cpy"), memory(), container.file, marked,
                                          readOnly, false, false, false);
      ASSERT_GT(container.handle, 0);
    }
  }
  Close(container);
  Close(to);
}

// Compression callback that returns a chunk one byte longer than the chunk buffer. The memory
// really has that size, so the length alone is the reason for the refusal.
bool OversizedCompressor(std::intptr_t, const void*, std::uint32_t, std::uint8_t, void*& OutBuffer,
                         std::uint32_t& OutBytes) {
  OutBytes = kCopyChunkBufferSize + 1;
  OutBuffer = std::calloc(OutBytes, 1);
  return true;
}

TEST_P(CopyStream, WriterRefusesChunksItsReadersWouldRefuse) {
  engine_.SetCompressCallback(0, OversizedCompressor);
  TOpen from = Make("from.dat", "abc");
  try {
    engine_.CopyToFile(from.file, from.handle, memory(), Name("stream.cpy"), 6, 0, nullptr, 0);
    ADD_FAILURE() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_COMPRESS);
  }
  TBaseFile* file = nullptr;
  // An open file cannot be replaced, as busy.dat shows above, so a positive handle proves that the
  // failed copy let go of its target.
  EXPECT_GT(engine_.CreateFile(Name("stream.cpy"), memory(), file, false, false), 0)
      << "the target's handle was not closed";
}

TEST(CopyStreamOutside, PythonDecodesWhatTheEngineWrites) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // 274489 bytes make four full chunks and one of 12345, the five in the report.
  const std::string source = Source(4 * 65536 + 12345);
  WriteSystemFile(folder.System("source.dat"), source);
  TDataEngine engine;
  TBaseFile* file = nullptr;
  bool marked = false, readOnly = false;
  const std::int32_t h = engine.OpenFile(folder.Engine("source.dat"), false, file, marked, readOnly,
                                         false, false, false);
  ASSERT_GT(h, 0);
  ASSERT_EQ(engine.CopyToFile(file, h, false, folder.Engine("source.cpy"), 5, 0, nullptr, 0), 0);
  engine.CloseFile(file, false, h);

  const std::string command = "python3 " + testing::DataPath("decode_copy_stream.py") + " " +
                              folder.System("source.cpy") + " " + folder.System("decoded") + " > " +
                              folder.System("report");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadSystemFile(folder.System("report")), "level 5 chunks 5\n");
  EXPECT_EQ(ReadSystemFile(folder.System("decoded")), source);
}

}  // namespace copy_stream_test
}  // namespace
}  // namespace vortaq
