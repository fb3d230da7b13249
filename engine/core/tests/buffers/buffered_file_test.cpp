#include "core/buffers/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/engine/data_engine.h"
#include "files/files_test_support.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace buffered_file_test {

using testing::Pattern;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::WriteSystemFile;

struct TTransfer {
  std::int64_t Position;
  std::int32_t Bytes;
  bool operator==(const TTransfer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TTransfer& t) {
  return out << "{" << t.Position << ", " << t.Bytes << "}";
}

// A file kind of the tests: a header of HeaderBytes on disk, blocks of
// BlockBytes, the count of blocks used kept in memory, plain buffers. It
// logs every transfer and can be told to fail its writes.
class TBlockFile : public TBufferedFile {
 public:
  TBlockFile(TOwningTable& Table, TDataEngine& Engine) : TBufferedFile(Table, &Engine) {}
  ~TBlockFile() override { TBlockFile::CloseFile(); }

  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }
  void BufferError() override { RaiseTableError(VORTAQ_MEMOCORRUPT); }
  void IncIOBlocksUsed() override { ++used; }
  std::int32_t GetMaxBuffers() override { return maxBuffers; }
  std::int32_t GetIOBlockSize() override { return blockBytes; }
  std::int32_t GetBufferSize() override { return blockBytes; }
  std::int64_t GetHeaderSize() override { return headerBytes; }
  std::int32_t GetIOBlocksUsed() override { return used; }
  std::int32_t GetLastUpdateStamp() override { return 0; }
  std::uint8_t GetMRUBuffers() override { return 4; }
  std::uint8_t GetBufferExpand() override { return expand; }
  std::int32_t GetCursorReadAheadBuffers(TReadingCursor* Cursor, std::uint8_t Direction) override {
    return Cursor != nullptr ? Cursor->GetReadAheadCount(ReadAheadBuffers(), Direction) : 1;
  }
  void GetCursorReadAheadRecords(TReadingCursor* Cursor, std::uint8_t Direction,
                                 std::vector<std::int32_t>& Numbers) override {
    if (Cursor != nullptr) Cursor->GetReadAheadRecords(ReadAheadBuffers(), Direction, Numbers);
  }
  bool CursorWalkReads(TReadingCursor* Cursor, std::int32_t Number) override {
    return Cursor == nullptr || Cursor->WalkReads(Number);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  bool CheckForChanges() override { return false; }
  void CheckHeader() override {}
  bool RepairHeader(TReadingCursor*, bool) override { return true; }

  std::int32_t Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) override {
    reads.push_back({GetPos(), NumBytes});
    return TBufferedFile::Read(Buffer, NumBytes, IgnoreLessBytes);
  }
  std::int32_t ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes,
                      bool IgnoreLessBytes) override {
    reads.push_back({Position, NumBytes});
    return TBufferedFile::ReadAt(Position, Buffer, NumBytes, IgnoreLessBytes);
  }
  void Write(const void* Buffer, std::int32_t NumBytes) override {
    if (failWrites) RaiseTableError(VORTAQ_WRITEERR);
    writes.push_back({GetPos(), NumBytes});
    TBufferedFile::Write(Buffer, NumBytes);
  }

  TSpareBufferPool* SparePool() override { return pool; }

  std::int32_t MaxBuffers(std::int32_t Memory, std::int32_t Count, std::int64_t Object) {
    return MaxBuffersFor(Memory, Count, Object);
  }

  std::int32_t blockBytes = 64;
  std::int64_t headerBytes = 100;
  std::int32_t used = 0;
  std::int32_t maxBuffers = 16;
  std::uint8_t expand = 8;
  bool failWrites = false;
  TSpareBufferPool* pool = nullptr;
  std::vector<TTransfer> reads;
  std::vector<TTransfer> writes;
};

class BufferedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // The bytes that block n holds on disk.
  std::string Block(std::int32_t n) const {
    return Pattern(static_cast<std::size_t>(file_->blockBytes), static_cast<std::uint32_t>(n));
  }

  // A file of Blocks blocks on disk (and Used counted, Blocks by default),
  // open, with a cache of MaxBuffers.
  void Make(std::int32_t Blocks, std::int32_t MaxBuffers = 16, std::int32_t BlockBytes = 64,
            std::int32_t Used = -1) {
    file_ = std::make_unique<TBlockFile>(table_, engine_);
    file_->blockBytes = BlockBytes;
    file_->maxBuffers = MaxBuffers;
    std::string content(static_cast<std::size_t>(file_->headerBytes), '\xEE');
    for (std::int32_t n = 1; n <= Blocks; ++n) content += Block(n);
    WriteSystemFile(folder_.System("t.blk"), content);
    file_->SetFileName(folder_.Engine("t.blk"));
    file_->OpenFile();
    file_->used = Used < 0 ? Blocks : Used;
    file_->InitializeBuffers();
  }

  std::int64_t At(std::int32_t n) const {
    return file_->headerBytes + std::int64_t{n - 1} * file_->blockBytes;
  }

  TBuffer* Get(std::int32_t n, std::uint8_t Direction = kDirectionNone) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file_->GetBuffer(&cursor_, 0, n, Direction != kDirectionNone, Direction, buffer));
    return buffer;
  }
  // Gets and gives back at once.
  TBuffer* Touch(std::int32_t n, std::uint8_t Direction = kDirectionNone) {
    TBuffer* buffer = Get(n, Direction);
    file_->PutBuffer(buffer);
    return buffer;
  }

  // Block numbers from the most to the least recently used.
  std::vector<std::int32_t> Order() const {
    std::vector<std::int32_t> numbers;
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      numbers.push_back(b->Number());
    }
    return numbers;
  }
  // The same walked backward from the tail, reversed: must agree.
  std::vector<std::int32_t> OrderFromTail() const {
    std::vector<std::int32_t> numbers;
    for (TBuffer* b = file_->LastBuffer(); b != nullptr; b = b->PrevBuffer()) {
      numbers.insert(numbers.begin(), b->Number());
    }
    return numbers;
  }

  // The dirty blocks a walk of the MRU list finds, and those the cache's
  // dirty list holds, both in ascending order: must agree.
  std::vector<std::int32_t> DirtyByWalk() const {
    std::vector<std::int32_t> numbers;
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      if (b->IsDirty()) numbers.push_back(b->Number());
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  std::vector<std::int32_t> DirtyListed() const {
    std::vector<std::int32_t> numbers;
    for (const TBuffer* b : file_->DirtyBuffers()) numbers.push_back(b->Number());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  // The clean, unused blocks a walk of the MRU list finds, and those the
  // cache's evictable list holds, both from the most to the least recently
  // used: must agree (the list's oldest is the next victim).
  std::vector<std::int32_t> EvictableByWalk() const {
    std::vector<std::int32_t> numbers;
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      if (b->IsEvictable()) numbers.push_back(b->Number());
    }
    return numbers;
  }
  std::vector<std::int32_t> EvictableListed() const {
    std::vector<std::int32_t> numbers;
    const TBuffer* newest = nullptr;
    for (TBuffer* b = file_->OldestEvictable(); b != nullptr; b = b->NewerEvictable()) {
      numbers.insert(numbers.begin(), b->Number());
      newest = b;
    }
    EXPECT_EQ(newest, file_->NewestEvictable());
    EXPECT_EQ(static_cast<std::int32_t>(numbers.size()), file_->EvictableCount());
    return numbers;
  }

  static std::string Image(const TBuffer* b) {
    return std::string(reinterpret_cast<const char*>(b->Buffer()),
                       static_cast<std::size_t>(b->Size()));
  }
  static void Fill(TBuffer* b, char c) {
    const std::string bytes(static_cast<std::size_t>(b->Size()), c);
    b->CopyBuffer(bytes.data());
  }

  template <typename F>
  static std::uint16_t CodeOf(F&& operation) {
    try {
      operation();
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
  TFakeCursor cursor_{&table_.session};
  std::unique_ptr<TBlockFile> file_;
};

// A closed file's buffer objects serve the next file of their size, bound
// to it and holding its bytes; a file of another size makes its own, and
// the pool keeps no more than its bound.
TEST_F(BufferedFile, AClosedFilesSpareBuffersServeTheNextFileOfTheirSize) {
  TSpareBufferPool pool(1 << 20);
  Make(8);
  file_->pool = &pool;
  for (std::int32_t n = 1; n <= 8; ++n) Touch(n);
  file_->CloseFile();
  ASSERT_EQ(pool.HeldCount(), 8u);

  // Another file of other bytes, read through the pooled objects.
  std::string content(100, '\xEE');
  for (std::int32_t n = 1; n <= 8; ++n) content += Pattern(64, static_cast<std::uint32_t>(n + 100));
  WriteSystemFile(folder_.System("u.blk"), content);
  for (const std::int32_t size : {32, 64}) {
    TBlockFile other(table_, engine_);
    other.pool = &pool;
    other.blockBytes = size;
    other.SetFileName(folder_.Engine("u.blk"));
    other.OpenFile();
    other.used = 4;
    other.InitializeBuffers();
    for (std::int32_t n = 1; n <= 4; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(other.GetBuffer(&cursor_, 0, n, false, kDirectionNone, buffer));
      EXPECT_EQ(&buffer->BufferedFile(), &other);
      const std::string expected =
          size == 64 ? Pattern(64, static_cast<std::uint32_t>(n + 100))
                     : content.substr(100 + static_cast<std::size_t>((n - 1) * size), 32);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Buffer()),
                            static_cast<std::size_t>(buffer->Size())),
                expected)
          << size << " " << n;
      other.PutBuffer(buffer);
    }
    // The 32-byte file finds none of its size; the 64-byte one takes all
    // of its size in one batch, leaving the 32-byte file's.
    EXPECT_EQ(pool.HeldCount(), size == 32 ? 8u : 4u) << size;
    other.CloseFile();
  }
  EXPECT_EQ(pool.HeldCount(), 12u);  // 8 of 64 bytes, 4 of 32
  pool.SetBoundBytes(pool.HeldBytes() / 2);
  EXPECT_LE(pool.HeldBytes(), pool.BoundBytes());
  EXPECT_GT(pool.HeldCount(), 0u);
  pool.SetBoundBytes(0);
  EXPECT_EQ(pool.HeldCount(), 0u);
  EXPECT_EQ(pool.HeldBytes(), 0);
}

