// BLOBs through a cursor: opening whole into memory, handles and use
// counts, reading and writing in memory, chains written, reused and read
// back (compressed or not), signatures that notice another cursor's
// change, and damaged chains that end in an engine error instead of a hang
// or a runaway allocation. The stored bytes of a compressed chain are
// inflated by Python's zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/tables/blob_file.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"
#include "testing/largest_allocation.h"

namespace vortaq::testing {
namespace {
namespace cursor_blobs_test {

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kTexto = 3;  // memo, stored as given
constexpr std::uint16_t kDados = 4;  // compressed at level 6
constexpr std::int32_t kBlockSize = 64;
constexpr std::int32_t kArea = kBlockSize - kBlockHeaderSize;

std::string RunCommand(const std::string& Command, int& Status) {
  std::string output;
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    Status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  Status = pclose(pipe);
  return output;
}

class CursorBlobs : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    Make("Anexos");
  }

  void Make(const std::string& Name) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 20);
    t.AddField("Texto", ftBlob, 0, fstMemo);
    t.AddField("Dados", ftBlob).Compression = 6;
    t.SetIndex(0, "", {kId}, true);
    TCreateTableParams params;
    params.BlobBlockSize = kBlockSize;
    TDataCursor& maker = Cursor(Name);
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
  }

  TDataCursor& Open(const std::string& Name = "Anexos") {
    TDataCursor& c = Cursor(Name);
    c.OpenCursor();
    return c;
  }

  // Appends a record with the given BLOB contents (the application's BLOBs
  // freed afterwards); returns its number.
  std::int32_t Add(TDataCursor& c, std::int32_t Id, const std::string& Texto,
                   const std::string& Dados) {
    TRecordBytes record = NewRecord(c);
    PutInteger(c, record, kId, Id);
    PutText(c, record, kNome, "n" + std::to_string(Id));
    PutBlobText(c, record, kTexto, Texto);
    PutBlobText(c, record, kDados, Dados);
    c.AppendRecord(record.data());
    c.FreeBlob(kTexto, record.data(), false, false);
    c.FreeBlob(kDados, record.data(), false, false);
    EXPECT_EQ(c.OpenBlobCount(), 0u);
    return GetRecordNo(record.data());
  }

  std::string BlobFile(const std::string& Name = "Anexos") { return folder.System(Name + ".blb"); }
};

// Contents of every size around the block boundaries come back as written,
// compressed or not, and fill the blocks the stored size needs.
TEST_F(CursorBlobs, ValuesOfEverySizeReadBackAsWritten) {
  TDataCursor& c = Open();
  const std::int32_t sizes[] = {0, 1, kArea - 1, kArea, kArea + 1, 3 * kArea, 5000};
  std::int32_t id = 0;
  for (std::int32_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string texto = Pattern(static_cast<std::size_t>(size));
    const std::string dados = Pattern(static_cast<std::size_t>(size), 3);
    const std::int32_t blocksBefore = c.PhysicalBlocksUsed();
    const std::int32_t number = Add(c, ++id, texto, dados);
    TRecordBytes stored = Read(c, number);
    EXPECT_EQ(BlobText(c, stored, kTexto), texto);
    EXPECT_EQ(BlobText(c, stored, kDados), dados);
    // The memo takes exactly the blocks its bytes need; the compressed
    // field fewer than its plain size would.
    const std::int32_t textoBlocks = size == 0 ? 0 : (size + kArea - 1) / kArea;
    const std::int32_t used = c.PhysicalBlocksUsed() - blocksBefore;
    EXPECT_GE(used, textoBlocks);
    if (size >= 3 * kArea) {
      EXPECT_LT(used, 2 * textoBlocks);
    }
    // An empty value is blank and has no chain.
    bool blank = false;
    std::int32_t block = 0;
    c.GetField(kTexto, stored.data(), &block, blank);
    EXPECT_EQ(blank, size == 0);
    EXPECT_EQ(block == 0, size == 0);
  }
}

