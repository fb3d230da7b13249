#include "library/digest/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vortaq {
namespace {
namespace md5_test {

std::string HexOf(const TMD5Digest& digest) {
  return MD5DigestToHex(digest);
}

// The test suite of RFC 1321, appendix A.5.
TEST(MD5Test, ReferenceSuite) {
  struct Case {
    const char* text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexOf(MD5DigestOfString(c.text)), c.hex) << '"' << c.text << '"';
    TMD5Digest viaBuffer;
    MD5DigestOfBuffer(c.text, std::strlen(c.text), viaBuffer);
    EXPECT_TRUE(SameMD5Digest(viaBuffer, MD5DigestOfString(c.text)));
  }
}

TEST(MD5Test, TextDigestCoversEmbeddedZeroBytes) {
  const std::string withZero("a\0b", 3);
  EXPECT_FALSE(SameMD5Digest(MD5DigestOfString(withZero), MD5DigestOfString("a")));
  TMD5Digest nullBuffer;
  MD5DigestOfBuffer(nullptr, 0, nullBuffer);
  EXPECT_EQ(HexOf(nullBuffer), "D41D8CD98F00B204E9800998ECF8427E");
}

// Stored headers copy a digest's memory as it is: it must be the standard
// digest byte order, word A holding bytes 0 to 3 least significant first.
TEST(MD5Test, MemoryLayoutIsTheStandardByteOrder) {
  const TMD5Digest d = MD5DigestOfString("");
  EXPECT_EQ(d.A, 0xD98C1DD4u);
  EXPECT_EQ(d.D, 0x7E42F8ECu);
  unsigned char bytes[16];
  std::memcpy(bytes, &d, 16);
  const unsigned char expected[16] = {0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04,
                                      0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
}

TEST(MD5Test, HexIsUpperCaseAndStartsWithTheFirstByte) {
  const TMD5Digest d = MD5DigestOfString("message digest");
  const std::string hex = MD5DigestToHex(d);
  ASSERT_EQ(hex.size(), 32u);
  for (char c : hex)
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hex;
  EXPECT_EQ(hex.substr(0, 2), "F9");  // low byte of word A
  EXPECT_EQ(d.A & 0xFF, 0xF9u);
}

TEST(MD5Test, SameDigest) {
  const TMD5Digest d = MD5DigestOfString("abc");
  EXPECT_TRUE(SameMD5Digest(d, d));
  for (int byte = 0; byte < 16; ++byte) {
    TMD5Digest changed = d;
    reinterpret_cast<unsigned char*>(&changed)[byte] ^= 0x01;
    EXPECT_FALSE(SameMD5Digest(d, changed)) << "byte " << byte;
  }
}

// The same SplitMix64 stream as gen_digest_cipher_vectors.py.
std::vector<unsigned char> SplitMix64Bytes(std::uint64_t seed, std::size_t length) {
  std::vector<unsigned char> out;
  out.reserve(length + 8);
  std::uint64_t state = seed;
  while (out.size() < length) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(z >> (8 * i)));
  }
  out.resize(length);
  return out;
}

// Digests of pseudo-random buffers around the padding boundaries, made by
// Python's hashlib (tests/data/gen_digest_cipher_vectors.py).
TEST(MD5Test, MatchesHashlibOnRandomBuffers) {
  std::ifstream in(TEST_DATA_DIR "/md5_vectors.txt");
  ASSERT_TRUE(in) << "missing md5_vectors.txt";
  std::size_t length;
  std::uint64_t seed;
  std::string hex;
  int rows = 0;
  while (in >> length >> seed >> hex) {
    const std::vector<unsigned char> data = SplitMix64Bytes(seed, length);
    TMD5Digest d;
    MD5DigestOfBuffer(data.data(), data.size(), d);
    EXPECT_EQ(MD5DigestToHex(d), hex) << "length " << length;
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

// Buffers digested side by side give hashlib's digests, and those of one
// at a time, at every padding boundary, in groups that fill the lanes, leave
// some empty and spill into a second group; the reference buffer sits at
// each place in turn.
TEST(MD5Test, SideBySideDigestsAreThoseOfOneAtATime) {
  std::ifstream in(TEST_DATA_DIR "/md5_vectors.txt");
  ASSERT_TRUE(in) << "missing md5_vectors.txt";
  std::size_t length;
  std::uint64_t seed;
  std::string hex;
  while (in >> length >> seed >> hex) {
    if (length > 4096) continue;
    for (std::size_t group : {1, 2, 3, 4, 5, 8, 9, 16, 17, 35}) {
      for (std::size_t at = 0; at < group; at += group > 9 ? 7 : 1) {
        std::vector<std::vector<unsigned char>> data;
        for (std::size_t i = 0; i < group; ++i)
          data.push_back(SplitMix64Bytes(seed + 1000 + i, length));
        data[at] = SplitMix64Bytes(seed, length);
        std::vector<const std::uint8_t*> buffers;
        for (const auto& d : data) buffers.push_back(d.data());
        std::vector<TMD5Digest> digests(group);
        MD5DigestsOfBuffers(buffers, length, digests.data());
        SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(group) +
                     " buffers, reference at " + std::to_string(at));
        EXPECT_EQ(MD5DigestToHex(digests[at]), hex);
        for (std::size_t i = 0; i < group; ++i) {
          TMD5Digest one;
          MD5DigestOfBuffer(data[i].data(), length, one);
          EXPECT_TRUE(SameMD5Digest(digests[i], one)) << "buffer " << i;
        }
      }
    }
  }
}

}  // namespace md5_test
}  // namespace
}  // namespace vortaq
