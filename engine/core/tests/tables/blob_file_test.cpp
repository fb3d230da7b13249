/*
 * Exercises the BLOB file's on-disk format and its handling of chained blocks, from block header
 * bytes up to whole values. Written sends a value through WriteBlobChain and ReadBack fetches it
 * with ReadBlobChain, while CachedBlock reaches single blocks so that tests can inspect or damage
 * links between the two. Changes stay in the block cache until FlushBuffers and WriteHeader run,
 * so tests that look at stored bytes call both before Stored. Expected numbers rest on the 18-byte
 * block header: a 512-byte block carries 494 bytes of value. The fixture's engine, table and data
 * file are shared by the file objects a test makes, and the block size has to be set before those
 * are created.
 */
#include "core/tables/blob_file.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "library/values/stored_value.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace blob_file_test {

using Bytes = std::vector<std::uint8_t>;
using Chain = TBlobFile::TChainResult;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::WriteSystemFile;

// Turns an engine error into its code so that a test can compare it, with 0 standing for no error.
// An exception of another type is not caught here and makes the test fail.
template <typename F>
std::uint16_t CodeOf(F&& operation) {
  try {
    operation();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Repeatable filler: the same size and seed give the same bytes, so a test can build the expected
// value again instead of keeping it. A shorter value is the start of a longer one with the same
// seed, which is why tests that store two values vary the seed.
Bytes Value(std::size_t size, std::uint32_t seed = 1) {
  Bytes v(size);
  std::uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of a generator with a power-of-two modulus repeat
    // after few steps.
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

TFieldDefinition BlobField(std::string_view Name, std::uint8_t Compression) {
  TFieldDefinition d{};
  d.FieldNum = 1;
  d.FieldName.Assign(Name);
  d.DataType = ftBlob;
  d.SubType = fstMemo;
  d.Compression = Compression;
  // Runs last because the size is derived from the type members set above.
  SetFieldDataSize(d);
  return d;
}

// Block Number through the cache, given back at once (it stays cached).
TBlock* CachedBlock(TBlobFile& File, std::int32_t Number) {
  TBuffer* buffer = nullptr;
  EXPECT_TRUE(File.GetBuffer(nullptr, 0, Number, false, 0, buffer));
  // The caller gets a pointer it neither owns nor holds a claim on. It stays good while the cache
  // keeps the buffer, so fetch the block again after work that may push it out.
  File.PutBuffer(buffer);
  return static_cast<TBlock*>(buffer);
}

// A BLOB file beside the data file whose header gives the block size.
class BlobFile : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, so engine_ exists before table_ takes
  // it, and both exist before data_ does. Keep that order when adding members.
  BlobFile() : table_(engine_), data_(table_, &engine_) {}

  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    SetBlockSize(512);
  }

  // Puts the sizes into the data file's header, where the BLOB file looks for its block size.
  // Tests wanting another size or encryption call this before Create; SetUp has already chosen 512
  // without encryption.
  void SetBlockSize(std::int32_t size, bool encrypted = false) {
    TDataHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = size;
    settings.Encrypted = encrypted;
    data_.UpdateHeader(settings);
  }

  // Makes the object and names its file without touching the disk. Create and Open go on from
  // here, so several objects in turn can work on the same stored file.
  std::unique_ptr<TBlobFile> NewFile() {
    auto file = std::make_unique<TBlobFile>(table_, data_, &engine_);
    file->SetFileName(folder_.Engine("clientes.blb"));
    return file;
  }

  // The header goes to disk before the buffers are set up, so a new file already measures 512
  // bytes when a test gets it.
  std::unique_ptr<TBlobFile> Create() {
    auto file = NewFile();
    file->CreateFile();
    EXPECT_TRUE(file->WriteHeader(true));
    file->InitializeBuffers();
    return file;
  }

  // Errors from the header check come out of OpenFile, so CodeOf can wrap this call directly.
  std::unique_ptr<TBlobFile> Open() {
    auto file = NewFile();
    file->OpenFile();
    return file;
  }

  // Reads the file past the engine's cache, so blocks that are still dirty in memory do not show
  // here.
  std::string Stored() { return ReadSystemFile(folder_.System("clientes.blb")); }

  // Overwrites bytes in place. Offset plus the size of Value must lie within the stored file, as
  // nothing here extends it. Blocks already cached by an open file object would not see the
  // change, so tests patch first and open afterwards.
  void Patch(std::size_t Offset, const Bytes& Value) {
    std::string bytes = Stored();
    std::memcpy(bytes.data() + Offset, Value.data(), Value.size());
    WriteSystemFile(folder_.System("clientes.blb"), bytes);
  }

  static TBlock* Block(TBlobFile& File, std::int32_t Number) { return CachedBlock(File, Number); }

  // A BLOB of the field holding Content, written as a new chain.
  std::unique_ptr<TBlobBuffer> Written(TBlobFile& File, const Bytes& Content,
                                       const TFieldDefinition* Field, std::int32_t Signature = 7) {
    // No block number is set, which is what makes WriteBlobChain start a new chain. Afterwards the
    // returned blob carries the number of its first block, and writing it again goes to that same
    // chain.
    auto blob = std::make_unique<TBlobBuffer>(nullptr, &engine_);
    blob->SetFieldDefinition(Field);
    blob->SetSignature(Signature);
    blob->SetSize(static_cast<std::int32_t>(Content.size()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for 0
    // bytes.
    if (!Content.empty()) std::memcpy(blob->Buffer(), Content.data(), Content.size());
    EXPECT_EQ(File.WriteBlobChain(nullptr, *blob), Chain::Done);
    return blob;
  }

  // Uses a fresh blob, so the result comes from the chain and not from what the writer still
  // holds. Signature must be the one the value was written with, or the read answers OtherBlob
  // instead of Done.
  Bytes ReadBack(TBlobFile& File, std::int32_t First, const TFieldDefinition* Field,
                 std::int32_t Signature = 7) {
    TBlobBuffer blob(nullptr, &engine_);
    blob.SetFieldDefinition(Field);
    blob.SetSignature(Signature);
    blob.SetBlockNumber(First);
    EXPECT_EQ(File.ReadBlobChain(nullptr, blob), Chain::Done);
    EXPECT_FALSE(blob.IsDirty());
    return Bytes(blob.Buffer(), blob.Buffer() + blob.Size());
  }

  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_;
  TDataFile data_;
  // The two fields differ in Compression, 0 against 6: values of plain_ are stored as they are,
  // values of packed_ go through compression.
  const TFieldDefinition plain_ = BlobField("Foto", 0);
  const TFieldDefinition packed_ = BlobField("Memo", 6);
};

TEST_F(BlobFile, ANewFileAndItsHeaderLayout) {
  auto file = Create();
  // With 0 blocks in use and nothing freed, the next block to hand out is the one just past the
  // end, 0 + 1.
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  EXPECT_EQ(file->HeaderSize(), 512);
  EXPECT_EQ(file->IOBlockSize(), 512);
  // The 18 bytes of block header come off the block size: 512 - 18 = 494.
  EXPECT_EQ(file->BufferSize(), 494);
  EXPECT_EQ(file->MRUBuffers(), 4);
  EXPECT_EQ(file->BufferExpand(), 32);
  const std::string stored = Stored();
  ASSERT_EQ(stored.size(), 512u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(stored.data());
  EXPECT_EQ(LoadLE32(p), 1u);
  EXPECT_EQ(p[8], 6);
  // The 16 digest bytes fill offsets 9 to 24, so the fields after them start at the odd offset 25
  // and have to be loaded bytewise.
  EXPECT_EQ(std::memcmp(p + 9, &engine_.SignatureDigest(), 16), 0);
  EXPECT_EQ(LoadLE32(p + 25), 0u);
  EXPECT_EQ(LoadLE32(p + 29), 1u);
  EXPECT_EQ(p[33], 1);
  EXPECT_FALSE(file->HeaderIsDirty());
}

// The version byte is at offset 8 and the signature digest starts at 9. Version 5 counts as old,
// while 7, above the current 6, is answered like a wrong signature. Offset 20 lies within the
// digest. The last case writes the 6 that was there already, which shows that patching by itself
// does no harm.
TEST_F(BlobFile, OpeningChecksVersionAndSignature) {
  Create();
  const std::string good = Stored();
  struct Case {
    Bytes version;
    std::size_t offset;
    std::uint16_t code;
  } cases[] = {{{5}, 8, VORTAQ_OLDVERSION},
               {{7}, 8, VORTAQ_BADSIGNATURE},
               {{0x42}, 20, VORTAQ_BADSIGNATURE},
               {{6}, 8, 0}};
  for (const Case& c : cases) {
    // Restores the good bytes first, so the damage of one case does not carry over to the next.
    WriteSystemFile(folder_.System("clientes.blb"), good);
    Patch(c.offset, c.version);
    EXPECT_EQ(CodeOf([&] { Open(); }), c.code) << int{c.version[0]};
  }
}

TEST_F(BlobFile, ValidBlockNumbersAndTheFreeStack) {
  auto file = Create();
  // Block 0 passes even in an empty file because 0 is the link value that means no block.
  EXPECT_TRUE(file->ValidBlockNumber(0));
  EXPECT_FALSE(file->ValidBlockNumber(1));
  // Raises the block count without writing blocks, which is enough for the range test: 1 to 3
  // become valid and the next free one becomes 3 + 1 = 4.
  for (int i = 0; i < 3; ++i) file->IncIOBlocksUsed();
  for (std::int32_t n : {0, 1, 3}) EXPECT_TRUE(file->ValidBlockNumber(n)) << n;
  for (std::int32_t n : {4, -2}) EXPECT_FALSE(file->ValidBlockNumber(n)) << n;
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 4);
  ASSERT_TRUE(file->WriteHeader(false));
  // The free stack is empty already, so setting 0 changes nothing and must not cause a header
  // write.
  file->SetNextFreeBlockNumber(0);
  EXPECT_FALSE(file->HeaderIsDirty());
  file->SetNextFreeBlockNumber(2);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 2);
}

TEST_F(BlobFile, BlockDataOperationsStayInsideTheDataArea) {
  auto file = Create();
  TBlock* block = Block(*file, 1);
  // Starts from a clean flag, so that the check after the refused writes shows they left the block
  // alone.
  block->SetIsDirty(false);
  const Bytes data = Value(494);
  // The 0xEE filler marks bytes that no read has touched; out[104] is later used to see that a
  // copy stopped after 104 bytes.
  Bytes out(600, 0xEE);

  // Offset plus count is what must fit: 0 + 495 and 100 + 400 = 500 both exceed 494, and both are
  // refused before the block changes.
  EXPECT_EQ(CodeOf([&] { block->PutBlockData(0, 495, data.data()); }), VORTAQ_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->PutBlockData(100, 400, data.data()); }), VORTAQ_INVALIDBLOBLEN);
  EXPECT_FALSE(block->IsDirty());
  // Writing 100 bytes at offset 4 moves Length to the end of the written range, 4 + 100 = 104.
  EXPECT_EQ(block->PutBlockData(4, 100, data.data()), 100);
  EXPECT_EQ(block->Length(), 104);
  EXPECT_EQ(block->Size(), 104);
  EXPECT_TRUE(block->IsDirty());

  EXPECT_EQ(CodeOf([&] { block->GetBlockData(0, 495, out.data()); }), VORTAQ_INVALIDBLOBLEN);
  EXPECT_EQ(block->GetBlockData(0, 494, out.data()), 104);  // at most Length
  EXPECT_EQ(std::memcmp(out.data() + 4, data.data(), 100), 0);
  EXPECT_EQ(out[104], 0xEE);
  // The count is cut to the 494 - 490 = 4 bytes left in the area. Offset 490 lies beyond Length
  // 104, so Length limits the count here and not the position.
  EXPECT_EQ(block->GetBlockData(490, 10, out.data()), 4);  // never past the area

  EXPECT_EQ(block->PutBlockData(0, 494, data.data()), 494);
  // A cut at 494 would remove nothing from a full block and counts as out of range. The cut at 0
  // must also clear the bytes it drops: raising Length to 494 again brings the old area back into
  // view, and it has to read as zeros.
  EXPECT_EQ(CodeOf([&] { block->TruncateBlockData(494); }), VORTAQ_INVALIDBLOBLEN);
  block->TruncateBlockData(0);
  EXPECT_EQ(block->Length(), 0);
  block->SetLength(494);
  EXPECT_EQ(block->GetBlockData(0, 494, out.data()), 494);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 494, [](std::uint8_t b) { return b == 0; }));
}

