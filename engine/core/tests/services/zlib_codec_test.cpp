/*
 * Runs zlib streams through ZlibDecompress and ZlibCompress and checks the result, the output
 * block and the memory taken on the way. A successful call hands over a block that the test frees
 * with std::free, while a refused call must leave a null pointer and a zero size. Several tests
 * therefore preset both outputs to junk, so that an untouched output shows up. The bound and
 * growth tests run the call under a LargestAllocationWatch, and their allocation checks apply only
 * where that watch is available.
 */
#include "core/services/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "testing/largest_allocation.h"

namespace vortaq {
namespace {
namespace zlib_codec_test {

using Bytes = std::vector<std::uint8_t>;

TEST(ZlibCodec, ReadsStreamsOfAnyCompressorAndRefusesDictionaryStreams) {
  Bytes plain(150000);
  // The values repeat every 251 bytes, since 7 and 251 share no factor: index 36 gives 252 % 251 =
  // 1.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 % 251);
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 9), Z_OK);
  packed.resize(packedSize);

  void* out = nullptr;
  std::uint32_t outBytes = 0;
  // The bound equals the plain size, so a result that fits exactly must be accepted.
  ASSERT_TRUE(ZlibDecompress(packed.data(), static_cast<std::uint32_t>(packed.size()), out,
                             outBytes, static_cast<std::uint32_t>(plain.size())));
  ASSERT_EQ(outBytes, plain.size());
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outBytes),
            plain);
  std::free(out);

  // A stream that needs a preset dictionary cannot be expanded here.
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, 6), Z_OK);
  // The array's size counts the closing zero byte, so the dictionary has 14 bytes.
  const Bytef dictionary[] = "ordem servico";
  // zlib accepts a dictionary for this format only before the first deflate call. It then marks
  // the header, and inflate stops and asks for the dictionary.
  ASSERT_EQ(deflateSetDictionary(&s, dictionary, sizeof dictionary), Z_OK);
  Bytes withDictionary(1000);
  s.next_in = plain.data();
  s.avail_in = 500;
  s.next_out = withDictionary.data();
  s.avail_out = static_cast<uInt>(withDictionary.size());
  // Z_STREAM_END in a single call means the whole stream fitted into the 1000 bytes.
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  withDictionary.resize(s.total_out);
  deflateEnd(&s);
  // The pointer still holds the freed block's address; a junk value makes the later null check
  // depend on the refused call alone.
  out = reinterpret_cast<void*>(1);
  // The largest possible bound rules out the size limit as the cause of the refusal.
  EXPECT_FALSE(ZlibDecompress(withDictionary.data(),
                              static_cast<std::uint32_t>(withDictionary.size()), out, outBytes,
                              UINT32_MAX));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outBytes, 0u);
}

// Sizes the buffer for zlib's worst case, then cuts it to the length compress2 reports. It uses
// EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a function
// that returns one.
Bytes Packed(const Bytes& plain) {
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 9), Z_OK);
  packed.resize(packedSize);
  return packed;
}