TEST_F(BufferedFile, TheNextBlockIsAppendedWithoutReading) {
  Make(5);
  TBuffer* buffer = Get(6);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(file_->reads.empty());
  EXPECT_EQ(file_->IOBlocksUsed(), 6);
  EXPECT_EQ(file_->CacheHits(), 1);
  EXPECT_EQ(file_->CacheMisses(), 0);
  EXPECT_EQ(buffer->Number(), 6);
  EXPECT_EQ(buffer->UseCount(), 1);
  EXPECT_FALSE(buffer->IsDirty());
  EXPECT_EQ(Image(buffer), std::string(64, '\0'));
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{6}));
  EXPECT_EQ(cursor_.changeTests, 0);
}

TEST_F(BufferedFile, AppendingPastTheMaximumFileSizeRaisesTableFull) {
  struct Case {
    std::int64_t headerBytes;
    std::uint16_t code;
  };
  const std::int64_t max = engine_.MaximumFileSize();
  for (const Case& c : {Case{max - 5 * 64, 0}, Case{max - 5 * 64 + 1, VORTAQ_TABLEFULL}}) {
    Make(5);
    file_->headerBytes = c.headerBytes;  // only the computed size matters
    EXPECT_EQ(CodeOf([&] { Touch(6); }), c.code) << c.headerBytes;
    EXPECT_EQ(file_->IOBlocksUsed(), c.code == 0 ? 6 : 5);
    EXPECT_EQ(file_->BufferCount(), c.code == 0 ? 1 : 0);
  }
}

TEST_F(BufferedFile, AMissReadsItsForwardWindowInOneRead) {
  Make(10);
  cursor_.readAhead = 4;
  TBuffer* buffer = Get(3, kDirectionForward);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(file_->reads, (std::vector<TTransfer>{{At(3), 4 * 64}}));
  EXPECT_EQ(file_->Reads(), 1);
  EXPECT_EQ(file_->TotalReads(), 4 * 64);
  EXPECT_EQ(file_->CacheMisses(), 1);
  EXPECT_EQ(buffer->Number(), 3);
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(OrderFromTail(), Order());
  for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
    EXPECT_EQ(Image(b), Block(b->Number())) << b->Number();
    EXPECT_FALSE(b->IsDirty());
  }
  // The cursor was asked with the file's limit and the direction.
  EXPECT_EQ(cursor_.readAheadAsks,
            (std::vector<std::pair<std::int32_t, std::uint8_t>>{{file_->ReadAheadBuffers(), 1}}));
  // The window's other blocks are hits now.
  file_->PutBuffer(buffer);
  Touch(5);
  Touch(6);
  EXPECT_EQ(file_->reads.size(), 1u);
  EXPECT_EQ(file_->CacheHits(), 2);
}

// Read-ahead follows travel: after a first read, a miss gets its window
// only beyond that read in its direction and no farther than the read was
// long; a random miss reads its block alone, and an emptied cache starts
// afresh.
TEST_F(BufferedFile, OnlyAMissContinuingTheLastReadReadsAhead) {
  struct TCase {
    const char* Name;
    std::int32_t First;  // read first with a window of 4 forward
    bool Free;           // the cache emptied in between
    std::int32_t Then;
    std::uint8_t Direction;
    std::int32_t Blocks;  // read by the second miss
  };
  const std::uint8_t f = kDirectionForward;
  const std::uint8_t b = kDirectionBackward;
  for (const TCase& c : {
           TCase{"next block forward", 20, false, 24, f, 4},
           TCase{"forward within the last window's length", 20, false, 27, f, 4},
           TCase{"forward beyond it", 20, false, 28, f, 1},
           TCase{"forward but behind the read", 20, false, 10, f, 1},
           TCase{"next block backward", 20, false, 19, b, 4},
           TCase{"backward within the length", 20, false, 16, b, 4},
           TCase{"backward beyond it", 20, false, 15, b, 1},
           TCase{"backward but ahead of the read", 20, false, 30, b, 1},
           TCase{"random, after the cache was emptied", 20, true, 40, f, 4},
       }) {
    SCOPED_TRACE(c.Name);
    Make(60);
    cursor_.readAhead = 4;
    Touch(c.First, f);
    ASSERT_EQ(file_->reads.back(), (TTransfer{At(c.First), 4 * 64}));
    if (c.Free) file_->FreeBuffers();
    Touch(c.Then, c.Direction);
    const std::int32_t low = c.Direction == f ? c.Then : c.Then - c.Blocks + 1;
    EXPECT_EQ(file_->reads.back(), (TTransfer{At(low), c.Blocks * 64}));
    // A window read for travel in turn leads the next miss on.
    const std::int32_t next = c.Direction == f ? c.Then + c.Blocks : c.Then - c.Blocks;
    Touch(next, c.Direction);
    EXPECT_EQ(file_->reads.back().Bytes, 4 * 64);
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, AScatteredMissReadsTheCursorsNextBlocksInAFewReads) {
  struct TCase {
    const char* Name;
    std::int32_t Blocks;  // in the file, of 1024 bytes
    std::int32_t Cache;
    std::uint8_t Direction;
    std::vector<TTransfer> Reads;  // in blocks: {first, count}
    std::vector<std::int32_t> Cached;
  };
  // The cursor stands on block 10 and reads 30, 11, 2 and 12 next.
  const std::uint8_t f = kDirectionForward;
  for (const TCase& c : {
           TCase{"near blocks share a read, far ones read alone", 64, 16, f,
                 {{2, 1}, {30, 1}, {10, 3}}, {2, 10, 11, 12, 30}},
           TCase{"backward alike", 64, 16, kDirectionBackward,
                 {{2, 1}, {30, 1}, {10, 3}}, {2, 10, 11, 12, 30}},
           TCase{"a random probe reads its one block", 64, 16, kDirectionNone, {{10, 1}}, {10}},
           TCase{"a file the cache holds whole comes in at once", 40, 64, f, {{1, 40}}, {}},
       }) {
    SCOPED_TRACE(c.Name);
    Make(c.Blocks, c.Cache, 1024);
    cursor_.readNext = {10, 30, 11, 2, 12};
    Touch(10, c.Direction);
    std::vector<TTransfer> expected;
    for (const TTransfer& r : c.Reads) expected.push_back({At(r.Position), r.Bytes * 1024});
    EXPECT_EQ(file_->reads, expected);
    std::vector<std::int32_t> cached = c.Cached;
    if (cached.empty()) {
      for (std::int32_t n = 1; n <= c.Blocks; ++n) cached.push_back(n);
    }
    // The block asked for is the most recent; every block holds its bytes.
    EXPECT_EQ(file_->FirstBuffer()->Number(), 10);
    std::vector<std::int32_t> order;
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      EXPECT_EQ(Image(b), Block(b->Number())) << b->Number();
      order.push_back(b->Number());
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, cached);
    file_->CloseFile();
  }
}

