// Damaged and hostile frames against the reader and the receiver: size
// fields, truncations, garbage and decompression bombs. Nothing may crash
// (the sanitizers watch), every failure is the engine's 15002 or a failed
// receive, and memory stays within the bound the reader was given.
// SERVER_FUZZ_MUTANTS sets the number of mutants (default 3000).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/engine_error.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/stream_socket.h"
#include "support/reference_codec.h"
#include "support/server_fixture.h"
#include "testing/largest_allocation.h"

namespace vortaq {
namespace {
namespace message_fuzz_test {

using TBytes = std::vector<std::uint8_t>;

// Damages known good messages, or builds oversized zlib streams, and checks how the reader and the
// socket receiver refuse them. SetUp loads the seeds, Mutate damages a copy of one, and ReadAll
// unpacks the result and turns the expected engine error into false. The random generators start
// from fixed numbers, so a failing mutant comes back on the next run with the same seed file. This
// limit is both what ReadAll gives the reader and the base of the allocation checks, so the two
// move together.
constexpr std::int32_t kFuzzLimit = 1 << 20;

class MessageFuzz : public ServerFixture {
 protected:
  void SetUp() override {
    std::ifstream f(std::string(TEST_DATA_DIR) + "/golden_messages.tsv");
    for (std::string line; std::getline(f, line);) {
      // The seventh field is the whole message in hex; at() throws on a shorter line instead of
      // reading past its end.
      seeds_.push_back(testing::FromHex(testing::SplitFields(line).at(6)));
    }
    // Mutate takes a remainder by seeds_.size(), so an empty list must stop the test here.
    ASSERT_FALSE(seeds_.empty());
    key_ = Key("brimwastoke");
  }

  // Reads everything the message offers; true when it was read whole.
  bool ReadAll(const TBytes& Message, void* KeyData) {
    TMessageReader r(engine_);
    try {
      r.Assign(Message.data(), static_cast<std::int32_t>(Message.size()));
      r.BeginUnpack(KeyData, kFuzzLimit);
      EXPECT_LE(r.Header().TotalSize, kFuzzLimit);
      std::uint8_t field[64];
      int turn = 0;
      while (r.RemainingSize() > 0) {
        // Skips the odd items and copies the even ones, so both ways of reading meet damaged
        // lengths. An even item longer than 64 bytes is refused, so even an undamaged message can
        // return false.
        if (++turn % 2 == 0) {
          r.Unpack(field, sizeof(field));
        } else {
          r.SkipUnpack();
        }
      }
      return true;
    } catch (const EVORTAQEngineError& e) {
      // An engine error with another code fails the test here, and an exception of another type is
      // not caught at all.
      EXPECT_EQ(e.ErrorCode(), VORTAQ_UNCOMPRESS);
      return false;
    }
  }