TEST(ZlibCodec, NeverExpandsPastTheCallersBound) {
  // 10 MB of zeros packs into about 10 KB; the other stream fills its
  // buffer exactly at a growth step.
  const Bytes zeros(10'000'000, 0);
  // 131072 is twice 65536, so the exact-fit case ends on a multiple of 64 KiB.
  Bytes pattern(131072);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const Bytes packedZeros = Packed(zeros);
  const Bytes packedPattern = Packed(pattern);
  // The test means something only if a small input asks for a huge output.
  ASSERT_LT(packedZeros.size(), 20000u);
  // The references avoid copying 10 MB per case; the vectors they name must outlive the table.
  struct Case {
    const Bytes& plain;
    const Bytes& packed;
    std::uint32_t bound;
    bool expands;
  };
  // The bounds sit one below, at and one above 64 KiB and the pattern's full size, where an
  // off-by-one would show. For the pattern, 131071 must fail while 131072 and 131073 succeed.
  const Case cases[] = {
      {zeros, packedZeros, 0, false},          {zeros, packedZeros, 1, false},
      {zeros, packedZeros, 65535, false},      {zeros, packedZeros, 65536, false},
      {zeros, packedZeros, 65537, false},      {zeros, packedZeros, 9'999'999, false},
      {zeros, packedZeros, 10'000'000, true},  {zeros, packedZeros, UINT32_MAX, true},
      {pattern, packedPattern, 131071, false}, {pattern, packedPattern, 131072, true},
      {pattern, packedPattern, 131073, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.plain.size() << " bytes, bound " << c.bound);
    void* out = reinterpret_cast<void*>(1);
    std::uint32_t outBytes = 5;
    bool ok = false;
    std::size_t largest = 0;
    {
      // The inner block keeps the watch to the codec call, so the vector built for the comparison
      // below is not counted.
      testing::LargestAllocationWatch watch;
      ok = ZlibDecompress(c.packed.data(), static_cast<std::uint32_t>(c.packed.size()), out,
                          outBytes, c.bound);
      largest = watch.Largest();
    }
    EXPECT_EQ(ok, c.expands);
    if (ok) {
      ASSERT_EQ(outBytes, c.plain.size());
      EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outBytes),
                c.plain);
      std::free(out);
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(outBytes, 0u);
    }
    // No block beyond the bound (zlib's own state and window stay below
    // 64 KiB).
    if (testing::LargestAllocationWatch::Available()) {
      // For bounds 0 and 1 the limit is 65536. For 9'999'999 it is the bound itself, so a 10 MB
      // block followed by a refusal would fail here.
      EXPECT_LE(largest, std::max<std::size_t>(c.bound, 65536));
    }
  }
}

TEST(ZlibCodec, ExpansionCopiesTheOutputAFewTimesOnly) {
  // 16 MB of zeros from 16 KB: a buffer grown by a fixed step would be
  // copied some 256 times on the way (about 2 GB of blocks).
  const Bytes zeros(16u << 20, 0);
  const Bytes packed = Packed(zeros);
  if (!testing::LargestAllocationWatch::Available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  std::size_t total = 0;
  {
    testing::LargestAllocationWatch watch;
    // 256 MB is sixteen times the output, so the bound does not limit the growth being measured.
    ASSERT_TRUE(ZlibDecompress(packed.data(), static_cast<std::uint32_t>(packed.size()), out, outBytes,
                               256u << 20));
    total = watch.Total();
  }
  EXPECT_EQ(outBytes, zeros.size());
  std::free(out);
  // The limit is 64 MB in total. A buffer doubled from 64 KiB up to 16 MB adds up to just under 32
  // MB, which leaves room for zlib's own blocks.
  EXPECT_LE(total, 4 * zeros.size());
}

TEST(ZlibCodec, EmptyResultsAreNoBlock) {
  void* packed = nullptr;
  std::uint32_t packedBytes = 0;
  // Even empty input packs into a real stream, because zlib writes a header and a checksum, so
  // there is a block to free.
  ASSERT_TRUE(ZlibCompress(nullptr, 0, 9, packed, packedBytes));
  ASSERT_NE(packed, nullptr);
  void* out = reinterpret_cast<void*>(1);
  std::uint32_t outBytes = 5;
  // A bound of 0 is enough for a stream that expands to nothing, and success here comes with a
  // null block.
  ASSERT_TRUE(ZlibDecompress(packed, packedBytes, out, outBytes, 0));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outBytes, 0u);
  std::free(packed);
}

TEST(ZlibCodec, RefusesLevelsAboveNine) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  void* out = reinterpret_cast<void*>(1);
  std::uint32_t outBytes = 5;
  // 255 matters because it is -1 when read as a signed byte, and zlib takes -1 as its default
  // level.
  for (std::uint8_t level : {10, 200, 255}) {
    EXPECT_FALSE(ZlibCompress(data, 4, level, out, outBytes));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outBytes, 0u);
  }
}

}  // namespace zlib_codec_test
}  // namespace
}  // namespace vortaq
