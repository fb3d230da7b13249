// The properties the transfer fuzzers check, one input at a time (see
// transfer_fuzz.h). The table lives in the in-memory database; only the
// import's text file goes to a scratch folder on disk.
#include "transfer_fuzz.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/transfer/table_stream.h"

namespace vortaq {
namespace {

constexpr const char* kTableName = "Alvo";

// The engine, a session on the in-memory database and the open table, made
// once per process.
class TFuzzTable {
 public:
  TFuzzTable() {
    TDataEngine* engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    FSession = engine->StartDataSession();
    FDirectory = FSession->OpenDataDirectory("Memory", "", false, false, false);
    char folder[] = "/tmp/vortaq_transfer_fuzz_XXXXXX";
    if (mkdtemp(folder) != nullptr) FFolder = folder;
    Create();
  }

  ~TFuzzTable() {
    FCursor.reset();
    if (!FFolder.empty()) {
      std::remove(FilePath().c_str());
      rmdir(FFolder.c_str());
    }
    GetDataEngine()->CloseDataSession(FSession);
  }

  TDataCursor& Cursor() { return *FCursor; }
  std::string FilePath() const { return FFolder + "/import.txt"; }

  // Empty, then records 1 to 3.
  void Reset() {
    FCursor->EmptyTable();
    for (std::int32_t id = 1; id <= 3; ++id) {
      std::vector<std::uint8_t> record(FCursor->RecordSize());
      FCursor->InitRecord(record.data());
      FCursor->PutField(1, record.data(), &id);
      const std::string nome = "NOME " + std::to_string(id);
      FCursor->PutField(2, record.data(), nome.c_str());
      FCursor->AppendRecord(record.data());
    }
  }

  // Whether the record count is the number of slots in use.
  bool CountHolds() {
    std::int32_t live = 0;
    for (std::int32_t n = 1; n <= FCursor->PhysicalRecordsUsed(); ++n) {
      TRecord* record = nullptr;
      while (!FCursor->GetRecord(n, false, false, kDirectionNone, record)) {
      }
      if (record->Status() != kRecordFree) ++live;
      FCursor->PutRecord(record);
    }
    return live == FCursor->TotalRecordCount();
  }

 private:
  void Create() {
    struct F {
      const char* name;
      std::uint8_t type;
      std::uint16_t length;
      std::uint8_t subType;
      std::uint8_t decimals;
    };
    const F fields[] = {{"Id", ftInteger, 0, 0, 0},    {"Nome", ftString, 20, 0, 0},
                        {"Valor", ftBCD, 0, 0, 2},     {"Quando", ftDate, 0, 0, 0},
                        {"Hora", ftTime, 0, 0, 0},     {"Momento", ftTimeStamp, 0, 0, 0},
                        {"Ativo", ftBoolean, 0, 0, 0}, {"Peso", ftFloat, 0, 0, 0},
                        {"Obs", ftBlob, 0, fstMemo, 0}};
    std::vector<TFieldDefinition> definitions(std::size(fields));
    std::vector<TFieldDefinition*> fieldList;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      TFieldDefinition& d = definitions[i];
      d = {};
      d.FieldNum = static_cast<std::uint16_t>(i + 1);
      d.FieldName.Assign(fields[i].name);
      d.DataType = fields[i].type;
      d.Length = fields[i].length;
      d.SubType = fields[i].subType;
      d.Decimals = fields[i].decimals;
      fieldList.push_back(&d);
    }
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    indexes[0].KeyUnique = 1;
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyFields.Fields[0] = 1;
    indexes[1].IndexName.Assign("PorNome");
    indexes[1].KeyFieldCount = 1;
    indexes[1].KeyFields.Fields[0] = 2;
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->SetTableName(kTableName);
    FCursor->SetExclusive(true);
    FCursor->CreateTable({}, true, static_cast<std::uint16_t>(fieldList.size()), fieldList, 1,
                         indexList, true);
  }

  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::string FFolder;
};

TFuzzTable& Table() {
  static TFuzzTable table;
  return table;
}

bool Allowed(std::uint16_t Code, std::initializer_list<std::uint16_t> Codes) {
  for (std::uint16_t c : Codes) {
    if (c == Code) return true;
  }
  return Code >= VORTAQ_MINVALERR && Code <= VORTAQ_REQDERR;
}

// The header of the table's own fields, as its SaveToStream writes it.
std::vector<std::uint8_t> TableHeader(TDataCursor& Cursor) {
  std::vector<std::uint8_t> stream;
  TStreamWriter writer(stream);
  std::vector<TStreamField> fields;
  for (std::uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
    const TFieldDefinition& f = *Cursor.GetFieldDefinitionByPos(pos);
    fields.push_back({f.DataType, f.DataSize, f.DataDecimals, f.FieldName.Str()});
  }
  writer.WriteHeader(GetDataEngine()->SignatureDigest(), fields);
  writer.Finish();
  return stream;
}

}  // namespace

