/*
 * Exercises TDataEngine's encryption and compression, first with the built-in algorithms and then
 * with hooks installed through its callback setters. The cipher fixture turns a password into a
 * key, lets CryptoInit fill in a context and passes that context to the encrypting, decrypting and
 * resetting calls. The compression fixture copies the engine's output into a vector and frees the
 * original, so the tests compare plain byte vectors. Generated input uses fixed seeds or repeated
 * text, which keeps runs repeatable. Compression failures are checked by error code and, in
 * several tests, by the state of the out-parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/services/services.h"
#include "library/digest/md5.h"
#include "support/test_data.h"
#include "testing/largest_allocation.h"

namespace vortaq {
namespace {
namespace engine_services_test {

using Bytes = std::vector<std::uint8_t>;

// Engine output and hook output come from the malloc family, so a unique_ptr holding them must
// release with std::free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeDeleter>;

// Equal n and seed give equal bytes, which lets a test rebuild an input after it was encrypted in
// place.
Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes TextBytes(std::size_t n) {
  static const char kWords[] = "ordem de servico material mao de obra cliente ";
  Bytes b(n);
  // The text is 46 characters long without its terminating NUL, so the modulus repeats the phrase
  // and never copies the NUL: index 46 yields 'o' again.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(kWords[i % 46]);
  return b;
}

// --- Cipher ------------------------------------------------------------------

class Cipher : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, and does nothing when Init was never called, since the
  // pointer is then null.
  ~Cipher() override { std::free(context_); }

  void Init(const Bytes& password) {
    TMD5Digest key;
    MD5DigestOfBuffer(password.data(), password.size(), key);
    std::free(context_);
    // Cleared before CryptoInit so that an exception there cannot make the destructor free the old
    // context a second time.
    context_ = nullptr;
    engine_.CryptoInit(&key, sizeof key, context_, contextBytes_);
  }

  TDataEngine engine_;
  void* context_ = nullptr;
  // Filled by CryptoInit together with context_: 4184 for the built-in cipher, 1 once FakeInit is
  // installed.
  std::uint32_t contextBytes_ = 0;
};

// The built-in cipher against OpenSSL's Blowfish-CBC with the key MD5 of
// the password and a zero IV.
TEST_F(Cipher, MatchesOutsideVectors) {
  const auto rows = testing::ReadDataTable("engine_cipher_vectors.txt", ' ');
  ASSERT_EQ(rows.size(), 10u);
  for (const auto& row : rows) {
    // The columns are password, plaintext and expected ciphertext, all in hex. Init replaces the
    // context for each row, freeing the one before.
    Init(testing::FromHex(row[0]));
    EXPECT_EQ(contextBytes_, 4184u);
    const Bytes plain = testing::FromHex(row[1]);
    const Bytes cipher = testing::FromHex(row[2]);
    Bytes buffer = plain;
    engine_.Encrypt(context_, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(buffer, cipher) << row[0] << " " << plain.size();
    // Every call starts a fresh chain: the same text gives the same bytes.
    buffer = plain;
    engine_.Encrypt(context_, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(buffer, cipher);
    // The context has already been through two Encrypt calls, so this passes only if Decrypt also
    // begins its own chain.
    engine_.Decrypt(context_, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(buffer, plain);
  }
}

TEST_F(Cipher, OnlyWholeBlocksChange) {
  Init({'k'});
  // Twenty bytes make two 8-byte blocks and a 4-byte tail, which must come through unencrypted.
  const Bytes plain = RandomBytes(20, 1);
  Bytes buffer = plain;
  engine_.Encrypt(context_, buffer.data(), 20);
  EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
  EXPECT_NE(Bytes(buffer.begin() + 8, buffer.begin() + 16),
            Bytes(plain.begin() + 8, plain.begin() + 16));
  EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.end()), Bytes(plain.begin() + 16, plain.end()));

  // Sizes are signed. Anything below one full block, negative values included, must leave the
  // buffer alone and not be taken as a huge unsigned length.
  for (std::int32_t size : {7, 0, -1, -20}) {
    buffer = plain;
    engine_.Encrypt(context_, buffer.data(), size);
    EXPECT_EQ(buffer, plain) << size;
  }
}

TEST_F(Cipher, SingleBlocksChainUntilReset) {
  Init({'k'});
  Bytes a = RandomBytes(8, 2);
  Bytes b = a;
  engine_.EncryptBlock(context_, a.data());
  engine_.EncryptBlock(context_, b.data());
  EXPECT_NE(a, b);  // the second block is chained to the first
  engine_.CryptoReset(context_);
  // Seed 2 again gives the bytes that a held before encryption, so equal output shows that the
  // reset restored the starting chain.
  Bytes c = RandomBytes(8, 2);
  engine_.EncryptBlock(context_, c.data());
  EXPECT_EQ(a, c);
  engine_.CryptoReset(context_);
}

// A replacement cipher: XOR with a running byte, counting its calls.
struct FakeCipher {
  int blocks = 0;
  int resets = 0;
  // Zero-based index of the block call that throws. The default -1 never matches, because blocks
  // counts up from 0.
  int failAtBlock = -1;
};

bool FakeInit(TClientData, const void*, std::uint32_t, void*& out, std::uint32_t& bytes) {
  // One zeroed byte serves as the whole context: the running counter used by FakeBlock. It comes
  // from calloc because the fixture releases it with std::free.
  out = std::calloc(1, 1);
  bytes = 1;
  return true;
}
bool FakeBlock(TClientData client, void* data, void* block) {
  auto* fake = reinterpret_cast<FakeCipher*>(client);
  // The old count is compared, so failAtBlock = 1 throws on the second call. The throw comes
  // before that block or the counter is touched.
  if (fake->blocks++ == fake->failAtBlock) throw std::runtime_error("cipher failed");
  auto* chain = static_cast<std::uint8_t*>(data);
  auto* bytes = static_cast<std::uint8_t*>(block);
  // From a counter of 0 the first block is XORed with 0x5A to 0x61 and the counter ends at 8. XOR
  // undoes itself, so the same function decrypts, provided the counter starts from 0 again.
  for (int i = 0; i < 8; ++i) bytes[i] ^= static_cast<std::uint8_t>(0x5A + (*chain)++);
  return true;
}
bool FakeReset(TClientData client, void* data) {
  ++reinterpret_cast<FakeCipher*>(client)->resets;
  *static_cast<std::uint8_t*>(data) = 0;
  return true;
}

TEST_F(Cipher, ReplacementCipherIsUsedAndResetAfterAFailure) {
  FakeCipher fake;
  const auto client = reinterpret_cast<TClientData>(&fake);
  engine_.SetCryptoInitCallback(client, FakeInit);
  engine_.SetEncryptBlockCallback(client, FakeBlock);
  engine_.SetDecryptBlockCallback(client, FakeBlock);
  engine_.SetCryptoResetCallback(client, FakeReset);
  Init({'k'});
  EXPECT_EQ(contextBytes_, 1u);

  // 27 bytes are three blocks plus three tail bytes, hence three block calls and one reset for the
  // whole Encrypt.
  const Bytes plain = RandomBytes(27, 3);
  Bytes buffer = plain;
  engine_.Encrypt(context_, buffer.data(), 27);
  EXPECT_EQ(fake.blocks, 3);
  EXPECT_EQ(fake.resets, 1);
  EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.end()), Bytes(plain.begin() + 24, plain.end()));
  engine_.Decrypt(context_, buffer.data(), 27);
  EXPECT_EQ(buffer, plain);

  fake.blocks = 0;
  fake.resets = 0;
  // The first block succeeds and moves the counter to 8, then the second throws. A counter of 0
  // afterwards therefore proves that the reset ran after the failure, while the hook's own
  // exception still reached the caller.
  fake.failAtBlock = 1;
  EXPECT_THROW(engine_.Encrypt(context_, buffer.data(), 27), std::runtime_error);
  EXPECT_EQ(fake.resets, 1);
  EXPECT_EQ(*static_cast<std::uint8_t*>(context_), 0);
}

// --- Compressor --------------------------------------------------------------

class Compression : public ::testing::Test {
 protected:
  Bytes Compress(const Bytes& in, std::uint8_t level) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    engine_.Compress(in.data(), static_cast<std::uint32_t>(in.size()), level, out, outBytes);
    // Takes ownership once the call has returned; the vector is copied out before the block is
    // freed on return.
    Block owned(out);
    const auto* p = static_cast<const std::uint8_t*>(out);
    return Bytes(p, p + outBytes);
  }

  Bytes Decompress(const Bytes& in) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    engine_.Decompress(in.data(), static_cast<std::uint32_t>(in.size()), out, outBytes, UINT32_MAX);
    Block owned(out);
    if (outBytes == 0) {
      // An empty result must come back as a null pointer, not as a zero-length allocation.
      EXPECT_EQ(out, nullptr);
    }
    const auto* p = static_cast<const std::uint8_t*>(out);
    return outBytes != 0 ? Bytes(p, p + outBytes) : Bytes();
  }

  TDataEngine engine_;
};

TEST_F(Compression, RoundTrips) {
  struct Case {
    const char* kind;
    Bytes data;
  };
  const Case cases[] = {
      {"one byte", {42}},
      {"random 1000", RandomBytes(1000, 4)},
      {"random 65536", RandomBytes(65536, 5)},
      {"random 200001", RandomBytes(200001, 6)},
      {"text 65535", TextBytes(65535)},
      {"text 65537", TextBytes(65537)},
      {"zeros 1000000", Bytes(1000000, 0)},
  };
  // The sizes sit on both sides of 65535, the longest stored block deflate allows, so level 0 has
  // to split the larger inputs into several blocks.
  for (const Case& c : cases) {
    for (std::uint8_t level : {0, 1, 6, 9}) {
      const Bytes packed = Compress(c.data, level);
      // Stops the test before the header bytes are indexed.
      ASSERT_GE(packed.size(), 2u);
      // The two header bytes, read as a big-endian number, must divide by 31: 0x78 0x9C is 30876,
      // or 31 * 996.
      EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << c.kind;  // zlib header check
      EXPECT_EQ(Decompress(packed), c.data) << c.kind << " level " << int(level);
    }
  }
}

TEST_F(Compression, EmptyInputIsACompleteShortStream) {
  const Bytes packed = Compress({}, 6);
  // Eight is the least possible: 2 header bytes, 10 bits of empty fixed-code block rounded up to 2
  // bytes, and 4 of checksum.
  EXPECT_GE(packed.size(), 8u);
  EXPECT_LE(packed.size(), 16u);
  EXPECT_EQ(Decompress(packed), Bytes());
}

TEST_F(Compression, LevelZeroStoresTheInput) {
  const Bytes data = RandomBytes(5000, 7);
  const Bytes packed = Compress(data, 0);
  // Header, one stored block (type byte, length and its complement), the
  // bytes as they were, Adler-32.
  ASSERT_EQ(packed.size(), 2 + 5 + data.size() + 4);
  // The low bit marks the last block and the next two bits, both zero, mark it as stored.
  EXPECT_EQ(packed[2], 0x01);
  EXPECT_EQ(Bytes(packed.begin() + 7, packed.end() - 4), data);
}

TEST_F(Compression, DamagedStreamsRaise15002AndLeaveNoBuffer) {
  const Bytes good = Compress(TextBytes(100000), 6);
  Bytes flipped = good;
  // Damages the compressed data itself, whereas the next case leaves the data intact and spoils
  // just the Adler-32 trailer.
  flipped[good.size() / 2] ^= 0xFF;
  Bytes badChecksum = good;
  badChecksum.back() ^= 1;
  const Bytes cases[] = {
      RandomBytes(100, 8),
      Bytes(good.begin(), good.begin() + good.size() / 2),  // truncated
      Bytes(good.begin(), good.end() - 1),                  // trailer cut
      flipped,
      badChecksum,
      Bytes(),
      Bytes{0x78},
  };
  for (const Bytes& damaged : cases) {
    // Starts with a non-null pointer and a non-zero size so that the checks below can tell whether
    // the engine cleared them. The pointer is a marker and must never be freed.
    void* out = reinterpret_cast<void*>(1);
    std::uint32_t outBytes = 99;
    try {
      engine_.Decompress(damaged.data(), static_cast<std::uint32_t>(damaged.size()), out, outBytes,
                         UINT32_MAX);
      ADD_FAILURE() << "no error for " << damaged.size() << " bytes";
      std::free(out);
    } catch (const EVORTAQEngineError& x) {
      EXPECT_EQ(x.ErrorCode(), VORTAQ_UNCOMPRESS);
      EXPECT_STREQ(x.what(), "VORTAQ Engine Error # 15002 Error uncompressing data");
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(outBytes, 0u);
    }
  }
}

TEST_F(Compression, BytesAfterTheStreamAreIgnored) {
  Bytes packed = Compress(TextBytes(300), 6);
  packed.push_back(0xEE);
  EXPECT_EQ(Decompress(packed), TextBytes(300));
}

TEST_F(Compression, LevelAboveNineRaises15001) {
  const Bytes data = TextBytes(10);
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  try {
    engine_.Compress(data.data(), 10, 10, out, outBytes);
    FAIL();
  } catch (const EVORTAQEngineError& x) {
    EXPECT_EQ(x.ErrorCode(), VORTAQ_COMPRESS);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(Compression, ExpansionPastTheBoundRaises15002WithoutTheBuffer) {
  const Bytes packed = Compress(Bytes(10'000'000, 0), 9);  // about 10 KB
  // The last bound is one byte short of the real 10,000,000, so even the smallest overrun has to
  // be refused.
  for (const std::uint32_t bound : {0u, 100u, 65536u, 9'999'999u}) {
    SCOPED_TRACE(bound);
    void* out = reinterpret_cast<void*>(1);
    std::uint32_t outBytes = 99;
    std::size_t largest = 0;
    try {
      testing::LargestAllocationWatch watch;
      try {
        engine_.Decompress(packed.data(), static_cast<std::uint32_t>(packed.size()), out, outBytes,
                           bound);
      } catch (...) {
        // Read here because the watch is destroyed before the outer handler runs.
        largest = watch.Largest();
        throw;
      }
      ADD_FAILURE() << "no error";
      std::free(out);
    } catch (const EVORTAQEngineError& x) {
      EXPECT_EQ(x.ErrorCode(), VORTAQ_UNCOMPRESS);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(outBytes, 0u);
    }
    if (testing::LargestAllocationWatch::Available()) {
      // Bounds 0 and 100 still allow a single allocation of up to 65536 bytes; 9,999,999 allows up
      // to itself.
      EXPECT_LE(largest, std::max<std::size_t>(bound, 65536));
    }
  }
  // The same stream expands in full under the largest bound, so the refusals above came from the
  // bound and not from the data.
  EXPECT_EQ(Decompress(packed), Bytes(10'000'000, 0));
}

// A replacement compressor that stores the bytes reversed.
bool ReverseCompress(TClientData client, const void* in, std::uint32_t n, std::uint8_t level,
                     void*& out, std::uint32_t& outBytes) {
  // The client value selects the behaviour: 1 throws a standard exception, 2 raises an engine
  // error with another code, and 0 compresses.
  if (client == 1) throw std::runtime_error("compressor failed");
  if (client == 2) RaiseError(VORTAQ_WRITEERR);
  out = std::malloc(n + 1);
  auto* o = static_cast<std::uint8_t*>(out);
  const auto* i = static_cast<const std::uint8_t*>(in);
  o[0] = level;
  // The level goes first and the input follows backwards, so {1, 2, 3} at level 4 becomes {4, 3,
  // 2, 1}.
  for (std::uint32_t k = 0; k < n; ++k) o[1 + k] = i[n - 1 - k];
  outBytes = n + 1;
  return true;
}
bool ReverseDecompress(TClientData client, const void* in, std::uint32_t n, void*& out,
                       std::uint32_t& outBytes) {
  if (client == 1) throw std::bad_alloc();
  // Needs n of at least 1, as the leading level byte is dropped and n is unsigned.
  out = std::malloc(n - 1);
  const auto* i = static_cast<const std::uint8_t*>(in);
  auto* o = static_cast<std::uint8_t*>(out);
  // Reads from the last byte down to index 1, which skips the level at index 0.
  for (std::uint32_t k = 0; k + 1 < n; ++k) o[k] = i[n - 1 - k];
  outBytes = n - 1;
  return true;
}

TEST_F(Compression, ReplacementCompressorAndItsFailures) {
  engine_.SetCompressCallback(0, ReverseCompress);
  engine_.SetDecompressCallback(0, ReverseDecompress);
  EXPECT_EQ(Compress({1, 2, 3}, 4), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Decompress({4, 3, 2, 1}), (Bytes{1, 2, 3}));
  // The hook is not told the bound; its longer output is freed and refused.
  for (const std::uint32_t bound : {0u, 2u, 3u}) {
    const Bytes packed{4, 3, 2, 1};
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    try {
      engine_.Decompress(packed.data(), 4, out, outBytes, bound);
      // The output is three bytes long, so bounds 0 and 2 must throw, while 3 is accepted because
      // the bound is inclusive.
      EXPECT_GE(bound, 3u);
      EXPECT_EQ(outBytes, 3u);
      std::free(out);
    } catch (const EVORTAQEngineError& x) {
      EXPECT_LT(bound, 3u);
      EXPECT_EQ(x.ErrorCode(), VORTAQ_UNCOMPRESS);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(outBytes, 0u);
    }
  }

  for (TClientData failure : {1, 2}) {
    engine_.SetCompressCallback(failure, ReverseCompress);
    engine_.SetDecompressCallback(failure, ReverseDecompress);
    const Bytes data{1, 2, 3};
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    try {
      engine_.Compress(data.data(), 3, 6, out, outBytes);
      FAIL();
    } catch (const EVORTAQEngineError& x) {
      // Both kinds of exception from the hook must surface as the engine's own compression error.
      EXPECT_EQ(x.ErrorCode(), VORTAQ_COMPRESS);
    }
    // ReverseDecompress fails for client 1 alone; with 2 it would succeed.
    if (failure == 1) {
      try {
        engine_.Decompress(data.data(), 3, out, outBytes, UINT32_MAX);
        FAIL();
      } catch (const EVORTAQEngineError& x) {
        EXPECT_EQ(x.ErrorCode(), VORTAQ_UNCOMPRESS);
      }
    }
  }
  // Depends on the loop order: the last failing call was Compress with client 2, as no Decompress
  // follows it.
  EXPECT_EQ(engine_.LastErrorNumber(), VORTAQ_COMPRESS);
  EXPECT_EQ(engine_.LastErrorTableName(), "");
}

// What the engine compresses, Python's zlib inflates to the same bytes.
TEST_F(Compression, PythonInflatesTheOutput) {
  if (std::system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vortaq_zlib_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    Bytes data;
    std::uint8_t level;
  };
  const Case cases[] = {
      {{}, 6},
      {TextBytes(1), 1},
      {RandomBytes(70000, 9), 0},
      {TextBytes(200000), 9},
      {RandomBytes(4096, 10), 6},
      {Bytes(300000, 7), 1},
  };
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    const Bytes packed = Compress(c.data, c.level);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it. The names run from in0 to in5.
    std::ofstream(dir / ("in" + std::to_string(n++)), std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
    TMD5Digest digest;
    MD5DigestOfBuffer(c.data.data(), c.data.size(), digest);
    // One line per case, input size then MD5 in hex, in file order. The script's output has to
    // match this text exactly, line ends included.
    expected += std::to_string(c.data.size()) + " " + MD5DigestToHex(digest) + "\n";
  }
  const std::string command = "python3 " + testing::DataPath("zlib_inflate.py") + " " +
                              dir.string() + " " + std::to_string(n) + " > " +
                              (dir / "out").string();
  // An assertion, since without a successful run there is no output worth comparing.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream result(dir / "out");
  const std::string actual((std::istreambuf_iterator<char>(result)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected);
  std::filesystem::remove_all(dir);
}

}  // namespace engine_services_test
}  // namespace
}  // namespace vortaq
