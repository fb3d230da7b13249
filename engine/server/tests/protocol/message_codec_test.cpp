#include "server/protocol/message_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "server/client/trace_record.h"
#include "support/reference_codec.h"
#include "support/server_fixture.h"

namespace vortaq {
namespace {
namespace message_codec_test {

using testing::FromHex;
using testing::ItemsOf;
using testing::ItemsText;
using testing::TBytes;
using testing::ToHex;

std::uint16_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class MessageCodec : public ServerFixture {
 protected:
  TBytes Build(std::uint16_t Code, const std::vector<TBytes>& Items, std::uint8_t Level,
               std::int64_t Peer, void* Key) {
    TMessageWriter w(engine_);
    w.BeginPack(Code);
    for (const auto& i : Items) w.Pack(i.data(), static_cast<std::int32_t>(i.size()));
    w.EndPack(Level, Peer, Key);
    return TBytes(w.Data(), w.Data() + w.TotalSize());
  }

  std::vector<TBytes> Read(const TBytes& Message, void* Key, TMessageHeader* Header = nullptr) {
    TMessageReader r(engine_);
    r.Assign(Message.data(), static_cast<std::int32_t>(Message.size()));
    r.BeginUnpack(Key);
    if (Header != nullptr) *Header = r.Header();
    std::vector<TBytes> items;
    while (r.RemainingSize() > 0) {
      TBytes item(300000);
      const std::int32_t n = r.Unpack(item.data(), static_cast<std::int32_t>(item.size()));
      item.resize(static_cast<std::size_t>(n));
      items.push_back(item);
    }
    return items;
  }
};

TEST(CompressionRule, WorkedValuesAndThresholds) {
  struct Case {
    std::uint8_t level;
    std::int64_t peer;
    std::int32_t items;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {6, 42900, 40, 61},   {6, 42900, 10, 60},  {6, 42900, 5000, 6}, {0, 42900, 5000, 0},
      {3, 42900, 16, 30},   {3, 42900, 17, 31},  {3, 41000, 16, 3},   {3, 41000, 17, 3},
      {3, 41100, 1024, 31}, {3, 41100, 1025, 3}, {6, 0, 10, 6},       {1, 42900, 500, 1},
  };
  for (const auto& c : cases) {
    const std::uint8_t e = EffectiveCompressionLevel(c.level, c.peer, c.items);
    EXPECT_EQ(CompressionByte(e, c.level), c.byte)
        << "level " << int(c.level) << " peer " << c.peer << " items " << c.items;
  }
}

TEST(CompressionRule, ReceiverReadsUsedAndAnnouncedLevels) {
  struct Case {
    std::uint8_t byte, used, announced;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {6, 6, 6}, {60, 0, 6}, {61, 1, 6}, {31, 1, 3},
                        {9, 9, 9}, {99, 9, 9}, {250, 0, 9}, {255, 5, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(UsedCompressionLevel(c.byte), c.used) << int(c.byte);
    EXPECT_EQ(AnnouncedCompressionLevel(c.byte), c.announced) << int(c.byte);
  }
}

TEST_F(MessageCodec, AMessageWithoutItemsIs32BytesAndItsLastFourTravelInClear) {
  const TBytes plain = Build(1, {}, 0, kEngineVersion, nullptr);
  ASSERT_EQ(plain.size(), 32u);
  const TMessageHeader h = LoadMessageHeader(plain.data());
  EXPECT_EQ(h.TotalSize, 32);
  EXPECT_EQ(h.ItemSize, 0);
  EXPECT_EQ(h.Code, 1);
  EXPECT_TRUE(SameMD5Digest(h.Signature, engine_.SignatureDigest()));

  const TBytes sealed = Build(1, {}, 0, kEngineVersion, Key("brimwastoke"));
  ASSERT_EQ(sealed.size(), 32u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, sealed.begin()));
  EXPECT_FALSE(std::equal(plain.begin() + 20, plain.begin() + 28, sealed.begin() + 20));
  EXPECT_TRUE(std::equal(plain.begin() + 28, plain.end(), sealed.begin() + 28));
}

TEST_F(MessageCodec, ThirteenBytesOfItemsNeedNoPaddingAndTheirLastFourTravelInClear) {
  const TBytes item = {'s', 'e', 'n', 'h', 'a', '1', '2', '3', '4'};
  const TBytes sealed = Build(80, {item}, 0, kEngineVersion, Key("brimwastoke"));
  ASSERT_EQ(sealed.size(), 40u);
  EXPECT_TRUE(std::equal(item.end() - 4, item.end(), sealed.end() - 4));
  EXPECT_EQ(Read(sealed, Key("brimwastoke")), std::vector<TBytes>{item});
}

TEST_F(MessageCodec, ReadingPastTheLastItemFailsEvenWithPaddingBehindIt) {
  const TBytes msg = Build(60, {{1, 2, 3}}, 0, kEngineVersion, nullptr);
  ASSERT_EQ(msg.size(), 40u);  // 27 + 7 items + 6 padding
  TMessageReader r(engine_);
  r.Assign(msg.data(), static_cast<std::int32_t>(msg.size()));
  r.BeginUnpack(nullptr);
  EXPECT_EQ(r.Header().TotalSize, 34);
  std::uint8_t b[3];
  EXPECT_EQ(r.Unpack(b, 3), 3);
  EXPECT_EQ(ErrorOf([&] { r.SkipUnpack(); }), VORTAQ_UNCOMPRESS);
  EXPECT_EQ(r.RemainingSize(), 0);
}

// Empty items come from and go to buffers that may be null (an empty
// vector's or view's data): they pack, read back and frame as the
// reference codec's empty items, and no null pointer reaches a copy
// (which the sanitizer reports); bytes from a null buffer are refused.
TEST_F(MessageCodec, EmptyItemsFromAndIntoNullBuffers) {
  TMessageWriter w(engine_);
  w.BeginPack(60);
  w.Pack(nullptr, 0);
  w.PackText(std::string_view{});
  w.Pack(std::vector<std::uint8_t>{}.data(), 0);
  // Bytes asked for from no buffer are refused and leave the message as
  // it was.
  EXPECT_EQ(ErrorOf([&] { w.Pack(nullptr, 768); }), VORTAQ_COMPRESS);
  w.EndPack(0, kEngineVersion, nullptr);
  const TBytes msg(w.Data(), w.Data() + w.TotalSize());
  EXPECT_EQ(msg, Build(60, {{}, {}, {}}, 0, kEngineVersion, nullptr));

  TMessageReader r(engine_);
  r.Assign(msg.data(), static_cast<std::int32_t>(msg.size()));
  r.BeginUnpack(nullptr);
  EXPECT_EQ(r.Unpack(nullptr, 0), 0);
  EXPECT_EQ(r.UnpackText(), "");
  std::vector<std::uint8_t> none;
  EXPECT_EQ(r.Unpack(none.data(), 0), 0);
  EXPECT_EQ(r.RemainingSize(), 0);

  // A read into no room still refuses an item that has bytes.
  const TBytes one = Build(60, {{7}}, 0, kEngineVersion, nullptr);
  TMessageReader rr(engine_);
  rr.Assign(one.data(), static_cast<std::int32_t>(one.size()));
  rr.BeginUnpack(nullptr);
  EXPECT_EQ(ErrorOf([&] { rr.Unpack(nullptr, 0); }), VORTAQ_UNCOMPRESS);

  // A counted text of an empty view is an empty text.
  std::uint8_t field[256];
  std::fill(std::begin(field), std::end(field), 0xAA);
  StoreCountedText(field, std::string_view{});
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(field[1], 0xAA);
  StoreCountedText(field, std::string(300, 'z'));
  EXPECT_EQ(field[0], 255);
  EXPECT_EQ(field[255], 'z');
}

TEST_F(MessageCodec, AnItemNeverOverrunsItsFieldOrTheMessage) {
  const TBytes text(300, 'x');
  const TBytes msg = Build(60, {text, {1, 2}}, 0, kEngineVersion, nullptr);
  TMessageReader r(engine_);
  r.Assign(msg.data(), static_cast<std::int32_t>(msg.size()));
  r.BeginUnpack(nullptr);
  EXPECT_EQ(ErrorOf([&] { r.UnpackText(); }), VORTAQ_UNCOMPRESS);  // over 255
  EXPECT_EQ(r.SkipUnpack(), 300);  // the failed read moved nothing
  EXPECT_EQ(ErrorOf([&] { r.UnpackInt32(); }), VORTAQ_UNCOMPRESS);  // 2 bytes, not 4
  EXPECT_EQ(r.UnpackWord(), 0x0201);

  // Lengths that point past the end, or are negative.
  for (std::int32_t bad : {-1, 4, 1000, 0x7FFFFFFF}) {
    TBytes m = Build(60, {{9, 9, 9}}, 0, kEngineVersion, nullptr);
    for (int i = 0; i < 4; ++i) m[27 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bad) >> (8 * i));
    TMessageReader rr(engine_);
    rr.Assign(m.data(), static_cast<std::int32_t>(m.size()));
    rr.BeginUnpack(nullptr);
    std::uint8_t sink[8];
    EXPECT_EQ(ErrorOf([&] { rr.Unpack(sink, sizeof(sink)); }), VORTAQ_UNCOMPRESS) << bad;
  }
}

TEST_F(MessageCodec, AnItemSizeBeyondTheMessageAndAnInflateBeyondTheBoundFail) {
  TBytes m = Build(60, {{1, 2, 3}}, 0, kEngineVersion, nullptr);
  m[23] = 200;  // item size 200 in a 40-byte message
  TMessageReader r(engine_);
  r.Assign(m.data(), static_cast<std::int32_t>(m.size()));
  EXPECT_EQ(ErrorOf([&] { r.BeginUnpack(nullptr); }), VORTAQ_UNCOMPRESS);

  // 4 MB of zeros deflate to a few KB; a reader bounded to 1 MB refuses them
  // without ever holding more than its bound.
  const TBytes zeros(4 << 20, 0);
  const TBytes bomb = Build(680, {zeros}, 9, kEngineVersion, nullptr);
  ASSERT_LT(bomb.size(), 10000u);
  TMessageReader rb(engine_);
  rb.Assign(bomb.data(), static_cast<std::int32_t>(bomb.size()));
  EXPECT_EQ(ErrorOf([&] { rb.BeginUnpack(nullptr, 1 << 20); }), VORTAQ_UNCOMPRESS);
  TMessageReader ok(engine_);
  ok.Assign(bomb.data(), static_cast<std::int32_t>(bomb.size()));
  ok.BeginUnpack(nullptr, 8 << 20);
  EXPECT_EQ(ok.Header().ItemSize, (4 << 20) + 4);
}

// A kept buffer is reused as it is: a shorter message after a longer one
// reads its own items only, and a buffer past the bound goes back to one
// step. A buffer handed away leaves nothing to read.
TEST_F(MessageCodec, AKeptOrSwappedBufferReadsOnlyItsOwnMessage) {
  const TBytes big(200000, 0x5a);
  const TBytes longer = Build(7, {big, TBytes{1, 2, 3}}, 0, 41900, nullptr);
  const TBytes shorter = Build(8, {TBytes{9}}, 0, 41900, nullptr);
  struct Case {
    std::size_t keep;
    std::size_t capacityAfter;  // 0: at least the longer message
  };
  for (const Case& k : {Case{512 * 1024, 0}, Case{65536, 65536}}) {
    SCOPED_TRACE(k.keep);
    TMessageReader r(engine_);
    r.Assign(longer.data(), static_cast<std::int32_t>(longer.size()));
    r.BeginUnpack(nullptr);
    r.ResetKeeping(k.keep);
    if (k.capacityAfter == 0) {
      EXPECT_GE(r.Buffer().size(), longer.size());
    } else {
      EXPECT_EQ(r.Buffer().capacity(), k.capacityAfter);
    }
    EXPECT_EQ(r.RemainingSize(), 0);
    r.Assign(shorter.data(), static_cast<std::int32_t>(shorter.size()));
    r.BeginUnpack(nullptr);
    EXPECT_EQ(r.Header().Code, 8);
    EXPECT_EQ(r.UnpackByte(), 9);
    EXPECT_EQ(ErrorOf([&] { r.SkipUnpack(); }), VORTAQ_UNCOMPRESS);
  }
  TMessageReader r(engine_);
  r.Assign(longer.data(), static_cast<std::int32_t>(longer.size()));
  r.BeginUnpack(nullptr);
  const std::int32_t total = r.Header().TotalSize;
  std::vector<std::uint8_t> into;
  r.SwapBuffer(into);
  ASSERT_GE(into.size(), static_cast<std::size_t>(total));
  // The items as sent (the header is the one read, its total unpadded).
  EXPECT_TRUE(std::equal(into.begin() + kMessageHeaderSize, into.begin() + total, longer.begin() + kMessageHeaderSize));
  EXPECT_EQ(r.RemainingSize(), 0);
  EXPECT_EQ(ErrorOf([&] { r.SkipUnpack(); }), VORTAQ_UNCOMPRESS);
  // The storage taken in its place holds the next message.
  r.Assign(shorter.data(), static_cast<std::int32_t>(shorter.size()));
  r.BeginUnpack(nullptr);
  EXPECT_EQ(r.UnpackByte(), 9);
}

TEST_F(MessageCodec, ASealedCompressedMessageComesBackWhole) {
  std::mt19937 rng(7);
  for (std::uint8_t level : {0, 1, 6, 9}) {
    for (std::int32_t size : {0, 5, 12, 13, 200, 1020, 1021, 70000}) {
      TBytes item(static_cast<std::size_t>(size));
      for (auto& b : item) b = static_cast<std::uint8_t>(rng() % 7);
      const TBytes msg = Build(810, {item, {}}, level, kEngineVersion, Key("k"));
      TMessageHeader h;
      EXPECT_EQ(Read(msg, Key("k"), &h), (std::vector<TBytes>{item, {}}));
      EXPECT_EQ(h.Code, 810);
      EXPECT_EQ(msg.size() % 8, 0u);
    }
  }
}

// A writer's storage is not zero-filled: what an earlier message left in it
// (a pattern within the step a reset keeps, or across several steps) never
// leaves with a later one, reset or not, grown by items or reserved ahead,
// items packed or written through Extend, deflated (to fewer bytes or to
// more), enciphered or not. The later message must be byte for byte what a
// zero-filled writer that never held anything else builds, either way.
TEST_F(MessageCodec, NoByteOfAnEarlierMessageLeavesWithALaterOne) {
  std::mt19937 rng(5);
  TBytes noise(3000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  struct Case {
    const char* name;
    std::uint8_t level;
    std::int64_t peer;
    const char* password;  // null: not enciphered
    std::int32_t reserve;
    bool extend;
    std::vector<TBytes> items;
  };
  const Case cases[] = {
      {"one byte, padded", 0, 41900, nullptr, 0, false, {TBytes{9}}},
      {"no items", 0, 41900, nullptr, 0, false, {}},
      {"enciphered, clear tail", 0, kEngineVersion, "brimwastoke", 0, false, {TBytes(13, 1)}},
      {"written through Extend", 0, kEngineVersion, "k", 0, true, {TBytes(2, 7), TBytes(61, 8), TBytes{}}},
      {"deflated to fewer", 6, kEngineVersion, "k", 0, false, {TBytes(5000, 3)}},
      {"deflated to more", 9, 41000, nullptr, 0, false, {noise}},
      {"reserved past a step", 0, 41900, nullptr, 300000, false, {TBytes(70000, 4), TBytes{5}}},
      {"grown by its items", 1, kEngineVersion, "k", 0, true, {TBytes(140000, 6), noise}},
  };
  const auto build = [&](TMessageWriter& W, const Case& C) {
    W.BeginPack(321);
    if (C.reserve > 0) W.Reserve(C.reserve);
    for (const TBytes& item : C.items) {
      const auto n = static_cast<std::int32_t>(item.size());
      if (!C.extend) {
        W.Pack(item.data(), n);
        continue;
      }
      std::uint8_t* at = W.Extend(4 + n);
      for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i));
      if (n > 0) std::memcpy(at + 4, item.data(), item.size());
    }
    W.EndPack(C.level, C.peer, C.password != nullptr ? Key(C.password) : nullptr);
    return TBytes(W.Data(), W.Data() + W.TotalSize());
  };
  const bool unfilled = TMessageWriter::UnfilledBuffers();
  for (bool way : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (way ? ", unfilled" : ", zero-filled"));
      TMessageWriter::SetUnfilledBuffers(false);
      TMessageWriter fresh(engine_);
      const TBytes expected = build(fresh, c);
      TMessageWriter::SetUnfilledBuffers(way);
      for (std::int32_t stale : {60000, 400000}) {
        for (bool reset : {true, false}) {
          SCOPED_TRACE(std::to_string(stale) + (reset ? " stale bytes, reset" : " stale bytes"));
          TMessageWriter w(engine_);
          const TBytes pattern(static_cast<std::size_t>(stale), 0xAB);
          w.BeginPack(1);
          w.Pack(pattern.data(), stale);
          w.EndPack(0, 41900, nullptr);
          if (reset) w.Reset();
          const TBytes sent = build(w, c);
          ASSERT_EQ(sent.size(), expected.size());
          const auto differ = std::mismatch(sent.begin(), sent.end(), expected.begin());
          EXPECT_TRUE(differ.first == sent.end()) << "first stale byte at " << (differ.first - sent.begin());
          // And it reads back as built.
          EXPECT_EQ(Read(sent, c.password != nullptr ? Key(c.password) : nullptr), c.items);
        }
      }
    }
  }
  TMessageWriter::SetUnfilledBuffers(unfilled);
}