// Depends on a new block having zero in these members, so that setting 0 is no change. A setter
// that marked the block regardless would cause needless writes.
TEST_F(BlobFile, BlockSettersDirtyOnlyOnChange) {
  auto file = Create();
  TBlock* block = Block(*file, 1);
  block->SetIsDirty(false);
  block->SetPrevNumber(0);
  block->SetNextNumber(0);
  block->SetSignature(0);
  block->SetTotalLength(0);
  block->SetLength(0);
  EXPECT_FALSE(block->IsDirty());
  block->SetTotalLength(5);
  EXPECT_TRUE(block->IsDirty());
}

TEST_F(BlobFile, BlocksAreStoredWithTheirHeaderAndWholeDataArea) {
  {
    auto file = Create();
    TBlock* block = Block(*file, 1);
    // Four different bytes reveal the byte order on disk, and the negative signature below shows
    // that its sign survives.
    block->SetPrevNumber(0x01020304);
    block->SetNextNumber(2);
    block->SetSignature(-7);
    block->SetTotalLength(1000);
    const Bytes data = Value(494);
    block->PutBlockData(0, 12, data.data());
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_TRUE(file->WriteHeader(false));
  }
  const std::string stored = Stored();
  // One block is stored at its full 512 bytes although it holds just 12 bytes of value, so block n
  // can be found at 512 + (n - 1) * 512.
  ASSERT_EQ(stored.size(), 1024u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(stored.data()) + 512;
  EXPECT_EQ(LoadLE32(p), 0x01020304u);
  EXPECT_EQ(LoadLE32(p + 4), 2u);
  // Length takes two bytes at offset 8, which puts the signature at 10, the total length at 14 and
  // the value at 18.
  EXPECT_EQ(p[8] | (p[9] << 8), 12);
  EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(p + 10)), -7);
  EXPECT_EQ(LoadLE32(p + 14), 1000u);

  {
    auto file = Open();
    TBlock* block = Block(*file, 1);
    EXPECT_EQ(block->Length(), 12);
    EXPECT_EQ(block->TotalLength(), 1000);
    EXPECT_EQ(block->Signature(), -7);
  }
  Patch(512 + 8, {0xEF, 0x01});  // Length 495: beyond the data area
  auto file = Open();
  TBuffer* buffer = nullptr;
  // The bad block is refused while being read in, and the count of 0 afterwards shows that no
  // half-loaded buffer stays in the cache.
  EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, 1, false, 0, buffer); }), VORTAQ_MEMOCORRUPT);
  EXPECT_EQ(file->BufferCount(), 0);
}