// Opening a BLOB twice gives the same handle with two uses; the first free
// keeps it open, the last puts the block number back.
TEST_F(CursorBlobs, OpenTwiceSharesOneBufferUntilTheLastFree) {
  TDataCursor& c = Open();
  const std::int32_t number = Add(c, 1, "abc", "");
  TRecordBytes stored = Read(c, number);
  const std::int32_t block = BlobSlot(c, stored, kTexto);
  ASSERT_GT(block, 0);
  std::int32_t size = 0;
  c.OpenBlob(kTexto, stored.data(), TDataCursor::kBlobRead, false, false, size);
  const std::int32_t handle = BlobSlot(c, stored, kTexto);
  EXPECT_LT(handle, 0);
  c.OpenBlob(kTexto, stored.data(), TDataCursor::kBlobRead, false, false, size);
  EXPECT_EQ(BlobSlot(c, stored, kTexto), handle);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(c.OpenBlobCount(), 1u);
  ASSERT_NE(c.FindBlobBuffer(kTexto, stored.data(), false), nullptr);
  EXPECT_EQ(c.FindBlobBuffer(kTexto, stored.data(), false)->UseCount(), 2);
  c.FreeBlob(kTexto, stored.data(), false, false);
  EXPECT_TRUE(c.ValidBlobHandle(kTexto, stored.data(), false));
  c.FreeBlob(kTexto, stored.data(), false, false);
  EXPECT_FALSE(c.ValidBlobHandle(kTexto, stored.data(), false));
  EXPECT_EQ(BlobSlot(c, stored, kTexto), block);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
}

// Handles that are not this cursor's: a foreign negative value cannot be
// opened, a field without a handle cannot be read, and the 129th BLOB is
// one too many.
TEST_F(CursorBlobs, ForeignValuesBadHandlesAndTooManyBlobsAreRefused) {
  TDataCursor& c = Open();
  TDataCursor& other = Open();
  TRecordBytes record = NewRecord(c);
  std::int32_t size = 0;

  std::int32_t foreign = -12345;
  c.PutField(kTexto, record.data(), &foreign);
  EXPECT_EQ(CatchEngineError([&] {
              c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobRead, false, false, size);
            }).ErrorCode(),
            VORTAQ_INVALIDBLOBOFFSET);

  // Another cursor's handle is as foreign as any.
  TRecordBytes mine = NewRecord(other);
  other.OpenBlob(kTexto, mine.data(), TDataCursor::kBlobReadWrite, false, false, size);
  EXPECT_EQ(CatchEngineError([&] {
              c.OpenBlob(kTexto, mine.data(), TDataCursor::kBlobRead, false, false, size);
            }).ErrorCode(),
            VORTAQ_INVALIDBLOBOFFSET);
  EXPECT_EQ(CatchEngineError([&] { c.GetBlobSize(kTexto, mine.data(), size, false); }).ErrorCode(),
            VORTAQ_INVALIDBLOBHANDLE);

  TRecordBytes plain = NewRecord(c);
  char byte = 'x';
  std::int32_t got = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"GetBlob", [&] { c.GetBlob(kTexto, plain.data(), 0, &byte, 1, got, false); }},
      {"PutBlob", [&] { c.PutBlob(kTexto, plain.data(), 0, &byte, 1, false); }},
      {"TruncateBlob", [&] { c.TruncateBlob(kTexto, plain.data(), 0, false); }},
      {"GetBlobSize", [&] { c.GetBlobSize(kTexto, plain.data(), size, false); }},
      {"FreeBlob", [&] { c.FreeBlob(kTexto, plain.data(), false, false); }},
  };
  for (const auto& [name, use] : uses) {
    EXPECT_EQ(CatchEngineError(use).ErrorCode(), VORTAQ_INVALIDBLOBHANDLE) << name;
  }

  std::vector<TRecordBytes> records(TDataCursor::kMaxOpenBlobs + 1, NewRecord(c));
  for (std::size_t i = 0; i < TDataCursor::kMaxOpenBlobs; ++i) {
    c.OpenBlob(kTexto, records[i].data(), TDataCursor::kBlobRead, false, false, size);
  }
  EXPECT_EQ(c.OpenBlobCount(), TDataCursor::kMaxOpenBlobs);
  EXPECT_EQ(CatchEngineError([&] {
              c.OpenBlob(kTexto, records.back().data(), TDataCursor::kBlobRead, false, false, size);
            }).ErrorCode(),
            VORTAQ_OPENBLOBLIMIT);
  // A BLOB open already only gains a use.
  c.OpenBlob(kTexto, records.front().data(), TDataCursor::kBlobRead, false, false, size);
  c.FreeAllBlobs(true, false);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
}