// A walk of a few scattered records (a TOP of a few rows along an index)
// in a file the cache could hold whole: each wanted block read alone, not
// the chunk around it, or every short walk would read and place chunks
// for records it never reaches. Chunks of 64 blocks here; the blocks
// wanted are weighed against the chunks they fall in (Weighed), or, with
// that path off, against one chunk.
TEST_F(BufferedFile, AShortScatteredWalkReadsOnlyItsBlocks) {
  struct TCase {
    const char* Name;
    bool Weighed;
    std::vector<std::int32_t> Next;
    std::vector<TTransfer> Reads;  // in blocks: {first, count}
    std::size_t Placed;
  };
  for (const TCase& c : {
           TCase{"two far blocks", true, {10, 130}, {{130, 1}, {10, 1}}, 2},
           TCase{"three, two of them near", true, {10, 11, 150}, {{150, 1}, {10, 2}}, 3},
           TCase{"four, each in a chunk of its own but two", true, {10, 70, 130, 150},
                 {{70, 1}, {130, 1}, {150, 1}, {10, 1}}, 4},
           TCase{"a fair part of its one chunk brings it", true, {10, 12, 14, 16}, {{1, 64}}, 64},
           TCase{"unweighed, enough blocks bring their chunks, joined", false, {10, 70, 130, 150},
                 {{1, 192}}, 192},
       }) {
    SCOPED_TRACE(c.Name);
    const TFastPathsKept kept;
    SetFastPath(TFastPath::ScatteredChunksWeighed, c.Weighed);
    Make(200, 256, 1024);
    cursor_.readNext = c.Next;
    Touch(10, kDirectionForward);
    std::vector<TTransfer> expected;
    for (const TTransfer& r : c.Reads) expected.push_back({At(r.Position), r.Bytes * 1024});
    EXPECT_EQ(file_->reads, expected);
    EXPECT_EQ(file_->FirstBuffer()->Number(), 10);
    EXPECT_EQ(Order().size(), c.Placed);
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer())
      EXPECT_EQ(Image(b), Block(b->Number())) << b->Number();
    file_->CloseFile();
  }
}

// A window read for a walk in record order through records its view hides
// (a sparse filter): the hidden ones are read through, not kept, so that a
// table closed after the walk makes and frees no buffer it never used.
// The block asked for is kept whatever the view says; with the path off,
// the whole window.
TEST_F(BufferedFile, AWindowKeepsOnlyTheRecordsTheWalkReads) {
  struct TCase {
    const char* Name;
    bool PassedOver;
    std::uint8_t Direction;
    std::vector<std::int32_t> Hidden;
    std::vector<std::int32_t> Cached;
  };
  const std::uint8_t f = kDirectionForward;
  const std::uint8_t b = kDirectionBackward;
  for (const TCase& c : {
           TCase{"forward", true, f, {6, 7, 9, 11, 12}, {5, 8, 10}},
           TCase{"backward", true, b, {2, 3, 4}, {1, 5}},
           TCase{"the block asked for though hidden", true, f, {5, 6}, {5, 7, 8, 9, 10, 11, 12}},
           TCase{"nothing hidden", true, f, {}, {5, 6, 7, 8, 9, 10, 11, 12}},
           TCase{"path off", false, f, {6, 7, 9, 11, 12}, {5, 6, 7, 8, 9, 10, 11, 12}},
       }) {
    SCOPED_TRACE(c.Name);
    const TFastPathsKept kept;
    SetFastPath(TFastPath::HiddenBlocksPassedOver, c.PassedOver);
    Make(20, 16);
    cursor_.readAhead = 8;
    cursor_.hidden = c.Hidden;
    TBuffer* buffer = Get(5, c.Direction);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Number(), 5);
    EXPECT_EQ(Image(buffer), Block(5));
    file_->PutBuffer(buffer);
    // One read of the window whatever it keeps.
    const std::int32_t first = c.Direction == f ? 5 : 1;
    const std::int32_t count = c.Direction == f ? 8 : 5;
    EXPECT_EQ(file_->reads, (std::vector<TTransfer>{{At(first), count * 64}}));
    std::vector<std::int32_t> cached;
    for (TBuffer* held = file_->FirstBuffer(); held != nullptr; held = held->NextBuffer()) {
      EXPECT_EQ(Image(held), Block(held->Number())) << held->Number();
      cached.push_back(held->Number());
    }
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, c.Cached);
    // A hidden record asked for later is read then.
    if (!c.Hidden.empty() && c.PassedOver) {
      const std::int32_t later = c.Hidden.back();
      EXPECT_EQ(Image(Touch(later)), Block(later));
    }
    cursor_.hidden.clear();
    file_->CloseFile();
  }
}

// A cache of 4 holding blocks 1 to 4 and a walk reading 5, 6, 1, 2, 3, 4.
// Kept by recency alone, each block the walk reaches next has just been
// evicted for the one before it; the blocks a walk passes go first, so it
// reads only the blocks the cache lacks.
TEST_F(BufferedFile, AWalkThatPassesOnceReadsOnlyTheBlocksTheCacheLacks) {
  struct TCase {
    const char* Name;
    bool Passes;
    std::int32_t Reads;
    std::vector<std::int32_t> Order;  // most recent first
  };
  for (const TCase& c : {
           TCase{"a walk", true, 3, {1, 2, 3, 4}},
           TCase{"reads kept by recency", false, 6, {4, 3, 2, 1}},
       }) {
    SCOPED_TRACE(c.Name);
    Make(10, 4);
    for (const std::int32_t n : {1, 2, 3, 4}) Touch(n);
    cursor_.passesOnce = c.Passes;
    const std::int32_t before = file_->Reads();
    for (const std::int32_t n : {5, 6, 1, 2, 3, 4}) {
      EXPECT_EQ(Image(Touch(n, kDirectionForward)), Block(n)) << n;
    }
    EXPECT_EQ(file_->Reads() - before, c.Reads);
    EXPECT_EQ(Order(), c.Order);
    EXPECT_EQ(OrderFromTail(), Order());
    EXPECT_EQ(EvictableListed(), EvictableByWalk());
    // A random probe of the same cursor still goes to the head.
    Touch(2);
    EXPECT_EQ(Order().front(), 2);
    EXPECT_EQ(EvictableListed(), EvictableByWalk());
    cursor_.passesOnce = false;
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, ReadingBackwardFrom10With4ReadsBlocks7To10AndLeaves10MostRecent) {
  Make(20);
  cursor_.readAhead = 4;
  TBuffer* buffer = Get(10, kDirectionBackward);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(file_->reads, (std::vector<TTransfer>{{At(7), 4 * 64}}));
  EXPECT_EQ(buffer->Number(), 10);
  EXPECT_EQ(file_->FirstBuffer(), buffer);
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{10, 9, 8, 7}));
  EXPECT_EQ(OrderFromTail(), Order());
  EXPECT_EQ(Image(buffer), Block(10));
  EXPECT_EQ(Image(file_->LastBuffer()), Block(7));
}

TEST_F(BufferedFile, TheWindowStopsAtTheEndsOfTheFile) {
  struct Case {
    std::int32_t block;
    std::uint8_t direction;
    std::int32_t cursorCount;
    bool readAhead;
    std::int32_t first;
    std::int32_t count;
  };
  const Case cases[] = {
      {9, kDirectionForward, 4, true, 9, 2},    // blocks used: 10
      {3, kDirectionBackward, 8, true, 1, 3},   // never below block 1
      {3, kDirectionForward, 0, true, 3, 1},    // a count below 1 reads one
      {5, kDirectionForward, 4, false, 5, 1},   // no read-ahead asked
      {5, kDirectionNone, 4, true, 5, 1},       // no direction
      {10, kDirectionForward, 4, true, 10, 1},  // the last block
      // Backward too the count is cut to the blocks from the block to the
      // end of the file.
      {9, kDirectionBackward, 4, true, 8, 2},
  };
  for (const Case& c : cases) {
    Make(10);
    cursor_.readAhead = c.cursorCount;
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, c.block, c.readAhead, c.direction, buffer));
    EXPECT_EQ(buffer->Number(), c.block);
    EXPECT_EQ(file_->reads, (std::vector<TTransfer>{{At(c.first), c.count * 64}}))
        << "block " << c.block << " direction " << int{c.direction};
    EXPECT_EQ(file_->BufferCount(), c.count);
  }
}

TEST_F(BufferedFile, HitsComeFromTheMRUProbeOrTheBlockMapAndMoveToTheHead) {
  Make(10, 16);
  for (std::int32_t n = 1; n <= 8; ++n) Touch(n);
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  const std::int32_t misses = file_->CacheMisses();
  Touch(6);  // within the probe
  Touch(2);  // found by the search
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 6, 8, 7, 5, 4, 3, 1}));
  EXPECT_EQ(OrderFromTail(), Order());
  EXPECT_EQ(file_->CacheMisses(), misses);
  EXPECT_EQ(file_->CacheHits(), 2);
  EXPECT_EQ(file_->reads.size(), 8u);
  // Hits never ask for the change test.
  EXPECT_EQ(cursor_.changeTests, 8);
}

