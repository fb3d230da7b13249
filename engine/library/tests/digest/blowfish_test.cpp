/*
 * Checks the Blowfish key schedule, the single-block cipher, CBC chaining and the whole-buffer
 * calls against known vectors and by round trips. The helpers turn hex text into keys and blocks
 * and build a context for each case. A context carries the chain from one CBC block call to the
 * next, so a test must reset it before it deciphers what it has enciphered. The buffer calls start
 * a new chain by themselves and need no reset between them.
 */
#include "library/digest/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vortaq {
namespace {
namespace blowfish_test {

// Reads two digits per byte. An odd last digit is dropped, and std::stoul throws when a pair does
// not start with a hex digit.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high half of each byte first and in upper case, so the result can be compared
// directly with the upper-case vector texts.
std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// Passes the key's length with its bytes, so keys of different sizes share this helper. Without an
// iv the context starts from eight zero bytes, as InitSetsIvAndChain checks.
std::unique_ptr<TBlowfishContext> MakeContext(const std::vector<std::uint8_t>& key,
                                              const std::uint8_t* iv = nullptr) {
  auto c = std::make_unique<TBlowfishContext>();
  BlowfishInit(*c, key.data(), key.size(), iv);
  return c;
}

std::string EncipherHex(const TBlowfishContext& c, const std::string& plainHex) {
  const std::vector<std::uint8_t> p = FromHex(plainHex);
  // The block is loaded as two words with the most significant byte first. The bytes 01 23 45 67
  // become 0x01234567, which is also how the words are printed below. The text must hold at least
  // 16 digits.
  std::uint32_t l =
      (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  std::uint32_t r =
      (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
  BlowfishEncipher(c, l, r);
  // Sixteen digits and the terminator.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08X%08X", l, r);
  return buf;
}

// The published known-answer table of the cipher core (8-byte keys).
TEST(BlowfishTest, PublishedEcbVectors) {
  struct Row {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Row rows[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const Row& row : rows) {
    auto c = MakeContext(FromHex(row.key));
    EXPECT_EQ(EncipherHex(*c, row.plain), row.cipher) << "key " << row.key;
    // Deciphering starts from the table's cipher text and not from the result above, so an error
    // in one direction cannot cancel out the same error in the other.
    const std::vector<std::uint8_t> ct = FromHex(row.cipher);
    std::uint32_t l = (std::uint32_t{ct[0]} << 24) | (std::uint32_t{ct[1]} << 16) |
                      (std::uint32_t{ct[2]} << 8) | ct[3];
    std::uint32_t r = (std::uint32_t{ct[4]} << 24) | (std::uint32_t{ct[5]} << 16) |
                      (std::uint32_t{ct[6]} << 8) | ct[7];
    BlowfishDecipher(*c, l, r);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08X%08X", l, r);
    EXPECT_STREQ(buf, row.plain) << "key " << row.key;
  }
}

// The published variable-key-length table: the first n bytes of one key,
// n = 1 .. 24, enciphering FEDCBA9876543210. It exercises the cyclic key
// position for lengths that do not divide 72.
TEST(BlowfishTest, PublishedKeyLengthVectors) {
  const char* expected[24] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  const std::vector<std::uint8_t> key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  for (std::size_t n = 1; n <= 24; ++n) {
    // Length n takes a prefix of the one key, and its result stands at index n - 1. With n = 5,
    // for example, the key is F0E1D2C3B4 and the expected text is the fifth entry.
    auto c = MakeContext(
        std::vector<std::uint8_t>(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(EncipherHex(*c, "FEDCBA9876543210"), expected[n - 1]) << "key length " << n;
  }
}

// The published CBC vector: "7654321 Now is the time for " and its zero padding.
TEST(BlowfishTest, PublishedCbcVector) {
  const std::vector<std::uint8_t> iv = FromHex("FEDCBA9876543210");
  auto c = MakeContext(FromHex("0123456789ABCDEFF0E1D2C3B4A59687"), iv.data());
  // The text has 28 characters, so the zeroed array supplies the 4 padding bytes that complete the
  // fourth block.
  std::uint8_t data[32] = {};
  std::memcpy(data, "7654321 Now is the time for ", 28);
  std::uint8_t out[32];
  for (int i = 0; i < 4; ++i) BlowfishEncryptCBC(*c, data + 8 * i, out + 8 * i);
  EXPECT_EQ(ToHex(out, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  // After enciphering, the chain holds the last cipher block. Deciphering must start from the IV
  // again, or the first block would come out wrong.
  BlowfishResetCBC(*c);
  std::uint8_t back[32];
  for (int i = 0; i < 4; ++i) BlowfishDecryptCBC(*c, out + 8 * i, back + 8 * i);
  EXPECT_EQ(std::memcmp(back, data, 32), 0);
}

// Random 16-byte keys, IVs and whole-block buffers enciphered by OpenSSL's
// bf-cbc (tests/data/gen_digest_cipher_vectors.py).
TEST(BlowfishTest, MatchesOpenSslCbcOnRandomBuffers) {
  std::ifstream in(TEST_DATA_DIR "/blowfish_cbc_vectors.txt");
  ASSERT_TRUE(in) << "missing blowfish_cbc_vectors.txt";
  std::string keyHex, ivHex, plainHex, cipherHex;
  int rows = 0;
  while (in >> keyHex >> ivHex >> plainHex >> cipherHex) {
    const std::vector<std::uint8_t> iv = FromHex(ivHex);
    auto c = MakeContext(FromHex(keyHex), iv.data());
    std::vector<std::uint8_t> buffer = FromHex(plainHex);
    // The buffer is replaced by its cipher text, so the plain text must be compared through the
    // hex string read from the file.
    BlowfishEncryptBuffer(*c, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), cipherHex) << "key " << keyHex;
    // This works without a reset because each buffer call starts its own chain.
    BlowfishDecryptBuffer(*c, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), plainHex) << "key " << keyHex;
    ++rows;
  }
  // An empty or cut file would otherwise pass, since the loop would simply compare nothing.
  EXPECT_GE(rows, 5);
}

TEST(BlowfishTest, InitSetsIvAndChain) {
  const std::vector<std::uint8_t> key = FromHex("00112233445566778899AABBCCDDEEFF");
  const std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto withIv = MakeContext(key, iv);
  EXPECT_EQ(std::memcmp(withIv->IV, iv, 8), 0);
  EXPECT_EQ(std::memcmp(withIv->Chain, iv, 8), 0);

  auto noIv = std::make_unique<TBlowfishContext>();
  // The memory is filled with a non-zero pattern first, so the zero checks below hold only if the
  // initialisation itself writes the IV and the chain.
  std::memset(noIv.get(), 0xAB, sizeof(TBlowfishContext));
  BlowfishInit(*noIv, key.data(), key.size(), nullptr);
  const std::uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(noIv->IV, zeros, 8), 0);
  EXPECT_EQ(std::memcmp(noIv->Chain, zeros, 8), 0);
  // The tables come from the key alone. Two contexts with the same key and different IVs must
  // agree here.
  EXPECT_EQ(std::memcmp(noIv->S, withIv->S, sizeof(noIv->S)), 0);
  EXPECT_EQ(std::memcmp(noIv->P, withIv->P, sizeof(noIv->P)), 0);
}

TEST(BlowfishTest, ChainingAndReset) {
  auto c = MakeContext(FromHex("0123456789ABCDEF"));
  std::uint8_t block[8] = {'s', 'a', 'm', 'e', 'b', 'l', 'k', '!'};
  std::uint8_t first[8], second[8], again[8];
  BlowfishEncryptCBC(*c, block, first);
  BlowfishEncryptCBC(*c, block, second);
  // Equal plain blocks give different cipher blocks because the second is combined with the first
  // one's cipher text before it is enciphered.
  EXPECT_NE(std::memcmp(first, second, 8), 0);
  // The chain is the most recent cipher block, ready for the next call.
  EXPECT_EQ(std::memcmp(c->Chain, second, 8), 0);
  BlowfishResetCBC(*c);
  BlowfishEncryptCBC(*c, block, again);
  EXPECT_EQ(std::memcmp(first, again, 8), 0);
}

TEST(BlowfishTest, InPlaceEqualsSeparateBuffers) {
  // Two contexts are needed because every call moves the chain on. With one context, the second
  // variant would start from the first one's state.
  auto a = MakeContext(FromHex("0123456789ABCDEF"));
  auto b = MakeContext(FromHex("0123456789ABCDEF"));
  std::uint8_t data[24];
  // The product is cut to a byte, so the values jump about: index 6 gives 222 and index 7 gives
  // 259 - 256 = 3.
  for (int i = 0; i < 24; ++i) data[i] = static_cast<std::uint8_t>(i * 37);
  std::uint8_t separate[24], inPlace[24];
  std::memcpy(inPlace, data, 24);
  for (int i = 0; i < 3; ++i) {
    BlowfishEncryptCBC(*a, data + 8 * i, separate + 8 * i);
    BlowfishEncryptCBC(*b, inPlace + 8 * i, inPlace + 8 * i);
  }
  EXPECT_EQ(std::memcmp(separate, inPlace, 24), 0);
  BlowfishResetCBC(*b);
  // When deciphering in place, the cipher block is also the next chain value, so it has to be kept
  // before the plain text overwrites it. An error in that order would show from the second block
  // on.
  for (int i = 0; i < 3; ++i) BlowfishDecryptCBC(*b, inPlace + 8 * i, inPlace + 8 * i);
  EXPECT_EQ(std::memcmp(data, inPlace, 24), 0);
}

// Whole blocks are enciphered from the start of the buffer, the last part
// shorter than 8 bytes stays as it is, and every buffer starts a new chain.
TEST(BlowfishTest, BufferLeavesTheLastPartialBlockAndRestartsTheChain) {
  auto c = MakeContext(FromHex("FEDCBA9876543210"));
  // The sizes cover an empty buffer, less than one block, exact multiples and multiples with a
  // remainder.
  for (std::int32_t size : {0, 3, 7, 8, 13, 16, 21, 64}) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> once = data;
    BlowfishEncryptBuffer(*c, once.data(), size);
    // Integer division rounds down to whole blocks. Size 21 gives 16, so the last 5 bytes must be
    // unchanged, and size 7 gives 0, so nothing may change.
    const std::size_t whole = static_cast<std::size_t>(size / 8) * 8;
    EXPECT_TRUE(std::equal(once.begin() + static_cast<std::ptrdiff_t>(whole), once.end(),
                           data.begin() + static_cast<std::ptrdiff_t>(whole)))
        << "size " << size;
    for (std::size_t i = 0; i < whole; i += 8)
      EXPECT_NE(std::memcmp(once.data() + i, data.data() + i, 8), 0) << "size " << size;

    // The same context enciphers a second copy. Equal results mean that the chain left by the
    // first call had no effect on this one.
    std::vector<std::uint8_t> twice = data;
    BlowfishEncryptBuffer(*c, twice.data(), size);
    EXPECT_EQ(once, twice) << "size " << size;

    BlowfishDecryptBuffer(*c, once.data(), size);
    EXPECT_EQ(once, data) << "size " << size;
  }
}

TEST(BlowfishTest, NegativeBufferSizeTouchesNothing) {
  auto c = MakeContext(FromHex("FEDCBA9876543210"));
  std::uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::uint8_t copy[16];
  std::memcpy(copy, data, 16);
  // The length -16 is a multiple of the block size, so only its sign tells that there is nothing
  // to do. Read as an unsigned number, it would be a huge length.
  BlowfishEncryptBuffer(*c, data, -16);
  BlowfishDecryptBuffer(*c, data, -1);
  EXPECT_EQ(std::memcmp(data, copy, 16), 0);
}

// The engine's key is a 16-byte digest, but an empty key must not divide
// by zero: it leaves the P-array unmixed and still builds a schedule.
TEST(BlowfishTest, EmptyKeyIsUsable) {
  auto a = std::make_unique<TBlowfishContext>();
  auto b = std::make_unique<TBlowfishContext>();
  BlowfishInit(*a, nullptr, 0);
  // A valid pointer with length 0 must give the same context as a null pointer, so the byte behind
  // it may not influence the schedule.
  const std::uint8_t unused = 0x55;
  BlowfishInit(*b, &unused, 0);
  // The whole structure can be compared because std::make_unique zeroes both objects before they
  // are initialised.
  EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(TBlowfishContext)), 0);
  EXPECT_NE(a->P[0], 0x243F6A88u);  // replaced by the encipherings
  std::uint8_t data[8] = {};
  BlowfishEncryptCBC(*a, data, data);
  BlowfishResetCBC(*a);
  BlowfishDecryptCBC(*a, data, data);
  const std::uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(data, zeros, 8), 0);
}

}  // namespace blowfish_test
}  // namespace
}  // namespace vortaq