// Writing in memory: beyond the end grows with zeros, truncating to 0
// blanks the field, and a read-only BLOB ignores writes.
TEST_F(CursorBlobs, PutBeyondTheEndZeroFillsAndTruncateBlanks) {
  TDataCursor& c = Open();
  TRecordBytes record = NewRecord(c);
  std::int32_t size = 0;
  c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  c.PutBlob(kTexto, record.data(), 5, "ab", 2, false);
  c.GetBlobSize(kTexto, record.data(), size, false);
  EXPECT_EQ(size, 7);
  std::string bytes(10, '?');
  std::int32_t got = 0;
  c.GetBlob(kTexto, record.data(), 0, bytes.data(), 10, got, false);
  EXPECT_EQ(got, 7);
  EXPECT_EQ(bytes.substr(0, 7), std::string("\0\0\0\0\0ab", 7));
  c.GetBlob(kTexto, record.data(), 6, bytes.data(), 10, got, false);
  EXPECT_EQ(got, 1);
  c.GetBlob(kTexto, record.data(), 7, bytes.data(), 10, got, false);
  EXPECT_EQ(got, 0);
  bool blank = true;
  c.GetField(kTexto, record.data(), nullptr, blank);
  EXPECT_FALSE(blank);
  c.TruncateBlob(kTexto, record.data(), 0, false);
  c.GetField(kTexto, record.data(), nullptr, blank);
  EXPECT_TRUE(blank);

  // Negative offsets and lengths are refused, never copied.
  EXPECT_EQ(
      CatchEngineError([&] { c.PutBlob(kTexto, record.data(), -1, "a", 1, false); }).ErrorCode(),
      VORTAQ_INVALIDBLOBLEN);
  EXPECT_EQ(CatchEngineError([&] {
              c.GetBlob(kTexto, record.data(), -1, bytes.data(), 1, got, false);
            }).ErrorCode(),
            VORTAQ_INVALIDBLOBLEN);

  TRecordBytes other = NewRecord(c);
  c.OpenBlob(kDados, other.data(), TDataCursor::kBlobRead, false, false, size);
  c.PutBlob(kDados, other.data(), 0, "abc", 3, false);
  c.GetBlobSize(kDados, other.data(), size, false);
  EXPECT_EQ(size, 0);
}

// Emptying a stored BLOB keeps its chain with a total length of 0; the next
// value reuses the chain before it takes new blocks.
TEST_F(CursorBlobs, AnEmptiedBlobKeepsItsChainForTheNextValue) {
  TDataCursor& c = Open();
  const std::int32_t number = Add(c, 1, Pattern(3 * kArea), "");
  const std::int32_t blocks = c.PhysicalBlocksUsed();
  TRecordBytes record = Read(c, number);
  const std::int32_t first = BlobSlot(c, record, kTexto);
  PutBlobText(c, record, kTexto, "");
  c.ModifyRecord(record.data());
  c.FreeAllBlobs(true, false);
  TRecordBytes emptied = Read(c, number);
  EXPECT_EQ(BlobSlot(c, emptied, kTexto), first);
  EXPECT_EQ(BlobText(c, emptied, kTexto), "");
  TBlockHeader header{};
  {
    std::ifstream file(BlobFile(), std::ios::binary);
    file.seekg(kBlobHeaderSize + (first - 1) * kBlockSize);
    file.read(reinterpret_cast<char*>(&header), sizeof header);
  }
  const std::int32_t total = header.TotalLength;
  EXPECT_EQ(total, 0);

  PutBlobText(c, emptied, kTexto, Pattern(2 * kArea));
  c.ModifyRecord(emptied.data());
  c.FreeAllBlobs(true, false);
  EXPECT_EQ(c.PhysicalBlocksUsed(), blocks);
  TRecordBytes again = Read(c, number);
  EXPECT_EQ(BlobText(c, again, kTexto), Pattern(2 * kArea));
}

