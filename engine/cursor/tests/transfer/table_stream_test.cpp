/*
 * Checks the binary table stream by comparing the writer's output with bytes assembled by hand,
 * and by feeding hand-made bytes to the reader, so a mistake shared by writer and reader cannot
 * hide. A stream here is a header with field descriptions, then record headers, and values led by
 * a presence byte. The reader goes forward through a borrowed buffer in that order, and reading a
 * record header also needs the parsed stream header, since the version decides the layout. The
 * writer appends to a vector that is compared once Finish has been called.
 */
#include "cursor/transfer/table_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/data_types.h"

namespace vortaq {
namespace {
namespace table_stream_test {

using Bytes = std::vector<std::uint8_t>;

// Four consecutive words from one seed, so swapped or dropped words show up: Digest(9) holds 9,
// 10, 11, 12.
TMD5Digest Digest(std::uint32_t Seed) {
  TMD5Digest d;
  d.A = Seed;
  d.B = Seed + 1;
  d.C = Seed + 2;
  d.D = Seed + 3;
  return d;
}

// The two signatures the reader is told to accept. They share no word with each other or with
// Digest(1), which stands for a foreign signature below.
const TMD5Digest kCurrent = Digest(100);
const TMD5Digest kDefault = Digest(200);

// Little-endian bytes of a value, as a reference independent of the writer.
template <typename T>
void Append(Bytes& b, T Value) {
  // Widening to 64 bits first keeps the two's complement pattern of negative values, and the shift
  // puts the lowest byte first whatever the machine's byte order. An int32 of -2 becomes FE FF FF
  // FF. The width comes from T, so callers passing a literal must name the type.
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(Value) >> (8 * i)));
  }
}

void AppendDigest(Bytes& b, const TMD5Digest& d) {
  for (std::uint32_t w : {d.A, d.B, d.C, d.D}) Append(b, w);
}

// One length byte, then the characters without a terminator, so a name can have at most 255
// characters.
void AppendName(Bytes& b, std::string_view Name) {
  b.push_back(static_cast<std::uint8_t>(Name.size()));
  b.insert(b.end(), Name.begin(), Name.end());
}

std::vector<TStreamField> TwoFields() {
  return {TStreamField{ftInteger, 4, 0, "Codigo"}, TStreamField{ftString, 31, 0, "Nome"}};
}

// A header written by hand in the layout, with Version and a field list.
Bytes HandHeader(std::int64_t Version, const TMD5Digest& Signature, bool WideSize) {
  // Signature takes bytes 0 to 15, the version 16 to 23 and the field count 24 and 25, so field
  // descriptions start at 26. The truncation test relies on these offsets.
  Bytes b;
  AppendDigest(b, Signature);
  Append(b, Version);
  Append<std::uint16_t>(b, 2);
  for (const TStreamField& f : TwoFields()) {
    b.push_back(f.DataType);
    if (WideSize) {
      Append(b, f.DataSize);
    } else {
      // The narrow form keeps the low byte only. The sizes in use, 4 and 31, fit; one above 255
      // would not come back unchanged.
      b.push_back(static_cast<std::uint8_t>(f.DataSize));
    }
    b.push_back(f.DataDecimals);
    AppendName(b, f.Name);
  }
  return b;
}

TEST(TableStreamTest, WriterLaysOutHeaderAndRecordHeader) {
  Bytes stream;
  TStreamWriter writer(stream);
  const std::vector<TStreamField> fields = TwoFields();
  writer.WriteHeader(kCurrent, fields);
  TStreamRecordHeader header;
  header.RecordNumber = 7;
  header.RecordID = -2;
  header.Hash = Digest(9);
  header.Status = 3;
  writer.WriteRecordHeader(header);
  writer.Finish();

  // The record header adds 25 bytes: number 4, ID 4, hash 16, status 1. The negative ID also
  // checks that the sign survives.
  Bytes expected = HandHeader(kStreamVersion, kCurrent, true);
  Append<std::int32_t>(expected, 7);
  Append<std::int32_t>(expected, -2);
  AppendDigest(expected, Digest(9));
  expected.push_back(3);
  EXPECT_EQ(stream, expected);
  EXPECT_EQ(writer.Size(), expected.size());
  // The first field description starts at 26.
  EXPECT_EQ(stream[kStreamHeaderSize], ftInteger);
}