// The golden exchanges were written by the reference codec; the writer must
// produce them byte for byte, and the reader must read them.
TEST_F(MessageCodec, GoldenMessagesOfTheReferenceCodec) {
  std::ifstream f(std::string(TEST_DATA_DIR) + "/golden_messages.tsv");
  ASSERT_TRUE(f.good());
  int cases = 0;
  for (std::string line; std::getline(f, line);) {
    const auto fields = testing::SplitFields(line);
    ASSERT_EQ(fields.size(), 7u) << line;
    SCOPED_TRACE(fields[0]);
    const auto code = static_cast<std::uint16_t>(std::stoi(fields[1]));
    const auto level = static_cast<std::uint8_t>(std::stoi(fields[2]));
    const std::int64_t peer = std::stoll(fields[3]);
    const TBytes pw = fields[4] == "-" ? TBytes{} : FromHex(fields[4]);
    void* key = fields[4] == "-" ? nullptr : Key(std::string(pw.begin(), pw.end()));
    const auto items = ItemsOf(fields[5]);
    const TBytes golden = FromHex(fields[6]);
    EXPECT_EQ(ToHex(Build(code, items, level, peer, key)), fields[6]);
    TMessageHeader h;
    EXPECT_EQ(Read(golden, key, &h), items);
    EXPECT_EQ(h.Code, code);
    ++cases;
  }
  EXPECT_GE(cases, 10);
}

