// Table streams through a cursor: the bytes SaveToStream writes against the
// layout built by hand, copies that keep record IDs and hashes, data loads
// that give new ones and check keys, values converted to the target's
// types, streams of older writers, and every cut or damaged stream refused
// with 11312 and its text instead of being read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cursor/transfer/table_stream.h"
#include "library/digest/md5.h"
#include "library/expression/exp_convert.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace cursor_streams_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kValor = 3;
constexpr std::uint16_t kQuando = 4;
constexpr std::uint16_t kObs = 5;

// One record as the tests compare it: ID, hash and every value as text.
struct TSeenRecord {
  std::int32_t id = 0;
  std::string hash;
  std::string values;
  bool operator==(const TSeenRecord&) const = default;
};

std::vector<std::uint16_t> gProgress;
bool RecordProgress(TClientData, std::uint16_t Percent) {
  gProgress.push_back(Percent);
  return true;
}

// The varying part of the test tables.
struct TShape {
  std::uint8_t nomeType = ftString;
  std::uint16_t nomeLength = 20;
  std::uint8_t valorType = ftFloat;
  bool withObs = true;
};

class TableStreams : public CursorFixture {
 protected:
  void Make(const std::string& Name, TShape Shape = {}) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", Shape.nomeType, Shape.nomeType == ftString ? Shape.nomeLength : 0);
    t.AddField("Valor", Shape.valorType).Decimals = Shape.valorType == ftBCD ? 2 : 0;
    t.AddField("Quando", ftDate);
    if (Shape.withObs) t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kId}, true);
    TCreateTableParams params;
    params.BlobBlockSize = 128;
    TDataCursor& maker = Cursor(Name);
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
  }

  TDataCursor& Open(const std::string& Name) {
    TDataCursor& c = Cursor(Name);
    c.OpenCursor();
    return c;
  }

  // Appends a record; a negative Valor or Quando and an empty Nome stay
  // blank, Obs "-" stays blank.
  std::int32_t Add(TDataCursor& c, std::int32_t Id, const std::string& Nome, double Valor,
                   std::int32_t Quando, const std::string& Obs) {
    TRecordBytes record = NewRecord(c);
    PutInteger(c, record, kId, Id);
    if (!Nome.empty()) PutText(c, record, kNome, Nome);
    if (Valor >= 0) c.PutField(kValor, record.data(), &Valor);
    if (Quando >= 0) c.PutField(kQuando, record.data(), &Quando);
    if (Obs != "-") PutBlobText(c, record, kObs, Obs);
    c.AppendRecord(record.data());
    c.FreeRecordBlobs(record.data(), false);
    return GetRecordNo(record.data());
  }

  // The live records in physical order, read from their slots.
  std::vector<TSeenRecord> Records(TDataCursor& c) {
    std::vector<TSeenRecord> seen;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      TRecordBytes record = Read(c, n);
      if (GetRecordStatus(record.data()) == kRecordFree) continue;
      TSeenRecord r;
      r.id = GetRecordID(record.data());
      r.hash = MD5DigestToHex(GetRecordHash(record.data()));
      for (std::uint16_t pos = 1; pos <= c.FieldCount(); ++pos) {
        const TFieldDefinition& field = *c.GetFieldDefinitionByPos(pos);
        bool blank = false;
        if (field.DataType == ftBlob) {
          c.GetField(pos, record.data(), nullptr, blank);
          r.values += blank ? "|null" : "|" + BlobText(c, record, pos);
          continue;
        }
        std::vector<std::uint8_t> value(1024, 0);
        c.GetField(pos, record.data(), value.data(), blank);
        ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, ftString, 513, 0,
                          value.data());
        r.values += blank ? "|null" : "|" + std::string(reinterpret_cast<char*>(value.data()));
      }
      seen.push_back(r);
    }
    return seen;
  }

  // A source table with five records, the second deleted again, BLOBs of
  // several sizes (one longer than a stream chunk) and blank values.
  TDataCursor& Source() {
    Make("Origem");
    TDataCursor& c = Open("Origem");
    Add(c, 1, "ANA", 10.25, 45000, "primeira");
    const std::int32_t second = Add(c, 2, "BRUNO", 3, 45001, "segunda");
    Add(c, 3, "", -1, -1, "-");
    Add(c, 4, "DORA \"D\"", 0, 1, Pattern(70000));
    Add(c, 5, "EDU", 99.5, 45002, "");
    TRecordBytes record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == TDataCursor::kReadOK &&
           GetRecordNo(record.data()) != second) {
    }
    c.DeleteRecord(record.data());
    return c;
  }

  // A slot's bytes as stored (record number included).
  TRecordBytes Raw(TDataCursor& c, std::int32_t Number) {
    TRecord* record = nullptr;
    while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
    }
    TRecordBytes bytes(record->Buffer(), record->Buffer() + c.RecordSize());
    c.PutRecord(record);
    c.ReadUnlockTable();
    return bytes;
  }

  Bytes Save(TDataCursor& c, std::uint8_t Mode) {
    Bytes stream;
    c.SaveToStream(stream, Mode, false);
    return stream;
  }

  void Load(TDataCursor& c, const Bytes& Stream, std::uint8_t Mode) {
    c.LoadFromStream(Stream.data(), static_cast<std::int32_t>(Stream.size()), Mode, false, false);
  }
};