// With 512-byte blocks (494 bytes of data), 1000 stored bytes take three
// blocks of 494, 494 and 12 bytes; 494 bytes one block.
TEST_F(BlobFile, ValuesFillTheirChainsInOrder) {
  auto file = Create();
  const Bytes value = Value(1000);
  auto blob = Written(*file, value, &plain_, 41);
  EXPECT_EQ(blob->BlockNumber(), 1);
  EXPECT_FALSE(blob->IsDirty());
  ASSERT_EQ(file->IOBlocksUsed(), 3);
  // Signature and total length belong to the first block of a chain; later blocks carry 0 in both.
  // The links run both ways and end in 0.
  struct Want {
    std::int32_t prev, next, length, signature, total;
  } want[] = {{0, 2, 494, 41, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  for (std::int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    TBlock* block = Block(*file, n);
    EXPECT_EQ(block->PrevNumber(), want[n - 1].prev);
    EXPECT_EQ(block->NextNumber(), want[n - 1].next);
    EXPECT_EQ(block->Length(), want[n - 1].length);
    EXPECT_EQ(block->Signature(), want[n - 1].signature);
    EXPECT_EQ(block->TotalLength(), want[n - 1].total);
  }
  EXPECT_EQ(ReadBack(*file, 1, &plain_, 41), value);

  // A value of exactly 494 bytes fills its block and must not pull in an empty second one.
  auto one = Written(*file, Value(494, 3), &plain_);
  EXPECT_EQ(one->BlockNumber(), 4);
  EXPECT_EQ(file->IOBlocksUsed(), 4);
  EXPECT_EQ(Block(*file, 4)->NextNumber(), 0);

  // Through the disk and another file object.
  file->FlushBuffers(false);
  file->WriteHeader(false);
  // Closes the first object before the second opens the same file; a plain assignment would run
  // Open while the old object was still alive.
  file.reset();
  file = Open();
  EXPECT_EQ(ReadBack(*file, 1, &plain_, 41), value);
  EXPECT_EQ(ReadBack(*file, 4, &plain_), Value(494, 3));
}

TEST_F(BlobFile, RewritesReuseTheChainAndEmptiedValuesKeepIt) {
  auto file = Create();
  auto blob = Written(*file, Value(1000), &plain_);
  // The blob still knows block 1, so this write goes to the existing chain. It sets the first
  // block's lengths to 0 and keeps the links, leaving the three blocks for the next value.
  blob->SetSize(0);
  ASSERT_EQ(file->WriteBlobChain(nullptr, *blob), Chain::Done);
  EXPECT_EQ(blob->BlockNumber(), 1);
  EXPECT_EQ(Block(*file, 1)->TotalLength(), 0);
  EXPECT_EQ(Block(*file, 1)->Length(), 0);
  EXPECT_EQ(Block(*file, 1)->NextNumber(), 2);  // the chain stays
  EXPECT_EQ(ReadBack(*file, 1, &plain_), Bytes{});

  const Bytes longer = Value(1700, 9);  // four blocks: the chain grows by one
  blob->SetSize(1700);
  std::memcpy(blob->Buffer(), longer.data(), longer.size());
  ASSERT_EQ(file->WriteBlobChain(nullptr, *blob), Chain::Done);
  EXPECT_EQ(file->IOBlocksUsed(), 4);
  EXPECT_EQ(Block(*file, 3)->NextNumber(), 4);
  EXPECT_EQ(Block(*file, 4)->PrevNumber(), 3);
  // Three full blocks hold 1482 bytes, so the fourth gets 1700 - 1482 = 218.
  EXPECT_EQ(Block(*file, 4)->Length(), 1700 - 3 * 494);
  EXPECT_EQ(ReadBack(*file, 1, &plain_), longer);
}

TEST_F(BlobFile, NewBlocksComeFromTheFreeStackFirst) {
  auto file = Create();
  Written(*file, Value(494 * 3), &plain_);
  // Blocks 3 and 2 freed, 3 on top.
  TBlock* two = Block(*file, 2);
  // Freed blocks form a stack linked through NextNumber, with the header naming the top. Here that
  // is 3, then 2, then 0 for the end. Block 1 is cut loose as well so that its old link does not
  // lead into the stack.
  two->SetNextNumber(0);
  TBlock* three = Block(*file, 3);
  three->SetNextNumber(2);
  Block(*file, 1)->SetNextNumber(0);
  file->SetNextFreeBlockNumber(3);

  // Two blocks are needed, so 3 is taken and then 2, the new chain following the order of the
  // stack. The count of used blocks stays at 3 because nothing is appended.
  auto blob = Written(*file, Value(494 * 2, 5), &plain_);
  EXPECT_EQ(blob->BlockNumber(), 3);
  EXPECT_EQ(Block(*file, 3)->NextNumber(), 2);
  EXPECT_EQ(Block(*file, 2)->PrevNumber(), 3);
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 4);  // the stack is empty again
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  EXPECT_EQ(ReadBack(*file, 3, &plain_), Value(494 * 2, 5));
}

// A free stack whose top names itself, or a block past the file, as the
// next free one is refused before a block is handed out twice.
TEST_F(BlobFile, DamagedFreeStackRaisesInsteadOfReusingABlock) {
  for (const std::int32_t next : {3, 99}) {
    SCOPED_TRACE(next);
    auto file = Create();
    Written(*file, Value(494 * 3), &plain_);
    Block(*file, 2)->SetNextNumber(0);
    Block(*file, 3)->SetNextNumber(next);
    Block(*file, 1)->SetNextNumber(0);
    file->SetNextFreeBlockNumber(3);
    TBlobBuffer blob(nullptr, &engine_);
    blob.SetFieldDefinition(&plain_);
    blob.SetSignature(9);
    // 988 bytes need two blocks, so the write has to move beyond the damaged top of the stack and
    // meets the bad link there.
    blob.SetSize(494 * 2);
    EXPECT_EQ(CodeOf([&] { file->WriteBlobChain(nullptr, blob); }), VORTAQ_MEMOCORRUPT);
  }
}

TEST_F(BlobFile, CompressedFieldsStoreTheValueCompressedAsAWhole) {
  auto file = Create();
  Bytes value(5000);
  // Text repeating every five bytes shrinks far below 494, so the packed value fits one block
  // where 5000 plain bytes would take eleven.
  for (std::size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<std::uint8_t>("memo "[i % 5]);
  auto blob = Written(*file, value, &packed_);
  const std::int32_t stored = Block(*file, 1)->TotalLength();
  EXPECT_LT(stored, 494);
  EXPECT_EQ(file->IOBlocksUsed(), 1);
  Bytes bytes(static_cast<std::size_t>(stored));
  Block(*file, 1)->GetBlockData(0, stored, bytes.data());
  // Goes in as the capacity of the output and comes back as the number of bytes produced. Calling
  // zlib directly shows that the stored bytes are one ordinary zlib stream, whatever the engine's
  // own decompression does.
  uLongf expanded = 6000;
  Bytes out(expanded);
  ASSERT_EQ(uncompress(out.data(), &expanded, bytes.data(), static_cast<uLong>(stored)), Z_OK);
  out.resize(expanded);
  EXPECT_EQ(out, value);
  EXPECT_EQ(ReadBack(*file, 1, &packed_), value);
}

// Damaged chains raise engine errors: nothing loops, nothing is allocated
// beyond what the file holds.
TEST_F(BlobFile, DamagedChainsRaiseInsteadOfLooping) {
  // Damage is done to cached blocks after two values are stored. The first value needs 494 + 494 +
  // 12 bytes. A chain ending after block 2 therefore yields 988 of 1000 bytes and has a code of
  // its own, and a link to 5 meets a block whose PrevNumber is 4 instead of 2. The largest total
  // length far exceeds the 5 * 494 = 2470 bytes that five blocks can carry.
  struct Case {
    const char* what;
    void (*damage)(TBlobFile&);
    std::uint16_t code;
  } cases[] = {
      {"a chain looping back to its first block",
       [](TBlobFile& f) { CachedBlock(f, 2)->SetNextNumber(1); }, VORTAQ_MEMOCORRUPT},
      {"a block linked to itself", [](TBlobFile& f) { CachedBlock(f, 2)->SetNextNumber(2); },
       VORTAQ_MEMOCORRUPT},
      {"a chain crossing into another", [](TBlobFile& f) { CachedBlock(f, 2)->SetNextNumber(5); },
       VORTAQ_MEMOCORRUPT},
      {"a link beyond the file", [](TBlobFile& f) { CachedBlock(f, 2)->SetNextNumber(99); },
       VORTAQ_MEMOCORRUPT},
      {"a negative link", [](TBlobFile& f) { CachedBlock(f, 1)->SetNextNumber(-4); },
       VORTAQ_MEMOCORRUPT},
      {"a chain ending early", [](TBlobFile& f) { CachedBlock(f, 2)->SetNextNumber(0); },
       VORTAQ_ENDOFBLOB},
      {"a negative total length", [](TBlobFile& f) { CachedBlock(f, 1)->SetTotalLength(-1); },
       VORTAQ_MEMOCORRUPT},
      {"a total length beyond the file",
       [](TBlobFile& f) { CachedBlock(f, 1)->SetTotalLength(0x7FFFFFFF); }, VORTAQ_MEMOCORRUPT},
      {"a block shorter than the chain needs",
       [](TBlobFile& f) { CachedBlock(f, 2)->SetLength(100); }, VORTAQ_MEMOCORRUPT},
      {"a first block that follows another",
       [](TBlobFile& f) { CachedBlock(f, 1)->SetPrevNumber(3); }, VORTAQ_MEMOCORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = Create();
    Written(*file, Value(1000), &plain_);    // blocks 1, 2, 3
    Written(*file, Value(600, 2), &plain_);  // blocks 4, 5
    c.damage(*file);
    TBlobBuffer blob(nullptr, &engine_);
    blob.SetFieldDefinition(&plain_);
    blob.SetSignature(7);
    blob.SetBlockNumber(1);
    EXPECT_EQ(CodeOf([&] { file->ReadBlobChain(nullptr, blob); }), c.code);
    // A refused read must not have grown the blob to the length the damaged header claims.
    EXPECT_LE(blob.Size(), 1000);

    // A write through the same chain refuses a loop or a foreign link too.
    if (c.code == VORTAQ_MEMOCORRUPT && std::string(c.what).find("link") != std::string::npos) {
      blob.SetSize(2000);
      EXPECT_EQ(CodeOf([&] { file->WriteBlobChain(nullptr, blob); }), VORTAQ_MEMOCORRUPT);
    }
  }

  auto file = Create();
  Written(*file, Value(100), &plain_, 7);
  TBlobBuffer other(nullptr, &engine_);
  other.SetSignature(8);
  other.SetBlockNumber(1);
  // A signature that does not match is an ordinary result and no error: the caller learns that the
  // block belongs to another value.
  EXPECT_EQ(file->ReadBlobChain(nullptr, other), Chain::OtherBlob);
}

TEST_F(BlobFile, EncryptedHeaderAndBlocksAreEncipheredRunByRun) {
  table_.SetPassword("segredo");
  SetBlockSize(512, true);
  const Bytes value = Value(700);
  {
    auto file = Create();
    Written(*file, value, &plain_);
    file->FlushBuffers(false);
    file->WriteHeader(false);
    // Create writes the header once, the flush writes two blocks for 494 + 206 bytes, and the last
    // call writes the header again, which makes four runs of 512.
    EXPECT_EQ(table_.encipheredRuns, (std::vector<std::int32_t>{512, 512, 512, 512}));
  }
  std::string stored = Stored();
  ASSERT_EQ(stored.size(), 512u * 3);
  auto* p = reinterpret_cast<std::uint8_t*>(stored.data());
  EXPECT_NE(p[8], 6);
  // Header and block are deciphered in separate calls, which works because each 512-byte run
  // stands by itself.
  table_.Decrypt(p, 512);
  EXPECT_EQ(p[8], 6);
  table_.Decrypt(p + 512, 512);
  EXPECT_EQ(LoadLE32(p + 512 + 14), 700u);  // TotalLength of the first block
  EXPECT_EQ(std::memcmp(p + 512 + 18, value.data(), 494), 0);

  auto file = Open();
  EXPECT_EQ(ReadBack(*file, 1, &plain_), value);
}

// A 65536-byte block size keeps every block at its own place.
TEST_F(BlobFile, LargestBlocks) {
  SetBlockSize(65536);
  {
    auto file = Create();
    EXPECT_EQ(file->BufferSize(), 65518);
    Written(*file, Value(100000), &plain_);
    // The rest, 34482, and the full 65518 are both above 32767, so the two-byte Length has to be
    // read as unsigned.
    EXPECT_EQ(Block(*file, 2)->Length(), 100000 - 65518);
    file->FlushBuffers(false);
    file->WriteHeader(false);
  }
  const std::string stored = Stored();
  ASSERT_EQ(stored.size(), 512u + 2 * 65536);
  // The file header keeps its 512 bytes whatever the block size, so the second block starts at 512
  // + 65536.
  const auto* second = reinterpret_cast<const std::uint8_t*>(stored.data()) + 512 + 65536;
  EXPECT_EQ(LoadLE32(second), 1u);  // PrevNumber
  auto file = Open();
  EXPECT_EQ(ReadBack(*file, 1, &plain_), Value(100000));
}

TEST_F(BlobFile, ReadAheadCountsComeFromTheCursor) {
  auto file = Create();
  TFakeCursor cursor(&table_.session);
  cursor.readAhead = 3;
  EXPECT_EQ(file->GetCursorReadAheadBuffers(&cursor, kDirectionForward), 3);
  ASSERT_EQ(cursor.readAheadAsks.size(), 1u);
  // The file offers its own read-ahead count and the cursor decides; without a cursor the answer
  // is 1.
  EXPECT_EQ(cursor.readAheadAsks[0].first, file->ReadAheadBuffers());
  EXPECT_EQ(file->GetCursorReadAheadBuffers(nullptr, kDirectionForward), 1);
}

TEST_F(BlobFile, BlobBuffersSizeSaveAndCount) {
  TBlobBuffer blob(nullptr, &engine_);
  EXPECT_EQ(TSafeObject::FindObject<TBlobBuffer>(blob.Handle()), &blob);
  EXPECT_EQ(blob.Size(), 0);
  EXPECT_FALSE(blob.IsDirty());
  blob.SetSize(0);
  EXPECT_FALSE(blob.IsDirty());  // the same size leaves it alone
  blob.SetSize(10);
  EXPECT_TRUE(blob.IsDirty());
  EXPECT_EQ(Bytes(blob.Buffer(), blob.Buffer() + 10), Bytes(10, 0));
  std::memcpy(blob.Buffer(), "0123456789", 10);
  blob.SaveBuffer();
  // Shrinking after SaveBuffer shows that the saved contents are a copy with a size of their own.
  blob.SetSize(4);
  EXPECT_EQ(blob.OldSize(), 10);
  EXPECT_EQ(std::memcmp(blob.OldBuffer(), "0123456789", 10), 0);
  // A negative size is refused before anything changes, so the size stays at 4.
  EXPECT_EQ(CodeOf([&] { blob.SetSize(-1); }), VORTAQ_INVALIDBLOBLEN);
  EXPECT_EQ(blob.Size(), 4);

  blob.DecUseCount();
  EXPECT_EQ(blob.UseCount(), 0);
  blob.IncUseCount();
  blob.IncUseCount();
  blob.DecUseCount();
  EXPECT_EQ(blob.UseCount(), 1);
}

TEST_F(BlobFile, CompressionOfBlobBuffers) {
  TBlobBuffer blob(nullptr, &engine_);
  blob.SetFieldDefinition(&plain_);
  blob.SetSize(100);
  blob.CompressBuffer();  // Compression 0: nothing happens
  EXPECT_EQ(blob.Size(), 100);

  blob.SetFieldDefinition(&packed_);
  // Clears the mark left by SetSize. Packing changes the form of the bytes and not the value, so
  // it must not mark the blob as changed.
  blob.SetIsDirty(false);
  blob.CompressBuffer();
  EXPECT_LT(blob.Size(), 100);
  EXPECT_FALSE(blob.IsDirty());
  blob.DecompressBuffer();
  EXPECT_EQ(Bytes(blob.Buffer(), blob.Buffer() + blob.Size()), Bytes(100, 0));

  // Bytes that are no compressed value: 15002, the contents unchanged.
  std::memcpy(blob.Buffer(), "not zlib", 8);
  EXPECT_EQ(CodeOf([&] { blob.DecompressBuffer(); }), VORTAQ_UNCOMPRESS);
  EXPECT_EQ(blob.Size(), 100);
  EXPECT_EQ(std::memcmp(blob.Buffer(), "not zlib", 8), 0);

  TBlobBuffer empty(nullptr, &engine_);
  empty.SetFieldDefinition(&packed_);
  // No bytes stay no bytes. zlib would make a short stream even of empty input, and the blob would
  // then no longer read as empty.
  empty.CompressBuffer();
  EXPECT_EQ(empty.Size(), 0);
}

// A host decompressor whose output claims more than a value may hold.
bool OverlongDecompress(TClientData, const void*, std::uint32_t, void*& OutBuffer,
                        std::uint32_t& OutBytes) {
  OutBuffer = std::malloc(1);
  // One more than a signed 32-bit size can express, with success reported and a single byte behind
  // the pointer. The count has to be tested before it is used to copy or to size anything.
  OutBytes = static_cast<std::uint32_t>(INT32_MAX) + 1u;
  return true;
}

TEST_F(BlobFile, ExpansionPastWhatAValueHoldsRaises15002) {
  TBlobBuffer blob(nullptr, &engine_);
  blob.SetFieldDefinition(&packed_);
  blob.SetSize(100);
  blob.CompressBuffer();
  const Bytes stored(blob.Buffer(), blob.Buffer() + blob.Size());
  engine_.SetDecompressCallback(0, OverlongDecompress);
  EXPECT_EQ(CodeOf([&] { blob.DecompressBuffer(); }), VORTAQ_UNCOMPRESS);
  EXPECT_EQ(Bytes(blob.Buffer(), blob.Buffer() + blob.Size()), stored);
  // With the callback removed the same bytes unpack normally, which proves that the refused
  // attempt left the packed value whole.
  engine_.SetDecompressCallback(0, nullptr);
  blob.DecompressBuffer();
  EXPECT_EQ(Bytes(blob.Buffer(), blob.Buffer() + blob.Size()), Bytes(100, 0));
}

}  // namespace blob_file_test
}  // namespace
}  // namespace vortaq