// Live exchanges with the reference in both directions over random messages.
TEST_F(MessageCodec, TheReferenceCodecAndThisOneReadEachOther) {
  if (!testing::ReferenceAvailable()) GTEST_SKIP() << "python3 is not available";
  std::mt19937 rng(11);
  struct Case {
    std::uint16_t code;
    std::uint8_t level;
    std::int64_t peer;
    std::string password;
    std::vector<TBytes> items;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 40; ++i) {
    Case c;
    c.code = static_cast<std::uint16_t>(rng() % 1400);
    c.level = static_cast<std::uint8_t>(rng() % 10);
    c.peer = (i % 3 == 0) ? 40500 : kEngineVersion;
    c.password = (i % 2 == 0) ? "" : "senha " + std::to_string(i);
    const int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) {
      TBytes item(rng() % (k == 0 ? 3000 : 40));
      for (auto& b : item) b = static_cast<std::uint8_t>(rng() % ((i % 4) ? 256 : 3));
      c.items.push_back(item);
    }
    cases.push_back(c);
  }
  auto pwField = [](const std::string& p) {
    return p.empty() ? std::string("-") : ToHex(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
  };
  // Ours to the reference.
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    const TBytes msg = Build(c.code, c.items, c.level, c.peer, c.password.empty() ? nullptr : Key(c.password));
    lines.push_back(pwField(c.password) + "\t" + ToHex(msg));
  }
  const auto decoded = testing::RunReference("decode", lines);
  ASSERT_EQ(decoded.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto f = testing::SplitFields(decoded[i]);
    ASSERT_EQ(f.size(), 4u) << decoded[i];
    EXPECT_EQ(std::stoi(f[0]), cases[i].code);
    EXPECT_EQ(f[3], ItemsText(cases[i].items)) << "case " << i;
  }
  // The reference's to ours.
  lines.clear();
  for (const auto& c : cases) {
    lines.push_back(std::to_string(c.code) + "\t" + std::to_string(c.level) + "\t" + std::to_string(c.peer) +
                    "\t" + pwField(c.password) + "\t" + ItemsText(c.items));
  }
  const auto encoded = testing::RunReference("encode", lines);
  ASSERT_EQ(encoded.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    TMessageHeader h;
    EXPECT_EQ(Read(FromHex(encoded[i]), c.password.empty() ? nullptr : Key(c.password), &h), c.items)
        << "case " << i;
    EXPECT_EQ(h.Code, c.code);
  }
}

}  // namespace message_codec_test
}  // namespace
}  // namespace vortaq