TEST_F(BufferedFile, ReadAheadRefreshesOnlyCleanUnusedBuffersAndLeavesThemInPlace) {
  Make(10);
  Touch(6);
  TBuffer* dirty = Get(5);
  Fill(dirty, 'd');
  file_->PutBuffer(dirty);
  TBuffer* inUse = Get(4);
  Touch(2);  // most recent, and the read that the window below continues
  // Another session rewrites blocks 4 to 6 on disk.
  std::string content = ReadSystemFile(folder_.System("t.blk"));
  for (std::int32_t n = 4; n <= 6; ++n) {
    content.replace(static_cast<std::size_t>(At(n)), 64, std::string(64, 'x'));
  }
  WriteSystemFile(folder_.System("t.blk"), content);

  cursor_.readAhead = 5;
  Touch(3, kDirectionForward);  // reads 3 to 7
  EXPECT_EQ(file_->reads.back(), (TTransfer{At(3), 5 * 64}));
  EXPECT_EQ(Image(file_->FirstBuffer()), Block(3));
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{3, 7, 2, 4, 5, 6}));
  auto find = [&](std::int32_t n) {
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      if (b->Number() == n) return b;
    }
    return static_cast<TBuffer*>(nullptr);
  };
  EXPECT_EQ(Image(find(6)), std::string(64, 'x'));  // clean, unused: refreshed
  EXPECT_EQ(Image(find(5)), std::string(64, 'd'));  // dirty: kept
  EXPECT_TRUE(find(5)->IsDirty());
  EXPECT_EQ(Image(find(4)), Block(4));  // in use: kept
  file_->PutBuffer(inUse);
}

TEST_F(BufferedFile, AFullCacheReusesTheLeastRecentlyUsedCleanUnusedBuffer) {
  Make(10, 4);
  TBuffer* held = Get(1);
  TBuffer* dirty = Get(2);
  Fill(dirty, 'd');
  file_->PutBuffer(dirty);
  Touch(3);
  Touch(4);
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{4, 3, 2, 1}));
  TBuffer* fifth = Get(5);  // 1 is in use, 2 dirty: 3 goes
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{5, 4, 2, 1}));
  EXPECT_EQ(OrderFromTail(), Order());
  EXPECT_EQ(Image(fifth), Block(5));
  EXPECT_EQ(file_->BufferCapacity(), 4);
  EXPECT_TRUE(file_->writes.empty());
  file_->PutBuffer(fifth);
  file_->PutBuffer(held);
  // The sorted list still finds every block, so these are hits.
  const std::int32_t reads = file_->Reads();
  for (std::int32_t n : {1, 2, 4, 5}) Touch(n);
  EXPECT_EQ(file_->Reads(), reads);
}

// The content generation moves with every step that may change what a
// look-up of a cached block hands out, and only then: a hit, repeated or
// not, leaves it; a dirtying, a write-back, a miss placing blocks, an
// eviction, a drop of the whole cache or its shrinking each take a new one,
// never seen before.
TEST_F(BufferedFile, TheContentGenerationMovesWithEveryChangeOfWhatALookupHandsOut) {
  Make(10, 4);
  for (std::int32_t n : {1, 2, 3}) Touch(n);
  struct Step {
    const char* what;
    std::function<void()> run;
    bool moves;
  };
  TBuffer* held = nullptr;
  const std::vector<Step> steps = {
      {"a hit", [&] { Touch(2); }, false},
      {"hits through the MRU probe and the map",
       [&] {
         for (std::int32_t n : {1, 3, 1}) Touch(n);
       },
       false},
      {"a buffer taken and given back", [&] { held = Get(3); file_->PutBuffer(held); }, false},
      {"a dirtying", [&] { held = Get(3); Fill(held, 'x'); file_->PutBuffer(held); }, true},
      {"a second dirtying of a dirty buffer", [&] { held = Get(3); Fill(held, 'y'); file_->PutBuffer(held); }, true},
      {"a write-back", [&] { file_->FlushBuffers(false); }, true},
      {"a miss placing a block in room left", [&] { Touch(4); }, true},
      {"a miss evicting a block", [&] { Touch(5); }, true},
      {"the cache emptied", [&] { file_->FreeBuffers(); }, true},
      {"a miss into the emptied cache", [&] { Touch(6); }, true},
      {"misses filling the cache again",
       [&] {
         for (std::int32_t n : {7, 8, 9}) Touch(n);
       },
       true},
      {"the cache shrunk",
       [&] {
         file_->maxBuffers = 2;
         file_->AdjustBuffers();
       },
       true},
  };
  std::vector<std::uint64_t> seen{file_->ContentGeneration()};
  for (const Step& step : steps) {
    const std::uint64_t before = file_->ContentGeneration();
    step.run();
    const std::uint64_t after = file_->ContentGeneration();
    if (!step.moves) {
      EXPECT_EQ(after, before) << step.what;
      continue;
    }
    EXPECT_NE(after, before) << step.what;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), after), 0) << step.what;
    seen.push_back(after);
  }
  // Another file's generations are its own.
  TBlockFile other(table_, engine_);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), other.ContentGeneration()), 0);
}

// A script of statements in one transaction: each reads clean blocks and
// dirties one, so the dirty blocks gather at the old end of the MRU list.
// A miss must not pass them: the cache's upkeep stays a few steps per
// block got, however many are dirty, and the victims are still the least
// recently used clean blocks. A cursor holding a block across statements
// is placed among the evictable ones near where it was used.
TEST_F(BufferedFile, AMissInALargeTransactionDoesNotPassTheDirtyBlocks) {
  constexpr std::int32_t kStatements = 3000;
  Make(3 * kStatements + 10, 16);
  table_.inTransaction = true;
  TBuffer* held = Get(3 * kStatements + 1);
  std::int32_t gets = 1;
  for (std::int32_t i = 1; i <= kStatements; ++i) {
    Touch(kStatements + 2 * i - 1);
    Touch(kStatements + 2 * i);
    TBuffer* changed = Get(i);
    Fill(changed, 'x');
    file_->PutBuffer(changed);
    gets += 3;
    if (i % 500 == 0) {
      // Released among dirty blocks, then used again.
      file_->PutBuffer(held);
      held = Get(3 * kStatements + 1);
      ++gets;
    }
  }
  file_->PutBuffer(held);
  EXPECT_EQ(static_cast<std::int32_t>(file_->DirtyBuffers().size()), kStatements);
  EXPECT_TRUE(file_->writes.empty());
  EXPECT_LE(file_->EvictionSteps(), std::int64_t{4} * gets);
  EXPECT_EQ(EvictableListed(), EvictableByWalk());
  // The clean blocks held are the most recent ones read.
  const std::vector<std::int32_t> clean = EvictableByWalk();
  ASSERT_GE(clean.size(), 2u);
  EXPECT_EQ(clean[0], 3 * kStatements + 1);
  EXPECT_EQ(clean[1], 3 * kStatements);
  file_->FlushBuffers(false);
  EXPECT_EQ(EvictableListed(), EvictableByWalk());
  file_->CloseFile();
}

TEST_F(BufferedFile, ACacheOfDirtyBuffersGrowsInATransactionAndIsWrittenOutsideOne) {
  // A shared table's operation keeps its blocks as a transaction does: a
  // write of half of it would be seen, and survive a kill.
  struct TCase {
    bool inTransaction;
    bool keepsDirtyBlocks;
  };
  for (const TCase c : {TCase{true, false}, TCase{false, true}, TCase{false, false}}) {
    const bool grows = c.inTransaction || c.keepsDirtyBlocks;
    SCOPED_TRACE(c.inTransaction ? "in a transaction" : grows ? "a shared table" : "neither");
    Make(10, 4);
    table_.inTransaction = c.inTransaction;
    table_.keepsDirtyBlocks = c.keepsDirtyBlocks;
    for (std::int32_t n = 1; n <= 4; ++n) {
      TBuffer* b = Get(n);
      Fill(b, static_cast<char>('a' + n));
      file_->PutBuffer(b);
    }
    TBuffer* fifth = Get(5);
    EXPECT_EQ(Image(fifth), Block(5));
    if (grows) {
      EXPECT_TRUE(file_->writes.empty());
      EXPECT_EQ(file_->BufferCapacity(), 4 + 8);
      EXPECT_EQ(file_->BufferCount(), 5);
    } else {
      EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(1), 4 * 64}}));
      EXPECT_EQ(file_->BufferCapacity(), 4);
      EXPECT_EQ(file_->BufferCount(), 4);
      EXPECT_EQ(ReadSystemFile(folder_.System("t.blk")).substr(At(2), 64), std::string(64, 'c'));
    }
    file_->PutBuffer(fifth);
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, AFlushWritesEachRunOfConsecutiveDirtyBlocksWithOneWrite) {
  Make(10);
  for (std::int32_t n : {9, 3, 5, 4}) {
    TBuffer* b = Get(n);
    Fill(b, static_cast<char>('0' + n));
    file_->PutBuffer(b);
  }
  Touch(6);  // clean: splits nothing, written never
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(3), 3 * 64}, {At(9), 64}}));
  EXPECT_EQ(file_->Writes(), 2);
  EXPECT_TRUE(table_.writtenTo);
  const std::string content = ReadSystemFile(folder_.System("t.blk"));
  for (std::int32_t n = 1; n <= 10; ++n) {
    const bool written = n == 3 || n == 4 || n == 5 || n == 9;
    EXPECT_EQ(content.substr(At(n), 64),
              written ? std::string(64, static_cast<char>('0' + n)) : Block(n))
        << n;
  }
  for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
    EXPECT_FALSE(b->IsDirty());
  }
  // Nothing dirty: nothing written.
  EXPECT_FALSE(file_->FlushBuffers(false));
  EXPECT_EQ(file_->writes.size(), 2u);
}