// Versions decide the size of DataSize and whether record headers carry a
// hash; both signatures are accepted.
TEST(TableStreamTest, ReaderFollowsTheVersion) {
  struct Case {
    std::int64_t version;
    TMD5Digest signature;
    bool wideSize;
    bool hash;
  };
  // The rows sit on both sides of each change: the hash is there at 41800 but not at 41700, and
  // the wide size at 40200 but not at 40100.
  const Case cases[] = {
      {42900, kCurrent, true, true},   {41800, kDefault, true, true},
      {41700, kCurrent, true, false},  {40200, kCurrent, true, false},
      {40100, kCurrent, false, false}, {0, kDefault, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b = HandHeader(c.version, c.signature, c.wideSize);
    Append<std::int32_t>(b, 12);
    Append<std::int32_t>(b, 34);
    if (c.hash) AppendDigest(b, Digest(5));
    b.push_back(1);
    TStreamReader reader(b.data(), b.size());
    TStreamHeader header;
    ASSERT_EQ(reader.ReadHeader(kCurrent, kDefault, header), TStreamError::None);
    EXPECT_EQ(header.Version, c.version);
    // ASSERT rather than EXPECT, because the next lines index Fields[1] and would run past a
    // shorter list.
    ASSERT_EQ(header.Fields.size(), 2u);
    EXPECT_EQ(header.Fields[1].Name, "Nome");
    EXPECT_EQ(header.Fields[1].DataSize, 31);
    EXPECT_EQ(header.Fields[1].DataType, ftString);
    TStreamRecordHeader record;
    ASSERT_EQ(reader.ReadRecordHeader(header, record), TStreamError::None);
    EXPECT_EQ(record.RecordNumber, 12);
    EXPECT_EQ(record.RecordID, 34);
    EXPECT_EQ(record.Status, 1);
    // Without a hash in the stream, the record must hold a value-initialized digest. AtEnd then
    // shows that the reader did not skip or take 16 bytes too many.
    EXPECT_TRUE(SameMD5Digest(record.Hash, c.hash ? Digest(5) : TMD5Digest{}));
    EXPECT_TRUE(reader.AtEnd());
  }
}

// Every cut of a stream before its end is refused with the error of the
// piece it cuts into, never read past.
TEST(TableStreamTest, EveryTruncationIsRefusedByItsPiece) {
  Bytes b = HandHeader(kStreamVersion, kCurrent, true);
  const std::size_t headerEnd = b.size();
  Append<std::int32_t>(b, 1);
  Append<std::int32_t>(b, 2);
  AppendDigest(b, Digest(3));
  b.push_back(0);
  const std::size_t recordHeaderEnd = b.size();
  for (std::size_t cut = 0; cut < recordHeaderEnd; ++cut) {
    SCOPED_TRACE(cut);
    // The bytes after the cut are still in memory, so reading too far would not crash; only the
    // returned error and the position can reveal it.
    TStreamReader reader(b.data(), cut);
    TStreamHeader header;
    TStreamError expected;
    // A cut at 20 leaves the signature whole but the version half there, so Version is expected. A
    // cut at 26 keeps the count of 2 with no description behind it, so FieldDefinitions.
    if (cut < 16) {
      expected = TStreamError::Signature;
    } else if (cut < 24) {
      expected = TStreamError::Version;
    } else if (cut < 26) {
      expected = TStreamError::FieldCount;
    } else if (cut < headerEnd) {
      expected = TStreamError::FieldDefinitions;
    } else {
      expected = TStreamError::None;
    }
    const TStreamError got = reader.ReadHeader(kCurrent, kDefault, header);
    EXPECT_EQ(got, expected);
    if (got != TStreamError::None) continue;
    if (cut == headerEnd) continue;  // no record follows
    TStreamRecordHeader record;
    EXPECT_EQ(reader.ReadRecordHeader(header, record), TStreamError::RecordHeader);
    // A refused piece takes nothing.
    EXPECT_EQ(reader.Position(), headerEnd);
  }
}

TEST(TableStreamTest, HeaderRefusals) {
  struct Case {
    const char* what;
    Bytes bytes;
    TStreamError expected;
  };
  Bytes wrongSignature = HandHeader(kStreamVersion, Digest(1), true);
  Bytes tooManyFields;
  AppendDigest(tooManyFields, kCurrent);
  Append<std::int64_t>(tooManyFields, kStreamVersion);
  // No descriptions follow, so getting FieldCount instead of FieldDefinitions shows that the count
  // is judged before any field is read.
  Append<std::uint16_t>(tooManyFields, 1025);
  Bytes noFields;
  AppendDigest(noFields, kCurrent);
  Append<std::int64_t>(noFields, kStreamVersion);
  Append<std::uint16_t>(noFields, 0);
  // A count of zero is accepted only when the stream ends right there; a single further byte turns
  // it into an error.
  Bytes noFieldsTrailing = noFields;
  noFieldsTrailing.push_back(1);
  Bytes nameBeyondEnd = HandHeader(kStreamVersion, kCurrent, true);
  nameBeyondEnd.back() = 'X';
  // The last five bytes are the length byte of "Nome" and its four characters, so size() - 5 is
  // the length.
  nameBeyondEnd[nameBeyondEnd.size() - 5] = 200;  // "Nome" claims 200 characters
  const Case cases[] = {
      {"foreign signature", wrongSignature, TStreamError::Signature},
      {"1025 fields", tooManyFields, TStreamError::FieldCount},
      {"no fields, nothing after", noFields, TStreamError::None},
      {"no fields, record bytes after", noFieldsTrailing, TStreamError::FieldCount},
      {"name beyond the end", nameBeyondEnd, TStreamError::FieldDefinitions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader reader(c.bytes.data(), c.bytes.size());
    TStreamHeader header;
    EXPECT_EQ(reader.ReadHeader(kCurrent, kDefault, header), c.expected);
  }
}

TEST(TableStreamTest, Values) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool blob;
    TStreamError expected;
    bool present;
    std::size_t size;
  };
  // Braces make this a vector holding one byte of value 1, the presence byte, not a vector sized
  // by a count. The four-byte length and the contents follow.
  Bytes blob{1};
  Append<std::uint32_t>(blob, 3);
  blob.insert(blob.end(), {'a', 'b', 'c'});
  Bytes blobShort{1};
  Append<std::uint32_t>(blobShort, 4);
  blobShort.insert(blobShort.end(), {'a', 'b', 'c'});
  Bytes blobHuge{1};
  // Claims 4294967295 bytes with none behind it. A bounds check adding this length to a position
  // in 32 bits would wrap around and let it through.
  Append<std::uint32_t>(blobHuge, 0xFFFFFFFFu);
  const Case cases[] = {
      {"no presence byte", {}, false, TStreamError::NullByte, false, 0},
      {"blank", {0}, false, TStreamError::None, false, 0},
      {"any other byte is blank", {7}, false, TStreamError::None, false, 0},
      {"value", {1, 1, 2, 3, 4}, false, TStreamError::None, true, 4},
      {"value cut short", {1, 1, 2, 3}, false, TStreamError::DataValue, true, 0},
      {"blob", blob, true, TStreamError::None, true, 3},
      {"blob length cut", {1, 3, 0}, true, TStreamError::BlobSize, true, 0},
      {"blob contents cut", blobShort, true, TStreamError::BlobData, true, 0},
      {"blob of 4 GB", blobHuge, true, TStreamError::BlobData, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader reader(c.bytes.data(), c.bytes.size());
    bool present = false;
    TStreamError got = reader.ReadPresence(present);
    // Presence has to be read first, and a blank has no value bytes to read. For rows expecting an
    // error, the present and size columns are not compared.
    if (got == TStreamError::None && present) {
      std::span<const std::uint8_t> value;
      got = c.blob ? reader.ReadBlobValue(value) : reader.ReadFixedValue(4, value);
      if (got == TStreamError::None) {
        EXPECT_EQ(value.size(), c.size);
      }
    }
    EXPECT_EQ(got, c.expected);
    if (got == TStreamError::None) {
      EXPECT_EQ(present, c.present);
    }
  }
}

// Output in many pieces, with BLOB contents put straight into the
// destination, comes out as the pieces in order whatever the chunk
// boundaries.
TEST(TableStreamTest, ChunksKeepTheOrder) {
  Bytes stream;
  Bytes expected;
  TStreamWriter writer(stream);
  std::uint32_t seed = 1;
  for (int i = 0; i < 3000; ++i) {
    // A fixed seed with wrapping unsigned arithmetic repeats the same pieces on each run. Sizes go
    // from 0 to 299; the first seed, 1103527590, gives 16838 % 300 = 38 bytes starting with 166.
    seed = seed * 1103515245u + 12345u;
    const std::size_t size = (seed >> 16) % 300;
    Bytes piece(size);
    for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<std::uint8_t>(seed + k);
    if (i % 97 == 0) {
      // Fill the returned space before calling the writer again, since the destination vector may
      // move when it grows. An empty piece skips memcpy, whose pointers must be valid even for
      // zero bytes.
      std::uint8_t* at = writer.Extend(size);
      if (size > 0) std::memcpy(at, piece.data(), size);
    } else {
      writer.Put(piece.data(), piece.size());
    }
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  // A piece larger than a whole chunk, followed by a single byte that must still land after it.
  const Bytes big(kStreamChunkSize + 10, 0xAB);
  writer.Put(big.data(), big.size());
  expected.insert(expected.end(), big.begin(), big.end());
  writer.PutByte(9);
  expected.push_back(9);
  // Asked before Finish, so Size has to count bytes the writer was given even if they have not
  // reached the vector yet.
  EXPECT_EQ(writer.Size(), expected.size());
  writer.Finish();
  EXPECT_EQ(stream, expected);
}

// The wording is compared in full, so a changed letter or capital in a message fails here.
TEST(TableStreamTest, ErrorTexts) {
  EXPECT_EQ(StreamErrorText(TStreamError::None), "");
  EXPECT_EQ(StreamErrorText(TStreamError::Signature), "Invalid signature in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::Version), "Invalid engine version number in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::FieldCount), "Invalid field count in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::FieldDefinitions),
            "Invalid field definitions in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::NullByte), "Invalid NULL byte in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::BlobSize), "Invalid BLOB field size in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::BlobData), "Invalid BLOB data value in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::DataValue), "Invalid data value in stream data");
  EXPECT_EQ(StreamErrorText(TStreamError::RecordHeader), "Invalid record header in stream data");
}

}  // namespace table_stream_test
}  // namespace
}  // namespace vortaq