// A value longer than its slot's chain takes the chain's blocks first, then
// blocks from the free-block stack, before the file grows.
TEST_F(CursorBlobs, AGrowingValueReusesItsChainThenFreeBlocks) {
  {
    TDataCursor& c = Open();
    Add(c, 1, Pattern(5 * kArea), "");
    c.SetToBegin();
    TRecordBytes record(c.RecordSize());
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    c.DeleteRecord(record.data());
    EXPECT_EQ(c.PhysicalBlocksUsed(), 5);
  }
  cursors.clear();
  // The slot keeps block 1 only; blocks 2 .. 5 become the free stack.
  const std::int32_t none = 0;
  const std::int32_t head = 2;
  PatchFile(BlobFile(), kBlobHeaderSize + 4, &none, 4);
  PatchFile(BlobFile(), 25, &head, 4);
  TDataCursor& c = Open();
  const auto freeHead = [&] {
    TBlobHeader header{};
    c.GetBlobHeader(header);
    const std::int32_t value = header.NextFreeBlock;
    return value;
  };
  ASSERT_EQ(freeHead(), 2);
  const std::int32_t number = Add(c, 2, Pattern(3 * kArea), "");
  EXPECT_EQ(number, 1);
  EXPECT_EQ(c.PhysicalBlocksUsed(), 5);
  EXPECT_EQ(freeHead(), 4);
  TRecordBytes stored = Read(c, number);
  EXPECT_EQ(BlobSlot(c, stored, kTexto), 1);
  EXPECT_EQ(BlobText(c, stored, kTexto), Pattern(3 * kArea));
  // With the stack spent, the file grows.
  Add(c, 3, Pattern(3 * kArea), "");
  EXPECT_EQ(freeHead(), 0);
  EXPECT_EQ(c.PhysicalBlocksUsed(), 6);
}

// The application taking a BLOB the engine opened makes it its own: the
// engine's clean-up then leaves it open.
TEST_F(CursorBlobs, TheApplicationTakesOverAnEngineBlob) {
  TDataCursor& c = Open();
  TRecordBytes record = NewRecord(c);
  std::int32_t size = 0;
  c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobReadWrite, false, true, size);
  TBlobBuffer* blob = c.FindBlobBuffer(kTexto, record.data(), false);
  ASSERT_NE(blob, nullptr);
  EXPECT_TRUE(blob->EngineAllocated());
  c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  EXPECT_FALSE(blob->EngineAllocated());
  EXPECT_EQ(blob->UseCount(), 1);
  c.OpenBlob(kDados, record.data(), TDataCursor::kBlobReadWrite, false, true, size);
  c.FreeAllBlobs(false, false);
  EXPECT_TRUE(c.ValidBlobHandle(kTexto, record.data(), false));
  EXPECT_FALSE(c.ValidBlobHandle(kDados, record.data(), false));
}

// Copies show the old record's BLOBs to triggers: a write never writes a
// copy back, and releasing the record's copies puts its blocks back.
TEST_F(CursorBlobs, CopiesAreNeverWrittenBackAndGoWithTheRecord) {
  TDataCursor& c = Open();
  const std::int32_t number = Add(c, 1, "antes", "dados");
  TRecordBytes old = Read(c, number);
  const std::int32_t block = BlobSlot(c, old, kTexto);
  c.CreateBlobCopies(old.data(), false);
  EXPECT_EQ(c.OpenBlobCount(), 2u);
  TBlobBuffer* copy = c.FindBlobBuffer(kTexto, old.data(), false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->OpenMode(), TDataCursor::kBlobCopy);
  // A copy is read-only: writes to it are ignored.
  c.PutBlob(kTexto, old.data(), 0, "X", 1, false);
  std::int32_t size = 0;
  c.GetBlobSize(kTexto, old.data(), size, false);
  EXPECT_EQ(size, 5);

  TRecordBytes record = Read(c, number);
  PutBlobText(c, record, kTexto, "depois");
  c.ModifyRecord(record.data());
  EXPECT_TRUE(c.ValidBlobHandle(kTexto, old.data(), false));
  c.FreeRecordBlobs(old.data(), false);
  EXPECT_EQ(BlobSlot(c, old, kTexto), block);
  EXPECT_EQ(c.OpenBlobCount(), 1u);  // the application's, still open
  c.FreeAllBlobs(true, false);
  TRecordBytes now = Read(c, number);
  EXPECT_EQ(BlobText(c, now, kTexto), "depois");
}