template <typename T>
void PutLE(Bytes& b, T Value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(Value) >> (8 * i)));
  }
}

void AppendDigest(Bytes& b, const TMD5Digest& d) {
  for (std::uint32_t w : {d.A, d.B, d.C, d.D}) PutLE(b, w);
}

// The header of the five-field table built by hand from the layout.
Bytes ExpectedHeader(const TMD5Digest& Signature, std::uint16_t NomeSize) {
  Bytes b;
  AppendDigest(b, Signature);
  PutLE<std::int64_t>(b, 42900);
  PutLE<std::uint16_t>(b, 5);
  struct F {
    std::uint8_t type;
    std::uint16_t size;
    const char* name;
  };
  for (const F& f : {F{ftInteger, 4, "Id"}, F{ftString, NomeSize, "Nome"}, F{ftFloat, 8, "Valor"},
                     F{ftDate, 4, "Quando"}, F{ftBlob, 8, "Obs"}}) {
    b.push_back(f.type);
    PutLE(b, f.size);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(std::strlen(f.name)));
    b.insert(b.end(), f.name, f.name + std::strlen(f.name));
  }
  return b;
}

TEST_F(TableStreams, SavedBytesFollowTheLayout) {
  Make("Origem");
  TDataCursor& c = Open("Origem");
  Add(c, 7, "ZE", 1.5, 45000, "abc");
  const Bytes stream = Save(c, kStreamCopy);
  Bytes expected = ExpectedHeader(engine->SignatureDigest(), 21);
  TRecordBytes record = Read(c, 1);
  PutLE<std::int32_t>(expected, 1);
  PutLE<std::int32_t>(expected, GetRecordID(record.data()));
  AppendDigest(expected, GetRecordHash(record.data()));
  expected.push_back(0);
  PutLE<std::uint8_t>(expected, 1);
  PutLE<std::int32_t>(expected, 7);
  expected.push_back(1);
  expected.insert(expected.end(), {'Z', 'E'});
  expected.resize(expected.size() + 19, 0);
  expected.push_back(1);
  const double valor = 1.5;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &valor, 8);
  PutLE(expected, bits);
  expected.push_back(1);
  PutLE<std::int32_t>(expected, 45000);
  expected.push_back(1);
  PutLE<std::int32_t>(expected, 3);
  expected.insert(expected.end(), {'a', 'b', 'c'});
  EXPECT_EQ(stream, expected);
  // Without record headers in the data mode.
  const Bytes data = Save(c, kStreamDataOnly);
  EXPECT_EQ(data.size(), expected.size() - 25);
  // A table without changes gives only the header in the change mode.
  EXPECT_EQ(Save(c, kStreamChanges), ExpectedHeader(engine->SignatureDigest(), 21));
}

// A copy stream loaded into an empty table of the same shape reproduces
// every record with its ID, hash, values and BLOB.
TEST_F(TableStreams, CopyKeepsIdsHashesAndValues) {
  TDataCursor& source = Source();
  const Bytes stream = Save(source, kStreamCopy);
  ASSERT_GT(stream.size(), kStreamChunkSize);
  // The deleted record's free slot is no change of a table that is not a
  // cached-updates copy.
  EXPECT_EQ(Save(source, kStreamChanges), ExpectedHeader(engine->SignatureDigest(), 21));
  Make("Copia");
  TDataCursor& copy = Open("Copia");
  Load(copy, stream, kStreamCopy);
  // Each slot remembers the record's number in the source.
  EXPECT_EQ(GetRecordNo(Raw(copy, 2).data()), 3);
  const std::vector<TSeenRecord> expected = Records(source);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Records(copy), expected);
  EXPECT_EQ(copy.TotalRecordCount(), 4);
  EXPECT_GE(copy.LastRecordID(), expected.back().id);
}