TEST_F(BufferedFile, FlushesOneAfterAnotherWriteOnlyTheirOwnBlocksBytes) {
  // The flush's scratch buffer outlives a flush: a shorter run after a
  // longer one, and a run of other blocks, carry nothing of the earlier.
  Make(12);
  struct TStep {
    std::vector<std::int32_t> Blocks;
    char Fill;
    std::vector<TTransfer> Writes;
  };
  const std::vector<TStep> steps = {
      {{2, 3, 4, 5, 6}, 'a', {{At(2), 5 * 64}}},
      {{4}, 'b', {{At(4), 64}}},
      {{9, 10}, 'c', {{At(9), 2 * 64}}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 'd', {{At(1), 8 * 64}}},
      {{12}, 'e', {{At(12), 64}}},
  };
  std::vector<std::string> expected;
  for (std::int32_t n = 1; n <= 12; ++n) expected.push_back(Block(n));
  for (const TStep& step : steps) {
    for (std::int32_t n : step.Blocks) {
      TBuffer* b = Get(n);
      Fill(b, step.Fill);
      file_->PutBuffer(b);
      expected[static_cast<std::size_t>(n - 1)] = std::string(64, step.Fill);
    }
    file_->writes.clear();
    EXPECT_TRUE(file_->FlushBuffers(false));
    EXPECT_EQ(file_->writes, step.Writes) << step.Fill;
    const std::string content = ReadSystemFile(folder_.System("t.blk"));
    for (std::int32_t n = 1; n <= 12; ++n) {
      EXPECT_EQ(content.substr(At(n), 64), expected[static_cast<std::size_t>(n - 1)])
          << step.Fill << " block " << n;
    }
  }
}

TEST_F(BufferedFile, AShortGapOfCleanCachedUnusedBlocksJoinsTwoRuns) {
  // Blocks 2 and 5 dirty; what the gap 3-4 holds decides the writes.
  const struct {
    const char* name;
    std::vector<std::int32_t> cached;  // clean in the cache
    std::int32_t held;                 // held by a user (0: none)
    std::int32_t blockBytes;
    std::vector<TTransfer> writes;     // in blocks: {first, count}
  } cases[] = {
      {"whole gap cached", {3, 4}, 0, 64, {{2, 4}}},
      {"a gap block not cached", {3}, 0, 64, {{2, 1}, {5, 1}}},
      {"a gap block in use", {3, 4}, 4, 64, {{2, 1}, {5, 1}}},
      {"gap wider than the limit", {3, 4}, 0, 4096, {{2, 1}, {5, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(6, 16, c.blockBytes);
    TBuffer* held = nullptr;
    for (std::int32_t n : c.cached) {
      if (n == c.held) {
        held = Get(n);
      } else {
        Touch(n);
      }
    }
    for (std::int32_t n : {2, 5}) {
      TBuffer* b = Get(n);
      Fill(b, static_cast<char>('0' + n));
      file_->PutBuffer(b);
    }
    EXPECT_TRUE(file_->FlushBuffers(false));
    std::vector<TTransfer> expected;
    for (const TTransfer& w : c.writes) {
      expected.push_back({At(static_cast<std::int32_t>(w.Position)), w.Bytes * c.blockBytes});
    }
    EXPECT_EQ(file_->writes, expected);
    const std::string content = ReadSystemFile(folder_.System("t.blk"));
    for (std::int32_t n = 1; n <= 6; ++n) {
      const bool written = n == 2 || n == 5;
      EXPECT_EQ(content.substr(static_cast<std::size_t>(At(n)), c.blockBytes),
                written ? std::string(c.blockBytes, static_cast<char>('0' + n)) : Block(n))
          << n;
    }
    EXPECT_TRUE(DirtyListed().empty());
    file_->PutBuffer(held);
  }
}

TEST_F(BufferedFile, AppendedBlocksAreWrittenWithTheRunBeforeThem) {
  Make(4);
  TBuffer* last = Get(4);
  Fill(last, 'l');
  file_->PutBuffer(last);
  for (std::int32_t n = 5; n <= 7; ++n) {
    TBuffer* b = Get(n);
    Fill(b, static_cast<char>('0' + n));
    file_->PutBuffer(b);
  }
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(4), 4 * 64}}));
  EXPECT_EQ(ReadSystemFile(folder_.System("t.blk")).size(), static_cast<std::size_t>(At(8)));
}

TEST_F(BufferedFile, ADirtyBufferInUseFailsAFlushFromOutsideAndIsSkippedInside) {
  Make(10);
  TBuffer* held = Get(2);
  Fill(held, 'h');
  TBuffer* other = Get(3);
  Fill(other, 'o');
  file_->PutBuffer(other);
  EXPECT_EQ(CodeOf([&] { file_->FlushBuffers(false); }), VORTAQ_MEMOCORRUPT);
  EXPECT_TRUE(file_->writes.empty());
  EXPECT_TRUE(file_->FlushBuffers(true));
  EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(3), 64}}));
  EXPECT_TRUE(held->IsDirty());
  file_->PutBuffer(held);
}

TEST_F(BufferedFile, AFailedWriteLeavesTheRunDirty) {
  Make(10);
  for (std::int32_t n : {2, 3}) {
    TBuffer* b = Get(n);
    Fill(b, 'w');
    file_->PutBuffer(b);
  }
  file_->failWrites = true;
  EXPECT_EQ(CodeOf([&] { file_->FlushBuffers(false); }), VORTAQ_WRITEERR);
  EXPECT_EQ(file_->Writes(), 0);
  for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
    EXPECT_TRUE(b->IsDirty()) << b->Number();
  }
  file_->failWrites = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(ReadSystemFile(folder_.System("t.blk")).substr(At(2), 128), std::string(128, 'w'));
}

TEST_F(BufferedFile, ImpossibleRequestsRaiseTheFilesCorruptionError) {
  Make(10);
  // Blocks beyond the end may be read short here.
  table_.inTransaction = true;
  table_.writtenTo = true;
  struct Case {
    std::int32_t block;
    const char* what;
  };
  for (const Case& c : {Case{0, "block 0"}, Case{-3, "a negative block"},
                        Case{13, "a block the read does not deliver"}}) {
    TBuffer* buffer = reinterpret_cast<TBuffer*>(1);
    EXPECT_EQ(CodeOf([&] { file_->GetBuffer(&cursor_, 0, c.block, false, 0, buffer); }),
              VORTAQ_MEMOCORRUPT)
        << c.what;
    EXPECT_EQ(buffer, nullptr) << c.what;
  }
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_EQ(engine_.LastErrorTableName(), "Clientes");
  EXPECT_EQ(engine_.LastErrorDatabaseName(), "Loja");
  // Without that right the short read itself fails.
  table_.inTransaction = false;
  TBuffer* buffer = nullptr;
  EXPECT_EQ(CodeOf([&] { file_->GetBuffer(&cursor_, 0, 13, false, 0, buffer); }), VORTAQ_READERR);
}

TEST_F(BufferedFile, ABlockSizeOf0RaisesInsteadOfReading) {
  Make(10);
  file_->blockBytes = 0;
  TBuffer* buffer = nullptr;
  EXPECT_EQ(CodeOf([&] { file_->GetBuffer(&cursor_, 0, 3, false, 0, buffer); }),
            VORTAQ_MEMOCORRUPT);
  EXPECT_TRUE(file_->reads.empty());
}