// Cancelling a record's BLOBs frees the unchanged ones and the engine's; a
// changed application BLOB stays open.
TEST_F(CursorBlobs, CancelKeepsOnlyChangedApplicationBlobs) {
  TDataCursor& c = Open();
  const std::int32_t number = Add(c, 1, "texto", "dados");
  TRecordBytes record = Read(c, number);
  std::int32_t size = 0;
  c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  c.OpenBlob(kDados, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  c.PutBlob(kDados, record.data(), 0, "D", 1, false);
  TRecordBytes fresh = NewRecord(c);
  c.OpenBlob(kTexto, fresh.data(), TDataCursor::kBlobReadWrite, false, true, size);
  c.PutBlob(kTexto, fresh.data(), 0, "E", 1, false);
  c.CancelAllBlobs(record.data());
  c.CancelAllBlobs(fresh.data());
  EXPECT_FALSE(c.ValidBlobHandle(kTexto, record.data(), false));
  EXPECT_TRUE(c.ValidBlobHandle(kDados, record.data(), false));
  EXPECT_FALSE(c.ValidBlobHandle(kTexto, fresh.data(), false));
  EXPECT_EQ(c.OpenBlobCount(), 1u);
}

// A record read before another cursor rewrote its BLOB reads the new value
// from the record's slot; a record deleted meanwhile raises 8708.
TEST_F(CursorBlobs, AStaleRecordReadsTheNewChainOrFailsWhenDeleted) {
  TDataCursor& writer = Open();
  TDataCursor& reader = Open();
  const std::int32_t number = Add(writer, 1, "velho", "");
  TRecordBytes stale = Read(reader, number);

  TRecordBytes record = Read(writer, number);
  PutBlobText(writer, record, kTexto, std::string(3 * kArea, 'n'));
  writer.ModifyRecord(record.data());
  writer.FreeAllBlobs(true, false);
  EXPECT_EQ(BlobText(reader, stale, kTexto), std::string(3 * kArea, 'n'));

  TRecordBytes before = Read(reader, number);
  TRecordBytes current = Read(writer, number);
  writer.DeleteRecord(current.data());
  std::int32_t size = 0;
  EXPECT_EQ(CatchEngineError([&] {
              reader.OpenBlob(kTexto, before.data(), TDataCursor::kBlobRead, false, false, size);
            }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(reader.OpenBlobCount(), 0u);
}

// A damaged chain ends in an engine error: never a loop, never an
// allocation the size of a corrupt length.
TEST_F(CursorBlobs, DamagedChainsRaiseEngineErrors) {
  struct Case {
    const char* name;
    std::int32_t block;   // the block patched
    std::int32_t offset;  // in its header
    std::int32_t value;
    std::size_t size;  // bytes of value written
    std::uint16_t code;
  };
  const Case cases[] = {
      {"a loop back to an earlier block", 4, 4, 2, 4, VORTAQ_MEMOCORRUPT},
      {"a loop onto itself", 2, 4, 2, 4, VORTAQ_MEMOCORRUPT},
      {"a zero-length continuation", 3, 8, 0, 2, VORTAQ_MEMOCORRUPT},
      {"an impossible total length", 1, 14, 0x7FFFFFFF, 4, VORTAQ_MEMOCORRUPT},
      {"a negative total length", 1, 14, -5, 4, VORTAQ_MEMOCORRUPT},
      {"a link beyond the file", 2, 4, 100000, 4, VORTAQ_MEMOCORRUPT},
      {"a negative link", 2, 4, -3, 4, VORTAQ_MEMOCORRUPT},
      {"a chain that ends early", 4, 4, 0, 4, VORTAQ_ENDOFBLOB},
      // The record's slot names the same chain again: a second change.
      {"a first block signed for no record", 1, 10, 424242, 4, VORTAQ_MEMOCORRUPT},
  };
  int table = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string name = "Danificado" + std::to_string(++table);
    Make(name);
    Add(Open(name), 1, Pattern(6 * kArea), "");
    cursors.clear();
    PatchFile(BlobFile(name), kBlobHeaderSize + (k.block - 1) * kBlockSize + k.offset, &k.value,
              k.size);
    TDataCursor& c = Open(name);
    TRecordBytes record = Read(c, 1);
    std::int32_t size = 0;
    LargestAllocationWatch watch;
    EXPECT_EQ(CatchEngineError([&] {
                c.OpenBlob(kTexto, record.data(), TDataCursor::kBlobRead, false, false, size);
              }).ErrorCode(),
              k.code);
    if (LargestAllocationWatch::Available()) {
      EXPECT_LT(watch.Largest(), 1u << 20);
    }
    EXPECT_EQ(c.OpenBlobCount(), 0u);
    EXPECT_GT(BlobSlot(c, record, kTexto), 0);
  }
}

// The blocks a chain still needs: the rest divided by the data area,
// rounded up, at least 1.
TEST_F(CursorBlobs, BlocksNeededRoundUpAndNeverFallBelowOne) {
  TDataCursor& c = Open();
  const struct {
    std::int32_t total, done, blocks;
  } cases[] = {
      {0, 0, 1},     {1, 0, 1},     {kArea, 0, 1}, {kArea + 1, 0, 2}, {3 * kArea, kArea, 2},
      {100, 100, 1}, {100, 200, 1}, {5000, 0, 109}};
  for (const auto& k : cases) {
    EXPECT_EQ(c.GetBlobBlocksNeeded(k.total, k.done), k.blocks) << k.total << " " << k.done;
  }
  // Blocks borrowed through the cursor are the file's, and checked.
  Add(c, 1, Pattern(2 * kArea), "");
  TBlock* block = nullptr;
  ASSERT_TRUE(c.GetBlock(1, 2, block));
  EXPECT_EQ(block->TotalLength(), 2 * kArea);
  EXPECT_EQ(block->NextNumber(), 2);
  c.PutBlock(block);
  EXPECT_EQ(CatchEngineError([&] { c.GetBlock(3, 1, block); }).ErrorCode(), VORTAQ_MEMOCORRUPT);
}

// The stored chain of a compressed field is a zlib stream of the value:
// Python's zlib inflates it back, read from the file's documented layout.
TEST_F(CursorBlobs, ACompressedChainIsAZlibStreamOfTheValue) {
  const std::string value = Pattern(4000, 17);
  std::int32_t first = 0;
  {
    TDataCursor& c = Open();
    const std::int32_t number = Add(c, 1, "", value);
    TRecordBytes record = Read(c, number);
    first = BlobSlot(c, record, kDados);
  }
  cursors.clear();
  ASSERT_GT(first, 0);
  const std::string out = folder.System("inflated.bin");
  int status = 0;
  const std::string output =
      RunCommand("python3 " TEST_DATA_DIR "/inflate_blob_chain.py " + BlobFile() + " " +
                     std::to_string(kBlockSize) + " " + std::to_string(first) + " " + out,
                 status);
  ASSERT_EQ(status, 0) << output;
  std::ifstream file(out, std::ios::binary);
  const std::string inflated((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(inflated, value);
  // The chain holds the compressed size, far below the value's.
  EXPECT_NE(output.find("stored "), std::string::npos) << output;
  const std::size_t stored = std::stoul(output.substr(output.find("stored ") + 7));
  EXPECT_LT(stored, value.size() / 4);
}

}  // namespace cursor_blobs_test
}  // namespace
}  // namespace vortaq::testing