std::string FuzzLoadStream(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return {};
  TFuzzTable& table = Table();
  TDataCursor& cursor = table.Cursor();
  table.Reset();
  const std::uint8_t mode = Data[0] % 3;
  std::vector<std::uint8_t> stream;
  switch ((Data[0] >> 2) & 3) {
    case 0:
      break;
    case 1: {
      const TMD5Digest& digest = GetDataEngine()->SignatureDigest();
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&digest);
      stream.assign(bytes, bytes + sizeof digest);
      break;
    }
    default:
      stream = TableHeader(cursor);
      break;
  }
  stream.insert(stream.end(), Data + 1, Data + Size);
  try {
    cursor.LoadFromStream(stream.data(), static_cast<std::int32_t>(stream.size()), mode, false,
                          false);
  } catch (const EVORTAQEngineError& e) {
    if (!Allowed(e.ErrorCode(), {VORTAQ_LOADSTREAMERROR, VORTAQ_OUTOFRANGE, VORTAQ_KEYVIOL,
                                 VORTAQ_KEYORRECDELETED, VORTAQ_NOCURRREC})) {
      return std::string("unexpected error: ") + e.what();
    }
    if (e.ErrorCode() == VORTAQ_LOADSTREAMERROR && e.Names().Message.empty()) {
      return "a stream error without its text";
    }
  }
  if (!table.CountHolds()) return "the record count differs from the slots in use";
  return {};
}

std::string FuzzImportText(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return {};
  TFuzzTable& table = Table();
  TDataCursor& cursor = table.Cursor();
  table.Reset();
  static const char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[Data[0] & 3];
  const bool headers = (Data[0] & 4) != 0;
  const bool skip = (Data[0] & 8) != 0;
  {
    FILE* file = std::fopen(table.FilePath().c_str(), "wb");
    if (file == nullptr) return "the import file cannot be written";
    if (Size > 1) std::fwrite(Data + 1, 1, Size - 1, file);
    std::fclose(file);
  }
  std::vector<TFieldDefinition*> fields;
  if (!headers) {
    for (std::uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
      fields.push_back(skip && pos == 2 ? nullptr : cursor.GetFieldDefinitionByPos(pos));
    }
  }
  std::size_t lines = 1;
  for (std::size_t i = 1; i < Size; ++i) lines += Data[i] == '\n' ? 1 : 0;
  const std::int32_t before = cursor.TotalRecordCount();
  try {
    const std::int32_t added =
        cursor.ImportTable(table.FilePath(), delimiter, static_cast<std::uint16_t>(fields.size()),
                           fields, "dd/mm/yyyy", "hh:nn:ss", ',', headers, false);
    if (added < 0 || static_cast<std::size_t>(added) > lines) {
      return "more records added than lines";
    }
    if (cursor.TotalRecordCount() != before + added) return "the count added is not the count";
  } catch (const EVORTAQEngineError& e) {
    if (!Allowed(e.ErrorCode(), {VORTAQ_IMPORTERROR, VORTAQ_OUTOFRANGE, VORTAQ_KEYVIOL})) {
      return std::string("unexpected error: ") + e.what();
    }
  }
  if (!table.CountHolds()) return "the record count differs from the slots in use";
  return {};
}

std::int32_t FuzzTableRecordCount() {
  return Table().Cursor().TotalRecordCount();
}

}  // namespace vortaq