// A cursor that had read its table before the load reads what the copy
// added, with no refresh of its own.
TEST_F(TableStreams, ACursorReadBeforeACopyLoadSeesTheRecords) {
  TDataCursor& source = Source();
  const Bytes stream = Save(source, kStreamCopy);
  Make("Copia");
  TDataCursor& copy = Open("Copia");
  EXPECT_EQ(Records(copy).size(), 0u);
  Load(copy, stream, kStreamCopy);
  EXPECT_EQ(Records(copy), Records(source));
  EXPECT_EQ(copy.GetRecordCount(), 4);
}

// A data stream appends as any insert: new IDs, hashes of the values, key
// checks; the records before a failure stay.
TEST_F(TableStreams, DataLoadGivesNewIdsAndChecksKeys) {
  TDataCursor& source = Source();
  const Bytes stream = Save(source, kStreamDataOnly);
  Make("Destino");
  TDataCursor& target = Open("Destino");
  Add(target, 4, "JA EXISTE", 1, 1, "x");
  const std::int32_t lastID = target.LastRecordID();
  const EVORTAQEngineError e = CatchEngineError([&] { Load(target, stream, kStreamDataOnly); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYVIOL);
  const std::vector<TSeenRecord> loaded = Records(target);
  ASSERT_EQ(loaded.size(), 3u);  // the old one, then 1 and 3
  EXPECT_EQ(loaded[1].id, lastID + 1);
  EXPECT_EQ(loaded[2].id, lastID + 2);
  EXPECT_EQ(loaded[1].values, Records(source)[0].values);
  for (std::int32_t n = 2; n <= 3; ++n) {
    TRecordBytes record = Read(target, n);
    EXPECT_TRUE(SameMD5Digest(GetRecordHash(record.data()), target.CalcRecordHash(record.data())));
  }
}

TEST_F(TableStreams, ValuesConvertToTheTargetsTypes) {
  Make("Origem");
  TDataCursor& source = Open("Origem");
  Add(source, 7, "FERNANDA LIMA", 12.5, 45000, "obs");
  const Bytes stream = Save(source, kStreamDataOnly);
  struct Case {
    const char* what;
    TShape shape;
    const char* nome;  // null: refused
  };
  const Case cases[] = {
      {"a longer string", {ftString, 40, ftFloat, true}, "FERNANDA LIMA"},
      {"a shorter string", {ftString, 5, ftFloat, true}, "FERNA"},
      {"float to BCD", {ftString, 20, ftBCD, true}, "FERNANDA LIMA"},
      {"string to integer", {ftInteger, 0, ftFloat, true}, nullptr},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = "Alvo" + std::to_string(++n);
    Make(name, k.shape);
    TDataCursor& target = Open(name);
    if (k.nome == nullptr) {
      const EVORTAQEngineError e = CatchEngineError([&] { Load(target, stream, 0); });
      EXPECT_EQ(e.ErrorCode(), VORTAQ_LOADSTREAMERROR);
      EXPECT_EQ(e.Names().Message, "Invalid data value in stream data");
      EXPECT_EQ(e.FieldName(), "Nome");
      EXPECT_EQ(target.TotalRecordCount(), 0);
      continue;
    }
    Load(target, stream, 0);
    ASSERT_EQ(target.TotalRecordCount(), 1);
    TRecordBytes record = Read(target, 1);
    EXPECT_EQ(GetInteger(target, record, kId), 7);
    EXPECT_EQ(Text(target, record, kNome), k.nome);
    std::vector<std::uint8_t> valor(1024, 0);
    bool blank = true;
    const TFieldDefinition& field = *target.GetFieldDefinitionByPos(kValor);
    target.GetField(kValor, record.data(), valor.data(), blank);
    EXPECT_FALSE(blank);
    ASSERT_TRUE(ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, ftFloat, 8, 0,
                                  valor.data()));
    double value = 0;
    std::memcpy(&value, valor.data(), 8);
    EXPECT_EQ(value, 12.5);
    EXPECT_EQ(GetInteger(target, record, kQuando), 45000);
    EXPECT_EQ(BlobText(target, record, kObs), "obs");
  }
}

