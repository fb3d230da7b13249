#include "core/services/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace vortaq {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ZlibCodec, ReadsStreamsOfAnyCompressorAndRefusesDictionaryStreams) {
  Bytes plain(150000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 % 251);
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 9), Z_OK);
  packed.resize(packedSize);

  void* out = nullptr;
  std::uint32_t outBytes = 0;
  ASSERT_TRUE(
      ZlibDecompress(packed.data(), static_cast<std::uint32_t>(packed.size()), out, outBytes));
  ASSERT_EQ(outBytes, plain.size());
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outBytes),
            plain);
  std::free(out);

  // A stream that needs a preset dictionary cannot be expanded here.
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, 6), Z_OK);
  const Bytef dictionary[] = "ordem servico";
  ASSERT_EQ(deflateSetDictionary(&s, dictionary, sizeof dictionary), Z_OK);
  Bytes withDictionary(1000);
  s.next_in = plain.data();
  s.avail_in = 500;
  s.next_out = withDictionary.data();
  s.avail_out = static_cast<uInt>(withDictionary.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  withDictionary.resize(s.total_out);
  deflateEnd(&s);
  out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(ZlibDecompress(withDictionary.data(),
                              static_cast<std::uint32_t>(withDictionary.size()), out, outBytes));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outBytes, 0u);
}

TEST(ZlibCodec, EmptyResultsAreNoBlock) {
  void* packed = nullptr;
  std::uint32_t packedBytes = 0;
  ASSERT_TRUE(ZlibCompress(nullptr, 0, 9, packed, packedBytes));
  ASSERT_NE(packed, nullptr);
  void* out = reinterpret_cast<void*>(1);
  std::uint32_t outBytes = 5;
  ASSERT_TRUE(ZlibDecompress(packed, packedBytes, out, outBytes));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outBytes, 0u);
  std::free(packed);
}

TEST(ZlibCodec, RefusesLevelsAboveNine) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  void* out = reinterpret_cast<void*>(1);
  std::uint32_t outBytes = 5;
  for (std::uint8_t level : {10, 200, 255}) {
    EXPECT_FALSE(ZlibCompress(data, 4, level, out, outBytes));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outBytes, 0u);
  }
}

}  // namespace
}  // namespace vortaq