TEST_F(BufferedFile, AShortReadIsAllowedOnlyForBlocksThatCanExistOnlyInTheCache) {
  // Blocks 9 and 10 are counted but not yet on disk.
  struct Case {
    bool exclusive;
    bool inTransaction;
    bool writtenTo;
    bool allowed;
  };
  const Case cases[] = {
      {true, false, true, true},   {false, true, true, true},   {true, true, true, true},
      {false, false, true, false}, {true, false, false, false}, {false, true, false, false},
  };
  for (const Case& c : cases) {
    table_.inTransaction = c.inTransaction;
    table_.writtenTo = c.writtenTo;
    file_ = std::make_unique<TBlockFile>(table_, engine_);
    std::string content(100, '\xEE');
    for (std::int32_t n = 1; n <= 8; ++n) content += Block(n);
    WriteSystemFile(folder_.System("s.blk"), content);
    file_->SetFileName(folder_.Engine("s.blk"));
    file_->SetExclusive(c.exclusive);
    file_->OpenFile();
    file_->used = 10;
    file_->InitializeBuffers();
    cursor_.readAhead = 4;
    TBuffer* buffer = nullptr;
    const std::uint16_t code =
        CodeOf([&] { file_->GetBuffer(&cursor_, 0, 7, true, kDirectionForward, buffer); });
    if (c.allowed) {
      EXPECT_EQ(code, 0);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(Image(buffer), Block(7));
      EXPECT_EQ(Order(), (std::vector<std::int32_t>{7, 8}));
      EXPECT_EQ(file_->TotalReads(), 2 * 64);
    } else {
      EXPECT_EQ(code, VORTAQ_READERR);
      EXPECT_EQ(file_->BufferCount(), 0);
    }
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, AMissAfterAnotherSessionsChangeGivesNoBufferUnlessDetectionIsStrict) {
  Make(10);
  Touch(2);
  cursor_.changed = true;
  // A hit needs no test.
  EXPECT_NE(Get(2), nullptr);
  EXPECT_EQ(cursor_.changeTests, 1);
  TBuffer* buffer = reinterpret_cast<TBuffer*>(1);
  EXPECT_FALSE(file_->GetBuffer(&cursor_, 0, 5, true, kDirectionForward, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(cursor_.changeTests, 2);
  EXPECT_EQ(file_->reads.size(), 1u);
  // With strict detection the cursor has tested before reading.
  table_.session.SetStrictChangeDetection(true);
  EXPECT_TRUE(file_->GetBuffer(&cursor_, 0, 5, false, 0, buffer));
  EXPECT_EQ(buffer->Number(), 5);
  EXPECT_EQ(cursor_.changeTests, 2);
  // Without a cursor nothing is tested.
  table_.session.SetStrictChangeDetection(false);
  EXPECT_TRUE(file_->GetBuffer(nullptr, 0, 7, true, kDirectionForward, buffer));
  EXPECT_EQ(file_->reads.back(), (TTransfer{At(7), 64}));
  EXPECT_EQ(cursor_.changeTests, 2);
}

TEST_F(BufferedFile, BlocksOf65536BytesKeepTheirPlaces) {
  Make(3, 16, 65536);
  for (std::int32_t n = 4; n <= 6; ++n) {
    TBuffer* b = Get(n);
    ASSERT_EQ(b->Size(), 65536);
    Fill(b, static_cast<char>('0' + n));
    file_->PutBuffer(b);
  }
  EXPECT_EQ(file_->FileSize(), 100 + 6 * std::int64_t{65536});
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(4), 3 * 65536}}));
  file_->FreeBuffers();
  cursor_.readAhead = 6;
  TBuffer* b = Get(1, kDirectionForward);
  // The window of six blocks is cut to one read's worth.
  const auto read = static_cast<std::int32_t>(TBufferedFile::kMaxReadBytes);
  EXPECT_EQ(file_->reads.back(), (TTransfer{100, read}));
  EXPECT_EQ(Image(b), Block(1));
  file_->PutBuffer(b);
  EXPECT_EQ(Image(Touch(6)), std::string(65536, '6'));
  const std::string content = ReadSystemFile(folder_.System("t.blk"));
  ASSERT_EQ(content.size(), 100u + 6u * 65536u);
  EXPECT_EQ(content.substr(At(2), 65536), Block(2));
  EXPECT_EQ(content.substr(At(5), 65536), std::string(65536, '5'));
}

TEST_F(BufferedFile, AdjustingShrinksToTheNormalSizeKeepingWhatIsInUse) {
  Make(20, 4);
  table_.inTransaction = true;  // let the cache grow
  std::vector<TBuffer*> held;
  for (std::int32_t n = 1; n <= 10; ++n) {
    TBuffer* b = Get(n);
    Fill(b, 'x');
    if (n <= 2)
      held.push_back(b);
    else
      file_->PutBuffer(b);
  }
  EXPECT_EQ(file_->BufferCount(), 10);
  // Inside the transaction nothing may be written, so nothing goes.
  file_->AdjustBuffers();
  EXPECT_EQ(file_->BufferCount(), 10);
  EXPECT_TRUE(file_->writes.empty());
  // Outside it the dirty buffers are written first.
  table_.inTransaction = false;
  file_->AdjustBuffers();
  EXPECT_EQ(file_->BufferCount(), 4);
  EXPECT_EQ(file_->BufferCapacity(), 4);
  EXPECT_EQ(file_->writes, (std::vector<TTransfer>{{At(3), 8 * 64}}));
  std::vector<std::int32_t> order = Order();
  EXPECT_EQ(order, (std::vector<std::int32_t>{10, 9, 2, 1}));
  EXPECT_EQ(OrderFromTail(), order);
  // Buffers in use stay even beyond the normal size.
  file_->maxBuffers = 1;
  file_->AdjustBuffers();
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(file_->BufferCapacity(), 2);
  for (TBuffer* b : held) file_->PutBuffer(b);
}

// Steps on the cache for the count of evictable buffers: get (use) and put
// (release) block N, dirty or clean a held N, clear N's use count, copy a
// clean scratch buffer over a cached N, append a block, flush, adjust, free.
enum class TStep { Get, Put, Dirty, Clean, Clear, Copy, Append, Flush, Adjust, Free };
struct TCacheStep {
  TStep Step;
  std::int32_t N = 0;
};

// Runs Steps and after each checks the cache's count of clean, unused
// buffers and its dirty list against a walk of the MRU list, and that a
// miss on a full cache takes the victim a walk from the tail would choose.
class CacheSteps : public BufferedFile {
 protected:
  TBuffer* Held(std::int32_t N) {
    for (TBuffer* b : holds_)
      if (b->Number() == N) return b;
    return nullptr;
  }
  void Forget(std::int32_t N, bool All) {
    for (auto it = holds_.begin(); it != holds_.end();) {
      if ((*it)->Number() != N) {
        ++it;
        continue;
      }
      it = holds_.erase(it);
      if (!All) return;
    }
  }
  TBuffer* Cached(std::int32_t N) const {
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer())
      if (b->Number() == N) return b;
    return nullptr;
  }
  std::int32_t Evictable() const {
    std::int32_t count = 0;
    for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      if (!b->IsDirty() && b->UseCount() == 0) ++count;
    }
    return count;
  }
  // What a full cache gives up for a new block: 0 when it must grow.
  std::int32_t ExpectedVictim() const {
    std::int32_t clean = 0;
    std::int32_t unused = 0;
    for (TBuffer* b = file_->LastBuffer(); b != nullptr; b = b->PrevBuffer()) {
      if (b->UseCount() > 0) continue;
      if (unused == 0) unused = b->Number();
      if (!b->IsDirty()) {
        clean = b->Number();
        break;
      }
    }
    return clean != 0 || table_.inTransaction ? clean : unused;
  }
  // Gets block N, checking the eviction a full cache makes for it.
  void GetChecked(std::int32_t N) {
    const std::vector<std::int32_t> order = Order();
    const bool cached = std::find(order.begin(), order.end(), N) != order.end();
    const bool full = file_->BufferCount() >= file_->BufferCapacity();
    if (cached || !full) {
      holds_.push_back(Get(N));
      return;
    }
    const std::int32_t victim = ExpectedVictim();
    std::vector<std::int32_t> expected{N};
    for (std::int32_t n : order)
      if (n != victim) expected.push_back(n);
    const std::int32_t capacity = file_->BufferCapacity();
    holds_.push_back(Get(N));
    EXPECT_EQ(Order(), expected) << "victim " << victim;
    EXPECT_EQ(file_->BufferCapacity(), victim == 0 ? capacity + file_->expand : capacity);
  }
  void Run(const std::vector<TCacheStep>& Steps) {
    for (std::size_t i = 0; i < Steps.size(); ++i) {
      const TCacheStep& s = Steps[i];
      TBuffer* held = Held(s.N);
      switch (s.Step) {
        case TStep::Get:
          GetChecked(s.N);
          break;
        case TStep::Append:
          GetChecked(file_->used + 1);
          break;
        case TStep::Put:
          file_->PutBuffer(held);
          Forget(s.N, false);
          break;
        case TStep::Dirty:
          if (held != nullptr) Fill(held, 'd');
          break;
        case TStep::Clean:
          if (held != nullptr) held->SetIsDirty(false);
          break;
        case TStep::Clear:
          if (held != nullptr) held->ClearUseCount();
          Forget(s.N, true);
          break;
        case TStep::Copy:
          held = Cached(s.N);
          if (held != nullptr) {
            // A buffer outside the cache changes no count.
            TBuffer scratch(*file_);
            scratch.SetSize(file_->blockBytes);
            scratch.SetNumber(held->Number());
            scratch.SetIsDirty(true);
            scratch.IncUseCount();
            scratch.SetIsDirty(false);
            held->Copy(scratch);
          }
          break;
        case TStep::Flush:
          file_->FlushBuffers(true);
          break;
        case TStep::Adjust:
          file_->AdjustBuffers();
          EXPECT_EQ(OrderFromTail(), Order());
          break;
        case TStep::Free:
          file_->FreeBuffers();
          holds_.clear();
          break;
      }
      ASSERT_EQ(file_->EvictableCount(), Evictable()) << "after step " << i;
      ASSERT_EQ(EvictableListed(), EvictableByWalk()) << "after step " << i;
      ASSERT_EQ(DirtyListed(), DirtyByWalk()) << "after step " << i;
    }
    for (TBuffer* b : holds_) file_->PutBuffer(b);
    holds_.clear();
    EXPECT_EQ(file_->EvictableCount(), Evictable());
  }

  std::vector<TBuffer*> holds_;
};