// Saving sees what the cursor sees: a range limits the data and copy
// modes; the change mode reads every slot in physical order and gives the
// cursor its index and range back.
TEST_F(TableStreams, SavingHonoursAndKeepsTheRange) {
  TDataCursor& source = Source();
  TRecordBytes low = NewRecord(source);
  TRecordBytes high = NewRecord(source);
  PutInteger(source, low, kId, 3);
  PutInteger(source, high, kId, 4);
  source.SetRange(false, low.data(), 1, high.data(), 1);
  ASSERT_EQ(source.GetRecordCount(), 2);
  const Bytes stream = Save(source, kStreamCopy);
  Make("Parte");
  TDataCursor& part = Open("Parte");
  Load(part, stream, kStreamCopy);
  std::vector<TSeenRecord> expected = Records(source);
  expected.erase(expected.begin());  // Id 1
  expected.pop_back();               // Id 5
  EXPECT_EQ(Records(part), expected);
  Save(source, kStreamChanges);
  EXPECT_EQ(source.IndexPos(), kPrimaryIndexSlot);
  EXPECT_TRUE(source.RangeInEffect());
  EXPECT_EQ(source.GetRecordCount(), 2);
}

TEST_F(TableStreams, UnknownFieldFailsBeforeAnyRecord) {
  TDataCursor& source = Source();
  const Bytes stream = Save(source, kStreamCopy);
  Make("SemObs", TShape{ftString, 20, ftFloat, false});
  TDataCursor& target = Open("SemObs");
  const EVORTAQEngineError e = CatchEngineError([&] { Load(target, stream, kStreamCopy); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_OUTOFRANGE);
  EXPECT_EQ(target.TotalRecordCount(), 0);
}

// Every cut of a copy stream of one record is refused with the text of the
// piece it cuts into and adds nothing, except the cut after the header,
// which is a stream without records.
TEST_F(TableStreams, EveryCutIsRefusedByItsPiece) {
  Make("Origem");
  TDataCursor& source = Open("Origem");
  Add(source, 7, "ZE", -1, 45000, "abc");
  const Bytes stream = Save(source, kStreamCopy);
  struct Piece {
    std::size_t end;
    std::string text;
    std::string field;
  };
  const std::size_t header = ExpectedHeader(engine->SignatureDigest(), 21).size();
  std::size_t at = header + 25;
  std::vector<Piece> pieces = {{16, "Invalid signature in stream data", ""},
                               {24, "Invalid engine version number in stream data", ""},
                               {26, "Invalid field count in stream data", ""},
                               {header, "Invalid field definitions in stream data", ""},
                               {header + 1, "", ""},
                               {at, "Invalid record header in stream data", ""}};
  auto add = [&](std::size_t size, const std::string& text, const std::string& field) {
    at += size;
    pieces.push_back({at, text, field});
  };
  add(1, "Invalid NULL byte in stream data", "Id");
  add(4, "Invalid data value in stream data", "Id");
  add(1, "Invalid NULL byte in stream data", "Nome");
  add(21, "Invalid data value in stream data", "Nome");
  add(1, "Invalid NULL byte in stream data", "Valor");  // blank: nothing follows
  add(1, "Invalid NULL byte in stream data", "Quando");
  add(4, "Invalid data value in stream data", "Quando");
  add(1, "Invalid NULL byte in stream data", "Obs");
  add(4, "Invalid BLOB field size in stream data", "Obs");
  add(3, "Invalid BLOB data value in stream data", "Obs");
  ASSERT_EQ(at, stream.size());
  Make("Alvo");
  TDataCursor& target = Open("Alvo");
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::size_t p = 0;
    while (cut >= pieces[p].end) ++p;
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    if (cut == header) {
      Load(target, part, kStreamCopy);
      continue;
    }
    const EVORTAQEngineError e = CatchEngineError([&] { Load(target, part, kStreamCopy); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_LOADSTREAMERROR);
    EXPECT_EQ(e.Names().Message, pieces[p].text);
    EXPECT_EQ(e.FieldName(), pieces[p].field);
    EXPECT_EQ(e.TableName(), "Alvo");
  }
  EXPECT_EQ(target.TotalRecordCount(), 0);
  Load(target, stream, kStreamCopy);
  EXPECT_EQ(Records(target), Records(source));
}

TEST_F(TableStreams, DamagedHeadersAreRefused) {
  Make("Alvo");
  TDataCursor& target = Open("Alvo");
  Bytes foreign;
  AppendDigest(foreign, MD5DigestOfString("OUTRA_ASSINATURA"));
  PutLE<std::int64_t>(foreign, 42900);
  PutLE<std::uint16_t>(foreign, 0);
  Bytes noFieldsTrailing;
  AppendDigest(noFieldsTrailing, MD5DigestOfString("VORTAQ_SIG"));
  PutLE<std::int64_t>(noFieldsTrailing, 42900);
  PutLE<std::uint16_t>(noFieldsTrailing, 0);
  noFieldsTrailing.push_back(1);
  Bytes tooMany = noFieldsTrailing;
  tooMany.pop_back();
  tooMany[24] = 0x01;
  tooMany[25] = 0x04;  // 1025
  struct Case {
    const char* what;
    Bytes stream;
    std::uint8_t mode;
    const char* text;
  };
  const Case cases[] = {
      {"foreign signature", foreign, 0, "Invalid signature in stream data"},
      {"no fields, record bytes", noFieldsTrailing, 0, "Invalid field count in stream data"},
      {"no fields, record bytes, copy", noFieldsTrailing, 1, "Invalid field count in stream data"},
      {"1025 fields", tooMany, 0, "Invalid field count in stream data"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const EVORTAQEngineError e = CatchEngineError([&] { Load(target, k.stream, k.mode); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_LOADSTREAMERROR);
    EXPECT_EQ(e.Names().Message, k.text);
  }
  // The default signature's digest is accepted, with no fields and nothing
  // after them a stream of no records.
  noFieldsTrailing.pop_back();
  Load(target, noFieldsTrailing, 0);
  EXPECT_EQ(target.TotalRecordCount(), 0);
}

// Streams of older writers: 1-byte sizes before 4.02, no record hash
// before 4.18 (computed on load).
TEST_F(TableStreams, OlderVersionsLoad) {
  for (const std::int64_t version : {std::int64_t{41700}, std::int64_t{40100}}) {
    SCOPED_TRACE(version);
    const std::string name = "Alvo" + std::to_string(version);
    Make(name);
    TDataCursor& target = Open(name);
    Bytes b;
    AppendDigest(b, engine->SignatureDigest());
    PutLE(b, version);
    PutLE<std::uint16_t>(b, 2);
    b.push_back(ftString);
    if (version >= 40200) {
      PutLE<std::uint16_t>(b, 11);
    } else {
      b.push_back(11);
    }
    b.push_back(0);
    b.push_back(4);
    b.insert(b.end(), {'n', 'o', 'm', 'e'});  // names match without case
    b.push_back(ftInteger);
    if (version >= 40200) {
      PutLE<std::uint16_t>(b, 4);
    } else {
      b.push_back(4);
    }
    b.push_back(0);
    b.push_back(2);
    b.insert(b.end(), {'I', 'D'});
    PutLE<std::int32_t>(b, 9);    // record number
    PutLE<std::int32_t>(b, 500);  // record ID
    b.push_back(0);               // status
    b.push_back(1);
    const char nome[11] = "GUSTAVO";
    b.insert(b.end(), nome, nome + 11);
    b.push_back(1);
    PutLE<std::int32_t>(b, 31);
    Load(target, b, kStreamCopy);
    ASSERT_EQ(target.TotalRecordCount(), 1);
    TRecordBytes record = Read(target, 1);
    EXPECT_EQ(GetRecordID(record.data()), 500);
    EXPECT_EQ(GetInteger(target, record, kId), 31);
    EXPECT_EQ(Text(target, record, kNome), "GUSTAVO");
    EXPECT_TRUE(SameMD5Digest(GetRecordHash(record.data()), target.CalcRecordHash(record.data())));
  }
}

TEST_F(TableStreams, Progress) {
  session->SetProgress(4);  // every 25 percent
  TDataCursor& source = Source();
  gProgress.clear();
  source.SetProgressCallback(0, &RecordProgress);
  const Bytes stream = Save(source, kStreamCopy);
  EXPECT_EQ(gProgress, (std::vector<std::uint16_t>{25, 50, 75, 100}));
  Make("Alvo");
  TDataCursor& target = Open("Alvo");
  target.SetProgressCallback(0, &RecordProgress);
  gProgress.clear();
  target.LoadFromStream(nullptr, 0, kStreamCopy, false, false);
  EXPECT_EQ(gProgress, std::vector<std::uint16_t>{100});
  EXPECT_EQ(target.TotalRecordCount(), 0);
  gProgress.clear();
  Load(target, stream, kStreamCopy);
  ASSERT_FALSE(gProgress.empty());
  EXPECT_EQ(gProgress.back(), 100);
  EXPECT_EQ(std::count(gProgress.begin(), gProgress.end(), 100), 1);
  EXPECT_TRUE(std::is_sorted(gProgress.begin(), gProgress.end()));
}

}  // namespace cursor_streams_test
}  // namespace
}  // namespace vortaq::testing