  // Applies one kind of damage to a copy of a random seed. The offsets follow the header:
  // signature at 0, total size at 16, compression at 20, code at 21, item size at 23, items from
  // 27.
  TBytes Mutate(std::mt19937& rng) {
    TBytes m = seeds_[rng() % seeds_.size()];
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      if (at + 4 <= m.size()) std::memcpy(m.data() + at, &v, 4);
    };
    // Values at the edges of the size checks: around the 27-byte header, around 65536, at and just
    // past kFuzzLimit, and some that are negative as signed 32-bit sizes, such as 0xFFFFFFF8,
    // which reads as -8.
    static const std::uint32_t interesting[] = {0,          1,          7,          26,         27,
                                                28,         32,         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                                0xFFFFFFF8, 65536,      65537,      1u << 20,   (1u << 20) + 8};
    switch (rng() % 7) {
      case 0:  // total size
        put32(16, interesting[rng() % std::size(interesting)]);
        break;
      case 1:  // item size
        put32(23, interesting[rng() % std::size(interesting)]);
        break;
      case 2:  // an item length
        // The offset may fall on a length or inside an item's bytes, but four bytes always fit:
        // for 32 bytes it is 27 or 28, and 28 + 4 is the end.
        if (m.size() > 31) put32(27 + rng() % (m.size() - 30), interesting[rng() % std::size(interesting)]);
        break;
      case 3:  // truncation
        // The new length runs from 0 to the full size, so the result may be empty or unchanged.
        m.resize(rng() % (m.size() + 1));
        break;
      case 4:  // flipped bytes
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n && !m.empty(); ++i) {
          m[rng() % m.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        break;
      case 5:  // compression byte
        if (m.size() > 20) m[20] = static_cast<std::uint8_t>(rng());
        break;
      default:  // garbage after a valid signature
        m.resize(20 + rng() % 200);
        for (std::size_t i = 16; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(rng());
        break;
    }
    return m;
  }

  std::vector<TBytes> seeds_;
  void* key_ = nullptr;
};

TEST_F(MessageFuzz, DamagedFramesFailCleanlyWithinTheBound) {
  int mutants = 3000;
  if (const char* asked = std::getenv("SERVER_FUZZ_MUTANTS")) mutants = std::atoi(asked);
  std::mt19937 rng(20261212);
  testing::LargestAllocationWatch watch;
  int whole = 0;
  for (int i = 0; i < mutants; ++i) {
    const TBytes m = Mutate(rng);
    // Each mutant is read without a key and then with one, whichever way its seed was built. Only
    // the first reading counts towards whole.
    whole += ReadAll(m, nullptr) ? 1 : 0;
    ReadAll(m, key_);
  }
  if (testing::LargestAllocationWatch::Available()) {
    EXPECT_LE(watch.Largest(), static_cast<std::size_t>(kFuzzLimit) + kMessageChunkSize);
  }
  // Without this the test would also pass if every mutant were turned away at the first check.
  EXPECT_GT(whole, 0);  // the mutator leaves some frames readable
}

// A zlib stream of Expanded zero bytes (whole MiB, at least two), each MiB
// deflated and fully flushed: every MiB after the first deflates to the
// same bytes, which are repeated instead of deflated again, and the
// trailer's checksum is that of all of them.
TBytes ZeroBomb(std::uint64_t Expanded) {
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  EXPECT_EQ(Expanded % zeros.size(), 0u);
  EXPECT_GE(Expanded, 2 * zeros.size());
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::vector<std::uint8_t> chunk(1 << 16);
  const auto deflateMiB = [&](const std::uint8_t* In, uInt Size, int Flush) {
    TBytes out;
    z.next_in = const_cast<std::uint8_t*>(In);
    z.avail_in = Size;
    // A completely filled chunk may mean that more output is waiting, so the loop ends only when
    // deflate leaves room.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, Flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
    return out;
  };
  const uInt size = static_cast<uInt>(zeros.size());
  TBytes out = deflateMiB(zeros.data(), size, Z_FULL_FLUSH);
  // The first piece also carries the zlib header, so the second is the one to repeat. A full flush
  // ends on a byte boundary and resets the compressor's history, so no copy refers back to data
  // before it.
  const TBytes again = deflateMiB(zeros.data(), size, Z_FULL_FLUSH);
  EXPECT_EQ(deflateMiB(zeros.data(), size, Z_FULL_FLUSH), again);
  const std::uint64_t count = Expanded / zeros.size();
  for (std::uint64_t i = 1; i < count; ++i) out.insert(out.end(), again.begin(), again.end());
  // The compressor has seen only three MiB by now, so the checksum it writes in these last bytes
  // does not fit the repeated stream and is replaced below.
  const TBytes end = deflateMiB(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  out.insert(out.end(), end.begin(), end.end());
  const uLong one = adler32(adler32(0, nullptr, 0), zeros.data(), size);
  uLong sum = one;
  // Joins the checksum of one MiB to itself instead of hashing everything: 64 MiB takes 63 joins.
  for (std::uint64_t i = 1; i < count; ++i)
    sum = adler32_combine(sum, one, static_cast<z_off_t>(size));
  // The zlib trailer stores its checksum with the highest byte first, hence the shifts 24, 16, 8
  // and 0.
  for (int i = 0; i < 4; ++i)
    out[out.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
  return out;
}

TEST_F(MessageFuzz, DecompressionBombsAreRefusedWithinTheBound) {
  for (std::uint64_t expanded : {std::uint64_t{64} << 20, std::uint64_t{1} << 30}) {
    SCOPED_TRACE(expanded);
    const TBytes stream = ZeroBomb(expanded);
    TBytes m(static_cast<std::size_t>(MessageTotalSize(static_cast<std::int32_t>(stream.size()))), 0);
    TMessageHeader h;
    h.Signature = engine_.SignatureDigest();
    h.TotalSize = static_cast<std::int32_t>(m.size());
    h.Compression = 9;
    h.Code = 680;
    h.ItemSize = static_cast<std::int32_t>(stream.size());
    StoreMessageHeader(h, m.data());
    std::memcpy(m.data() + kMessageHeaderSize, stream.data(), stream.size());
    // Started once the stream and frame exist, so that building them does not count against the
    // bound.
    testing::LargestAllocationWatch watch;
    EXPECT_FALSE(ReadAll(m, nullptr));
    if (testing::LargestAllocationWatch::Available()) {
      EXPECT_LE(watch.Largest(), static_cast<std::size_t>(kFuzzLimit) + kMessageChunkSize);
    }
  }
}

TEST_F(MessageFuzz, DamagedFramesOnTheWireFailOrArriveWithinTheLimit) {
  std::mt19937 rng(5);
  const int mutants = 300;
  for (int i = 0; i < mutants; ++i) {
    const TBytes m = Mutate(rng);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TStreamSocket local(fds[0]);
    if (!m.empty()) {
      // Nothing reads the other end yet, so the frame must fit in the socket's buffer or this
      // write would block.
      ASSERT_EQ(::write(fds[1], m.data(), m.size()), static_cast<ssize_t>(m.size()));
    }
    ::close(fds[1]);  // the peer ends after its frame
    std::vector<std::uint8_t> buffer;
    const TReceiveOutcome outcome = ReceiveMessage(local, engine_, buffer, 200, kPreLoginMessageLimit);
    if (outcome == TReceiveOutcome::Received) {
      std::int32_t total;
      std::memcpy(&total, buffer.data() + 16, 4);
      EXPECT_GE(total, kMessageHeaderSize);
      // The receiver may not report more bytes than were sent, whatever the damaged size field
      // claims.
      EXPECT_LE(total, static_cast<std::int32_t>(m.size()));
      TBytes got(buffer.begin(), buffer.begin() + total);
      ReadAll(got, nullptr);
    }
    // Checked after failed receives too: a claimed size of 0x7FFFFFFF must not have grown the
    // buffer.
    EXPECT_LE(buffer.size(), static_cast<std::size_t>(kPreLoginMessageLimit) + kMessageChunkSize);
  }
}

}  // namespace message_fuzz_test
}  // namespace
}  // namespace vortaq