TEST_F(CacheSteps, TheCountOfEvictableBuffersFollowsEveryChange) {
  using enum TStep;
  struct Case {
    const char* Name;
    bool InTransaction;
    std::vector<TCacheStep> Steps;
  };
  const std::vector<Case> cases = {
      {"clean misses evict the oldest",
       false,
       {{Get, 1},
        {Put, 1},
        {Get, 2},
        {Put, 2},
        {Get, 3},
        {Put, 3},
        {Get, 4},
        {Put, 4},
        {Get, 5},
        {Put, 5},
        {Get, 1},
        {Put, 1}}},
      {"held and dirty buffers are passed over",
       false,
       {{Get, 1},
        {Get, 2},
        {Dirty, 2},
        {Put, 2},
        {Get, 3},
        {Put, 3},
        {Get, 4},
        {Put, 4},
        {Get, 5},
        {Get, 6},
        {Put, 1},
        {Get, 7}}},
      {"a second hold keeps a buffer in use",
       false,
       {{Get, 1},
        {Get, 1},
        {Put, 1},
        {Get, 2},
        {Get, 3},
        {Get, 4},
        {Put, 2},
        {Get, 5},
        {Put, 1},
        {Get, 6}}},
      {"a transaction grows when every buffer is dirty",
       true,
       {{Get, 1},
        {Dirty, 1},
        {Put, 1},
        {Get, 2},
        {Dirty, 2},
        {Put, 2},
        {Get, 3},
        {Dirty, 3},
        {Put, 3},
        {Get, 4},
        {Dirty, 4},
        {Put, 4},
        {Get, 5},
        {Put, 5},
        {Get, 6},
        {Put, 6}}},
      {"cleaning, clearing and copying make buffers evictable again",
       true,
       {{Get, 1},  {Dirty, 1}, {Get, 2}, {Dirty, 2}, {Get, 2},   {Get, 3},   {Dirty, 3},
        {Get, 4},  {Dirty, 4}, {Get, 5}, {Clean, 1}, {Put, 1},   {Clear, 2}, {Put, 3},
        {Copy, 3}, {Get, 6},   {Get, 7}, {Get, 8},   {Clean, 4}, {Put, 4},   {Get, 9}}},
      {"appends in a transaction, then a flush and an adjustment",
       true,
       {{Append}, {Dirty, 11}, {Put, 11}, {Append}, {Dirty, 12}, {Put, 12},
        {Append}, {Dirty, 13}, {Put, 13}, {Append}, {Dirty, 14}, {Put, 14},
        {Append}, {Dirty, 15}, {Put, 15}, {Get, 2}, {Put, 2},    {Append},
        {Flush},  {Adjust},    {Get, 3},  {Put, 3}}},
      {"adjusting keeps what is in use and freeing forgets everything",
       true,
       {{Get, 1},
        {Get, 2},
        {Dirty, 2},
        {Get, 3},
        {Dirty, 3},
        {Put, 3},
        {Get, 4},
        {Dirty, 4},
        {Put, 4},
        {Get, 5},
        {Put, 5},
        {Get, 6},
        {Put, 6},
        {Adjust},
        {Flush},
        {Adjust},
        {Free},
        {Get, 7},
        {Put, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(10, 4);
    table_.inTransaction = c.InTransaction;
    Run(c.Steps);
    file_->CloseFile();
  }
}

TEST_F(CacheSteps, TheCountSurvivesALongMixOfSteps) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    Make(40, 6);
    table_.inTransaction = inTransaction;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t Bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % Bound;
    };
    std::vector<TCacheStep> steps;
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t pick = next(100);
      const auto n = static_cast<std::int32_t>(1 + next(40));
      TStep step = TStep::Get;
      if (pick < 30)
        step = TStep::Get;
      else if (pick < 60)
        step = TStep::Put;
      else if (pick < 75)
        step = TStep::Dirty;
      else if (pick < 80)
        step = TStep::Clean;
      else if (pick < 84)
        step = TStep::Clear;
      else if (pick < 88)
        step = TStep::Copy;
      else if (pick < 92)
        step = TStep::Append;
      else if (pick < 96)
        step = TStep::Flush;
      else if (pick < 99)
        step = TStep::Adjust;
      else
        step = TStep::Free;
      steps.push_back({step, n});
    }
    Run(steps);
    file_->CloseFile();
  }
}

// Random gets (forward, backward and without read-ahead, appends among
// them), changes, puts, flushes, adjustments and freeings on a cache of
// three buffers, beside a model of what each block holds. Every block got
// shows the model's bytes, so no dirty block was lost to an eviction; the
// writes of each step go in ascending block order without overlap, and
// none happens inside a transaction until it flushes; the MRU list holds
// exactly the cache's buffers and the dirty list exactly its dirty ones; a
// flush leaves no unused buffer dirty; and after a last flush the file is
// the model.
TEST_F(BufferedFile, ATinyCacheFollowsAModelOfItsBlocks) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    Make(30, 3);
    table_.inTransaction = inTransaction;
    // Appended blocks not written yet may fall inside a read-ahead window.
    file_->SetExclusive(true);
    table_.writtenTo = true;
    std::vector<std::string> model(1);  // block n at n
    for (std::int32_t n = 1; n <= 30; ++n) model.push_back(Block(n));
    std::vector<TBuffer*> holds;
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t Bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % Bound;
    };
    const auto release = [&](std::size_t At) {
      file_->PutBuffer(holds[At]);
      holds.erase(holds.begin() + static_cast<std::ptrdiff_t>(At));
    };
    for (int step = 0; step < 3000; ++step) {
      const std::size_t writesBefore = file_->writes.size();
      const std::uint32_t pick = next(100);
      bool flushed = false;
      bool wroteAll = false;
      if (pick < 40) {
        const bool append = pick < 4;
        const auto n = append ? file_->used + 1 : static_cast<std::int32_t>(1 + next(file_->used));
        const std::uint8_t directions[] = {kDirectionNone, kDirectionForward, kDirectionBackward};
        const std::uint8_t direction = append ? kDirectionNone : directions[next(3)];
        cursor_.readAhead = static_cast<std::int32_t>(1 + next(6));
        TBuffer* b = Get(n, direction);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->Number(), n);
        if (append) {
          // An appended block is always written to before it is given back.
          model.push_back(std::string(64, '\0'));
          Fill(b, static_cast<char>('A' + step % 26));
          model[n] = Image(b);
        }
        ASSERT_EQ(Image(b), model[n]) << "block " << n << " at step " << step;
        holds.push_back(b);
      } else if (pick < 70) {
        if (!holds.empty()) release(next(static_cast<std::uint32_t>(holds.size())));
      } else if (pick < 85) {
        if (!holds.empty()) {
          TBuffer* b = holds[next(static_cast<std::uint32_t>(holds.size()))];
          Fill(b, static_cast<char>('a' + step % 26));
          model[static_cast<std::size_t>(b->Number())] = Image(b);
        }
      } else if (pick < 93) {
        file_->FlushBuffers(true);
        flushed = true;
        wroteAll = true;
      } else if (pick < 98) {
        file_->AdjustBuffers();
        flushed = true;
      } else {
        // Dropped changes are gone: the blocks hold the file's bytes again.
        file_->FreeBuffers();
        holds.clear();
        const std::string disk = ReadSystemFile(folder_.System("t.blk"));
        file_->used = static_cast<std::int32_t>((disk.size() - 100) / 64);
        model.resize(static_cast<std::size_t>(file_->used) + 1);
        for (std::int32_t n = 1; n <= file_->used; ++n) model[n] = disk.substr(At(n), 64);
      }
      for (std::size_t w = writesBefore + 1; w < file_->writes.size(); ++w) {
        const TTransfer& before = file_->writes[w - 1];
        ASSERT_GE(file_->writes[w].Position, before.Position + before.Bytes) << "step " << step;
      }
      if (inTransaction && !flushed) {
        ASSERT_EQ(file_->writes.size(), writesBefore) << "step " << step;
      }
      ASSERT_EQ(Order(), OrderFromTail());
      ASSERT_EQ(static_cast<std::int32_t>(Order().size()), file_->BufferCount());
      ASSERT_EQ(DirtyListed(), DirtyByWalk()) << "step " << step;
      ASSERT_EQ(EvictableListed(), EvictableByWalk()) << "step " << step;
      if (wroteAll) {
        // A flush takes its blocks from the dirty list: none unused is left.
        for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
          ASSERT_TRUE(!b->IsDirty() || b->UseCount() > 0) << "block " << b->Number();
        }
      }
    }
    while (!holds.empty()) release(0);
    file_->FlushBuffers(false);
    const std::string disk = ReadSystemFile(folder_.System("t.blk"));
    ASSERT_EQ(disk.size(), static_cast<std::size_t>(At(file_->used + 1)));
    for (std::int32_t n = 1; n <= file_->used; ++n) {
      EXPECT_EQ(disk.substr(At(n), 64), model[n]) << "block " << n;
    }
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, AnAppendBelowACachedBlockIsACorruptFile) {
  Make(10);
  Touch(9);
  // The header counts fewer blocks than the cache holds (a stale header):
  // appending block 6 below the cached block 9 must not go unnoticed.
  file_->used = 5;
  TBuffer* buffer = nullptr;
  EXPECT_EQ(CodeOf([&] { file_->GetBuffer(&cursor_, 0, 6, false, 0, buffer); }),
            VORTAQ_MEMOCORRUPT);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file_->used, 5);
  // Once the cached block is gone, the block is appended.
  file_->FreeBuffers();
  EXPECT_EQ(Touch(6)->Number(), 6);
  EXPECT_EQ(file_->used, 6);
}

TEST_F(BufferedFile, FreeingDropsDirtyBuffersWithoutWriting) {
  Make(10);
  TBuffer* b = Get(4);
  Fill(b, 'z');
  file_->PutBuffer(b);
  file_->FreeBuffers();
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_EQ(file_->FirstBuffer(), nullptr);
  EXPECT_EQ(file_->LastBuffer(), nullptr);
  EXPECT_TRUE(file_->writes.empty());
  EXPECT_EQ(Image(Touch(4)), Block(4));
}

// A change test empties the cache while a cursor still holds a page: the
// holder gives it back afterwards, and the block reads fresh.
TEST_F(BufferedFile, FreeingKeepsBuffersInUseAliveUntilGivenBack) {
  Make(10);
  TBuffer* held = Get(4);
  TBuffer* twice = Get(5);
  twice->IncUseCount();
  Fill(held, 'z');
  file_->FreeBuffers();
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_EQ(Image(held), std::string(held->Size(), 'z'));
  file_->PutBuffer(held);
  file_->PutBuffer(twice);
  EXPECT_EQ(twice->UseCount(), 1);
  file_->PutBuffer(twice);
  EXPECT_EQ(Image(Touch(4)), Block(4));
  EXPECT_EQ(file_->BufferCount(), 1);
}

// The buffers freeing drops serve the next new blocks instead of new
// allocations, each as a buffer never used: clean, read afresh or zeroed
// when appended, in every list as a new one, the cache never larger.
TEST_F(BufferedFile, BuffersDroppedByFreeingServeAgainAsNewOnes) {
  Make(10, 4);
  std::vector<const TBuffer*> before;
  for (std::int32_t n = 1; n <= 4; ++n) {
    TBuffer* b = Get(n);
    Fill(b, 'z');
    file_->PutBuffer(b);
    before.push_back(b);
  }
  file_->FreeBuffers();
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_TRUE(file_->DirtyBuffers().empty());
  EXPECT_EQ(file_->EvictableCount(), 0);
  file_->used = 10;
  struct TCase {
    std::int32_t Number;
    std::string Image;
  };
  const std::vector<TCase> cases = {
      {3, Block(3)}, {11, std::string(64, '\0')}, {2, Block(2)}, {9, Block(9)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    TBuffer* b = Touch(c.Number);
    EXPECT_NE(std::find(before.begin(), before.end(), b), before.end());
    EXPECT_EQ(Image(b), c.Image);
    EXPECT_FALSE(b->IsDirty());
  }
  EXPECT_TRUE(file_->writes.empty());
  EXPECT_TRUE(DirtyListed().empty());
  EXPECT_EQ(EvictableListed(), EvictableByWalk());
  EXPECT_EQ(Order(), (std::vector<std::int32_t>{9, 2, 11, 3}));
  EXPECT_EQ(OrderFromTail(), Order());
  // A full cache takes its victim as before; a spare-less cache allocates.
  EXPECT_EQ(Image(Touch(5)), Block(5));
  EXPECT_EQ(file_->BufferCount(), 4);
  file_->CloseFile();
  file_->OpenFile();
  EXPECT_EQ(Image(Touch(6)), Block(6));
  EXPECT_EQ(file_->BufferCount(), 1);
}

TEST_F(BufferedFile, UseCountsGoUpAndDownButNeverBelowZero) {
  Make(10);
  TBuffer* b = Get(3);
  EXPECT_EQ(Get(3), b);
  EXPECT_EQ(b->UseCount(), 2);
  file_->PutBuffer(b);
  file_->PutBuffer(b);
  file_->PutBuffer(b);
  file_->PutBuffer(nullptr);
  EXPECT_EQ(b->UseCount(), 0);
}

TEST_F(BufferedFile, ClearingTheHeaderCutsTheFileAfterIt) {
  Make(10);
  file_->ClearHeader();
  EXPECT_EQ(ReadSystemFile(folder_.System("t.blk")), std::string(100, '\xEE'));
  EXPECT_TRUE(table_.writtenTo);
}

// A result emptied for each run of a statement: its file, ours alone, was
// cut after the header last time and nothing was written past it since.
TEST_F(BufferedFile, AnExclusiveFileCutAtItsHeaderIsNotCutAgain) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Make(10);
    file_->SetExclusive(exclusive);
    const auto cuts = [&] {
      return std::count_if(file_->writes.begin(), file_->writes.end(),
                           [](const TTransfer& t) { return t.Bytes == 0; });
    };
    file_->ClearHeader();
    file_->ClearHeader();
    EXPECT_EQ(cuts(), exclusive ? 1 : 2);
    // A block written past the header needs the cut again.
    file_->used = 0;
    TBuffer* b = Get(1);
    Fill(b, 'x');
    file_->PutBuffer(b);
    EXPECT_TRUE(file_->FlushBuffers(false));
    file_->FreeBuffers();
    table_.writtenTo = false;
    file_->ClearHeader();
    EXPECT_EQ(cuts(), exclusive ? 2 : 3);
    EXPECT_EQ(ReadSystemFile(folder_.System("t.blk")), std::string(100, '\xEE'));
    EXPECT_TRUE(table_.writtenTo);
    file_->CloseFile();
  }
}

TEST_F(BufferedFile, InitializingSizesTheCacheAndResetsTheCounters) {
  Make(10, 6);
  Touch(1);
  Touch(1);
  file_->InitializeBuffers();
  EXPECT_EQ(file_->CacheHits(), 0);
  EXPECT_EQ(file_->CacheMisses(), 0);
  EXPECT_EQ(file_->Reads(), 0);
  EXPECT_EQ(file_->TotalReads(), 64);  // keeps counting
  EXPECT_EQ(file_->BufferCapacity(), 6);
  EXPECT_EQ(file_->ReadAheadBuffers(), 1);
}

TEST_F(BufferedFile, TheCacheSizeComesFromTheMemoryBudget) {
  Make(1, 16, 100);
  struct Case {
    bool privateCache;
    std::int32_t memory, count;
    std::int64_t object;
    std::int32_t blockBytes, expected;
  };
  constexpr std::int32_t kPrivate = kPrivateCacheMemory / 128;
  const Case cases[] = {
      {false, 32768, 8192, 28, 100, 256},  // 32768 div 128
      {false, 32768, 100, 28, 100, 100},   // at most the count
      {false, 10, 8192, 28, 100, 1},       // at least 1
      {false, 32768, 50, 28, 0, 50},       // no buffer size: the count
      {false, -5, 8192, 28, 100, 1},
      // A private cache: the private budget, the count no limit.
      {true, 32768, 8192, 28, 100, kPrivate},
      {true, 32768, 100, 28, 100, kPrivate},
      {true, -5, 8192, 28, 100, kPrivate},
      {true, kPrivateCacheMemory * 2, 8192, 28, 100, kPrivate * 2},  // a larger engine budget
      {true, 32768, 50, 28, 0, 50},                                  // no buffer size: the count
      {true, 32768, 8192, 28, 1 << 20, kPrivateCacheMemory / ((1 << 20) + 28)},  // memory bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.privateCache ? "private " : "") << c.memory << " "
                                      << c.count << " " << c.blockBytes);
    table_.privateCache = c.privateCache;
    file_->blockBytes = c.blockBytes;
    EXPECT_EQ(file_->MaxBuffers(c.memory, c.count, c.object), c.expected);
  }
  table_.privateCache = false;
}

}  // namespace buffered_file_test
}  // namespace
}  // namespace vortaq
