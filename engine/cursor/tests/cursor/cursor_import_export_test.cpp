// Delimited import and export through a cursor: the exported bytes (quotes,
// blanks, BLOBs, header, CRLF), Python's csv module reading them back to
// the same values, export -> import -> export giving the same bytes, files
// longer than a chunk, and the import's errors with their lines and
// columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/engine_file.h"
#include "cursor/transfer/delimited_text.h"
#include "library/expression/exp_convert.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_import_export_test {

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kObs = 9;
constexpr std::uint16_t kFieldCount = 9;

std::string RunCommand(const std::string& Command, int& Status) {
  std::string output;
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    Status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  Status = pclose(pipe);
  return output;
}

// The rows of the test table as texts ("" blank), in field order: Id, Nome,
// Valor, Quando, Hora, Momento, Ativo, Peso, Obs; locale-independent forms,
// but BCDs with the user's decimal separator (Brazil's in the tests).
using TRow = std::vector<std::string>;
const std::vector<TRow> kRows = {
    {"1", "O \"BOM\" CAFE", "12,5", "2023-03-15", "08:30", "2023-03-15 08:30:05", "True", "1.25",
     "nota"},
    {"2", "", "0,05", "", "", "", "False", "", ""},
    {"3", "A;B, C", "", "2000-01-01", "23:59:59", "", "", "-3.5", "x"},
    {"4", "  lead", "1000", "1999-12-31", "00:00", "2000-01-01 00:00", "True", "0", ""},
};

class ImportExport : public CursorFixture {
 protected:
  void Make(const std::string& Name) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 30);
    t.AddField("Valor", ftBCD).Decimals = 2;
    t.AddField("Quando", ftDate);
    t.AddField("Hora", ftTime);
    t.AddField("Momento", ftTimeStamp);
    t.AddField("Ativo", ftBoolean);
    t.AddField("Peso", ftFloat);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kId}, true);
    TDataCursor& maker = Cursor(Name);
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
  }

  TDataCursor& Open(const std::string& Name) {
    TDataCursor& c = Cursor(Name);
    c.OpenCursor();
    return c;
  }

  void Add(TDataCursor& c, const TRow& Row) {
    TRecordBytes record = NewRecord(c);
    for (std::uint16_t pos = 1; pos < kFieldCount; ++pos) {
      const std::string& text = Row[pos - 1u];
      if (text.empty()) continue;
      const TFieldDefinition& field = *c.GetFieldDefinitionByPos(pos);
      std::vector<std::uint8_t> value(1024, 0);
      std::memcpy(value.data(), text.data(), text.size());
      ASSERT_TRUE(ConvertFieldValue(ftString, static_cast<std::uint16_t>(text.size() + 1), 0,
                                    field.DataType, field.DataSize, field.DataDecimals,
                                    value.data()))
          << text;
      c.PutField(pos, record.data(), value.data());
    }
    if (!Row[kObs - 1].empty()) PutBlobText(c, record, kObs, Row[kObs - 1]);
    c.AppendRecord(record.data());
    c.FreeRecordBlobs(record.data(), false);
  }

  // The table's field list, or the fields named (an empty name: nil).
  std::vector<TFieldDefinition*> Fields(TDataCursor& c,
                                        const std::vector<std::string>& Names = {}) {
    std::vector<TFieldDefinition*> list;
    if (Names.empty()) {
      for (std::uint16_t pos = 1; pos <= c.FieldCount(); ++pos)
        list.push_back(c.GetFieldDefinitionByPos(pos));
    }
    for (const std::string& name : Names)
      list.push_back(name.empty() ? nullptr : c.GetFieldDefinitionByName(name));
    return list;
  }

  std::int32_t Export(TDataCursor& c, const std::string& File, bool Headers,
                      std::vector<TFieldDefinition*> List = {}) {
    if (List.empty()) List = Fields(c);
    return c.ExportTable(folder.Engine(File), ';', static_cast<std::uint16_t>(List.size()), List,
                         "dd/mm/yyyy", "hh:nn:ss", ',', Headers, false);
  }

  std::int32_t Import(TDataCursor& c, const std::string& File, bool Headers,
                      std::vector<TFieldDefinition*> List) {
    return c.ImportTable(folder.Engine(File), ';', static_cast<std::uint16_t>(List.size()), List,
                         "dd/mm/yyyy", "hh:nn:ss", ',', Headers, false);
  }

  std::string File(const std::string& Name) { return ReadSystemFile(folder.System(Name)); }

  // Id and Nome of the live records in physical order.
  std::vector<std::string> IdsAndNames(TDataCursor& c) {
    std::vector<std::string> seen;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      TRecordBytes record = Read(c, n);
      if (GetRecordStatus(record.data()) == kRecordFree) continue;
      seen.push_back(std::to_string(GetInteger(c, record, kId)) + ":" + Text(c, record, kNome));
    }
    return seen;
  }

  TDataCursor& Filled(const std::string& Name) {
    Make(Name);
    TDataCursor& c = Open(Name);
    for (const TRow& row : kRows) Add(c, row);
    return c;
  }
};

TEST_F(ImportExport, ExportedBytes) {
  TDataCursor& c = Filled("Clientes");
  EXPECT_EQ(Export(c, "saida.txt", true), 4);
  EXPECT_EQ(File("saida.txt"),
            "Id;Nome;Valor;Quando;Hora;Momento;Ativo;Peso;Obs\r\n"
            "1;\"O \"\"BOM\"\" CAFE\";12,5;15/03/2023;08:30:00;15/03/2023 08:30:05;True;1,25;\r\n"
            "2;;0,05;;;;False;;\r\n"
            "3;\"A;B, C\";;01/01/2000;23:59:59;;;-3,5;\r\n"
            "4;\"  lead\";1000;31/12/1999;00:00:00;01/01/2000 00:00:00;True;0;\r\n");
  // A chosen list in a chosen order, without the header.
  EXPECT_EQ(Export(c, "nomes.txt", false, Fields(c, {"Nome", "Id"})), 4);
  EXPECT_EQ(File("nomes.txt"),
            "\"O \"\"BOM\"\" CAFE\";1\r\n;2\r\n\"A;B, C\";3\r\n\"  lead\";4\r\n");
}

// The export writes what the cursor sees: here the range of Ids 2 to 3.
TEST_F(ImportExport, ExportHonoursTheRange) {
  TDataCursor& c = Filled("Clientes");
  TRecordBytes low = NewRecord(c);
  TRecordBytes high = NewRecord(c);
  PutInteger(c, low, kId, 2);
  PutInteger(c, high, kId, 3);
  c.SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(Export(c, "faixa.txt", false, Fields(c, {"Id", "Nome"})), 2);
  EXPECT_EQ(File("faixa.txt"), "2;\r\n3;\"A;B, C\"\r\n");
}

TEST_F(ImportExport, ExportRefusalsAndEmptyTables) {
  Make("Vazia");
  TDataCursor& c = Open("Vazia");
  const EVORTAQEngineError e = CatchEngineError(
      [&] { c.ExportTable(folder.Engine("x.txt"), ';', 0, {}, "", "", ',', false, false); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_EXPORTERROR);
  EXPECT_EQ(e.Names().Message, "No fields specified for export data");
  EXPECT_EQ(Export(c, "vazia.txt", false), 0);
  EXPECT_EQ(File("vazia.txt"), "");
  EXPECT_EQ(Export(c, "cabecalho.txt", true, Fields(c, {"Id", "Obs"})), 0);
  EXPECT_EQ(File("cabecalho.txt"), "Id;Obs\r\n");
}

// Python's csv module reads the export back to the values the table holds.
TEST_F(ImportExport, PythonCsvReadsTheValuesBack) {
  TDataCursor& c = Filled("Clientes");
  Export(c, "saida.txt", true);
  const char* expected = R"({"delimiter": ";", "decimal": ",", "date": "%d/%m/%Y",
    "time": "%H:%M:%S",
    "header": ["Id", "Nome", "Valor", "Quando", "Hora", "Momento", "Ativo", "Peso", "Obs"],
    "rows": [
      [["int", 1], ["str", "O \"BOM\" CAFE"], ["num", 12.5], ["date", "2023-03-15"],
       ["time", "08:30:00"], ["ts", "2023-03-15 08:30:05"], ["bool", true], ["num", 1.25],
       ["blank"]],
      [["int", 2], ["blank"], ["num", 0.05], ["blank"], ["blank"], ["blank"], ["bool", false],
       ["blank"], ["blank"]],
      [["int", 3], ["str", "A;B, C"], ["blank"], ["date", "2000-01-01"], ["time", "23:59:59"],
       ["blank"], ["blank"], ["num", -3.5], ["blank"]],
      [["int", 4], ["str", "  lead"], ["num", 1000], ["date", "1999-12-31"],
       ["time", "00:00:00"], ["ts", "2000-01-01 00:00:00"], ["bool", true], ["num", 0],
       ["blank"]]]})";
  WriteSystemFile(folder.System("expected.json"), expected);
  int status = 0;
  const std::string output =
      RunCommand("python3 " TEST_DATA_DIR "/check_export_csv.py " + folder.System("saida.txt") +
                     " " + folder.System("expected.json"),
                 status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "ok 4 rows\n");
}

// Export, import into an empty table, export again: the same bytes, with
// and without a header line (the BLOB column comes back blank, as it was
// written).
TEST_F(ImportExport, ExportImportExportIsIdentical) {
  TDataCursor& c = Filled("Clientes");
  for (const bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    const std::string name = headers ? "ComCabecalho" : "SemCabecalho";
    Export(c, name + "1.txt", headers);
    Make(name);
    TDataCursor& target = Open(name);
    EXPECT_EQ(Import(target, name + "1.txt", headers,
                     headers ? std::vector<TFieldDefinition*>{} : Fields(target)),
              4);
    Export(target, name + "2.txt", headers);
    EXPECT_EQ(File(name + "2.txt"), File(name + "1.txt"));
  }
}

// A file of three chunks whose lines fall across both boundaries imports
// every line whole; exported again it gives the same bytes.
TEST_F(ImportExport, LongFileAcrossChunks) {
  std::string text;
  std::vector<std::string> expected;
  for (int id = 1; text.size() < 2 * kImportChunkSize + 1000; ++id) {
    const std::string nome = "NOME " + std::to_string(id * 7919 % 100000) + " \"Q\"";
    std::string quoted = nome;
    for (std::size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2)
      quoted.insert(at, 1, '"');
    text += std::to_string(id) + ";\"" + quoted + "\"\r\n";
    expected.push_back(std::to_string(id) + ":" + nome);
  }
  WriteSystemFile(folder.System("longo.txt"), text);
  Make("Longa");
  TDataCursor& c = Open("Longa");
  session->SetProgress(4);
  std::vector<std::uint16_t> progress;
  c.SetProgressCallback(reinterpret_cast<TClientData>(&progress),
                        [](TClientData Data, std::uint16_t Percent) {
                          reinterpret_cast<std::vector<std::uint16_t>*>(Data)->push_back(Percent);
                          return true;
                        });
  EXPECT_EQ(Import(c, "longo.txt", false, Fields(c, {"Id", "Nome"})),
            static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(IdsAndNames(c), expected);
  // A report for each chunk read (each a step past the last), 100 once.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress[1], progress[0] + 25);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_LT(progress[1], 100);
  Export(c, "longo2.txt", false, Fields(c, {"Id", "Nome"}));
  EXPECT_EQ(File("longo2.txt"), text);
}

TEST_F(ImportExport, ImportCases) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> fields;  // "" a nil entry
    bool headers;
    std::vector<std::string> records;
    std::uint16_t code;  // 0: no error
    std::string message;
    std::int32_t line;
    std::int32_t column;
  };
  const Case cases[] = {
      {"last line without a line end",
       "1;\"ANA\"\r\n2;BIA",
       {"Id", "Nome"},
       false,
       {"1:ANA", "2:BIA"},
       0,
       "",
       0,
       0},
      {"lines without values add nothing",
       "\r\n;\r\n3;C\r\n",
       {"Id", "Nome"},
       false,
       {"3:C"},
       0,
       "",
       0,
       0},
      {"a header names the columns", "Nome;ID\r\nANA;1\r\n", {}, true, {"1:ANA"}, 0, "", 0, 0},
      {"a nil entry skips its column",
       "1;nada;ANA\r\n",
       {"Id", "", "Nome"},
       false,
       {"1:ANA"},
       0,
       "",
       0,
       0},
      {"a BLOB column is not imported", "1;texto\r\n", {"Id", "Obs"}, false, {"1:"}, 0, "", 0, 0},
      {"dates, times and numbers with the formats",
       "7;31/12/1999;23:59:58;1,5\r\n",
       {"Id", "Quando", "Hora", "Valor"},
       false,
       {"7:"},
       0,
       "",
       0,
       0},
      {"a header naming no field", "Nome;Xyz\r\n", {}, true, {}, VORTAQ_OUTOFRANGE, "", 0, 0},
      {"more values than fields",
       "1;A\r\n2;B;C\r\n",
       {"Id", "Nome"},
       false,
       {"1:A"},
       VORTAQ_IMPORTERROR,
       "Invalid number of fields in import data",
       2,
       5},
      {"no fields",
       "1;A\r\n",
       {},
       false,
       {},
       VORTAQ_IMPORTERROR,
       "No fields specified in import data",
       0,
       0},
      {"an empty header line",
       "\r\n1;A\r\n",
       {},
       true,
       {},
       VORTAQ_IMPORTERROR,
       "No fields specified in import data",
       1,
       2},
      {"a value that does not convert",
       "1;A\r\nx;B\r\n",
       {"Id", "Nome"},
       false,
       {"1:A"},
       VORTAQ_IMPORTERROR,
       "Invalid expression x found  in import data",
       2,
       1},
      {"a date that does not parse",
       "1;2023-01-01\r\n",
       {"Id", "Quando"},
       false,
       {},
       VORTAQ_IMPORTERROR,
       "Invalid expression 2023-01-01 found  in import data",
       1,
       3},
      {"a duplicate key keeps the records before",
       "1;A\r\n1;B\r\n",
       {"Id", "Nome"},
       false,
       {"1:A"},
       VORTAQ_KEYVIOL,
       "",
       0,
       0},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = "Caso" + std::to_string(++n);
    Make(name);
    TDataCursor& c = Open(name);
    WriteSystemFile(folder.System(name + ".txt"), k.text);
    std::vector<TFieldDefinition*> list;
    for (const std::string& f : k.fields)
      list.push_back(f.empty() ? nullptr : c.GetFieldDefinitionByName(f));
    if (k.code == 0) {
      EXPECT_EQ(Import(c, name + ".txt", k.headers, list),
                static_cast<std::int32_t>(k.records.size()));
    } else {
      const EVORTAQEngineError e =
          CatchEngineError([&] { Import(c, name + ".txt", k.headers, list); });
      EXPECT_EQ(e.ErrorCode(), k.code) << e.what();
      if (!k.message.empty()) {
        EXPECT_EQ(e.Names().Message, k.message);
        EXPECT_EQ(e.TableName(), name);
        if (k.line != 0) {
          EXPECT_EQ(e.Line(), k.line);
          EXPECT_EQ(e.Column(), k.column);
        }
      }
    }
    EXPECT_EQ(IdsAndNames(c), k.records);
  }
}

// An import writes in batches (here of 16 records). A file of many
// batches that fails in the middle of one (a repeated Id at line 71)
// keeps every record before the failure, with their keys, and the table
// verifies; the import's error is the key violation.
TEST_F(ImportExport, BatchedImportKeepsEveryRecordBeforeAFailure) {
  Make("Lotes");
  TDataCursor& c = Open("Lotes");
  struct TBatchReset {
    ~TBatchReset() { TDataCursor::SetImportBatchBytesForTesting(0); }
  } reset;
  TDataCursor::SetImportBatchBytesForTesting(16 * c.RecordSize());
  std::string text;
  std::vector<std::string> kept;
  std::vector<std::pair<int, std::string>> byId;
  for (int line = 1; line <= 100; ++line) {
    // Ids 1 to 100 scrambled, line 71 repeating line 3's.
    const int id = line == 71 ? 3 * 37 % 101 : line * 37 % 101;
    const std::string nome = "N" + std::to_string(line % 7) + "-" + std::to_string(line);
    text += std::to_string(id) + ";" + nome + ";" + std::to_string(line % 13) + ",5\r\n";
    if (line < 71) {
      kept.push_back(std::to_string(id) + ":" + nome);
      byId.emplace_back(id, nome);
    }
  }
  WriteSystemFile(folder.System("lotes.txt"), text);
  const EVORTAQEngineError e = CatchEngineError(
      [&] { Import(c, "lotes.txt", false, Fields(c, {"Id", "Nome", "Valor"})); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYVIOL);
  EXPECT_EQ(IdsAndNames(c), kept);
  // In Id order through the primary index.
  std::sort(byId.begin(), byId.end());
  std::string ordered;
  for (const auto& [id, nome] : byId) ordered += std::to_string(id) + ";\"" + nome + "\"\r\n";
  Export(c, "ordem.txt", false, Fields(c, {"Id", "Nome"}));
  EXPECT_EQ(File("ordem.txt"), ordered);
  // The table can be written to again, by this and by another cursor.
  Add(c, {"500", "DEPOIS", "", "", "", "", "", "", ""});
  c.CloseCursor(false);
  TDataCursor& v = Cursor("Lotes");
  v.SetExclusive(true);
  EXPECT_TRUE(v.RepairTable(true, false, false, false, false, false));
  v.CloseCursor(false);
  EXPECT_EQ(Open("Lotes").TotalRecordCount(), 71);
}

// Files are the file layer's: a missing one is 11010, one that another
// holds open is refused (11013) to the exclusive open of both operations.
TEST_F(ImportExport, FilesOpenExclusively) {
  TDataCursor& c = Filled("Clientes");
  const std::vector<TFieldDefinition*> list = Fields(c, {"Id", "Nome"});
  EXPECT_EQ(CatchEngineError([&] { Import(c, "nada.txt", false, list); }).ErrorCode(),
            VORTAQ_OSENOENT);
  WriteSystemFile(folder.System("aberto.txt"), "99;X\r\n");
  TEngineFile holder;
  holder.SetFileName(folder.Engine("aberto.txt"));
  holder.SetReadOnly(true);
  holder.OpenFile();
  EXPECT_EQ(CatchEngineError([&] { Import(c, "aberto.txt", false, list); }).ErrorCode(),
            VORTAQ_OSEACCES);
  EXPECT_EQ(CatchEngineError([&] { Export(c, "aberto.txt", false, list); }).ErrorCode(),
            VORTAQ_OSEACCES);
  holder.CloseFile();
  EXPECT_EQ(Import(c, "aberto.txt", false, list), 1);
  EXPECT_EQ(c.TotalRecordCount(), 5);
}

TEST_F(ImportExport, ImportedDatesAndNumbers) {
  Make("Valores");
  TDataCursor& c = Open("Valores");
  WriteSystemFile(folder.System("v.txt"), "7;31/12/1999;23:59:58;1,5;-0,25\r\n");
  ASSERT_EQ(Import(c, "v.txt", false, Fields(c, {"Id", "Quando", "Hora", "Valor", "Peso"})), 1);
  TRecordBytes record = Read(c, 1);
  struct Want {
    std::uint16_t pos;
    const char* text;
  };
  for (const Want& w :
       {Want{4, "1999-12-31"}, Want{5, "23:59:58"}, Want{3, "1,5"}, Want{8, "-0.25"}}) {
    const TFieldDefinition& field = *c.GetFieldDefinitionByPos(w.pos);
    std::vector<std::uint8_t> value(1024, 0);
    bool blank = true;
    c.GetField(w.pos, record.data(), value.data(), blank);
    ASSERT_FALSE(blank) << w.text;
    ASSERT_TRUE(ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, ftString, 513,
                                  0, value.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data())), w.text);
  }
}

// An import into an empty table adds each batch's keys sorted, in bulk
// where they come after an index's last key (all of the first batch's,
// and of later ones along an ascending key). Every index then holds the
// same keys in the same order, with the same counts (positions by
// sequence number), as appends one by one give, and both tables verify:
// unique, non-unique and compressed, descending, case-insensitive and
// compound indexes, with and without a locale (under one, a unique index
// on a string is not deferred), in one batch and in many.
TEST_F(ImportExport, BulkBuiltIndexesEqualThoseBuiltKeyByKey) {
  struct TBatchReset {
    ~TBatchReset() { TDataCursor::SetImportBatchBytesForTesting(0); }
  } reset;
  const std::vector<std::string> names = {"ana", "Ana", "BETO", "beto", "Caio", "dora", "Édson"};
  const std::vector<std::string> order = {"", "PorNome", "PorValor", "PorNomeCI", "PorNomeValor",
                                          "UnicoNomeId"};
  constexpr int kLines = 3000;
  std::string text;
  for (int line = 1; line <= kLines; ++line) {
    // Id ascending, so that later batches append at the primary index's
    // right edge; the others scrambled, with repeats.
    const std::string nome = names[line * 5 % 7] + std::to_string(line * 37 % 101);
    text += std::to_string(line) + ";" + nome + ";" + std::to_string(line * 7919 % 500) + "\r\n";
  }
  WriteSystemFile(folder.System("muitos.txt"), text);
  int made = 0;
  for (const TLocaleID locale : {TLocaleID(0), TLocaleID(1046)}) {
    for (const int batch : {0, 16}) {
      SCOPED_TRACE(std::to_string(locale) + "/" + std::to_string(batch));
      const auto make = [&](const std::string& Name) {
        TTableDefinition t;
        t.AddField("Id", ftInteger);
        t.AddField("Nome", ftString, 20);
        t.AddField("Valor", ftInteger);
        t.SetIndex(0, "", {1}, true);
        t.SetIndex(1, "PorNome", {2}).KeyCompressionType = 3;
        TIndexDefinition& valor = t.SetIndex(2, "PorValor", {3});
        valor.KeyDescending = 1;
        valor.KeyDescendingFields.Descending[0] = 1;
        TIndexDefinition& ci = t.SetIndex(3, "PorNomeCI", {2});
        ci.KeyCaseInsensitive = 1;
        ci.KeyCompressionType = 1;
        t.SetIndex(4, "PorNomeValor", {2, 3}).KeyDescendingFields.Descending[1] = 1;
        t.SetIndex(5, "UnicoNomeId", {2, 1}, true);
        TCreateTableParams params;
        params.LocaleID = locale;
        params.IndexPageSize = 1024;
        TDataCursor& maker = Cursor(Name);
        maker.SetExclusive(true);
        maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 5, t.IndexList(), false);
        return &Open(Name);
      };
      const std::string tag = std::to_string(made++);
      TDataCursor& bulk = *make("Bulk" + tag);
      TDataCursor& keyed = *make("Chave" + tag);
      TDataCursor::SetImportBatchBytesForTesting(batch * bulk.RecordSize());
      EXPECT_EQ(Import(bulk, "muitos.txt", false, Fields(bulk, {"Id", "Nome", "Valor"})), kLines);
      for (int line = 1; line <= kLines; ++line) {
        TRecordBytes record = NewRecord(keyed);
        const std::int32_t id = line;
        const std::int32_t valor = line * 7919 % 500;
        std::array<char, 21> nome{};
        const std::string n = names[line * 5 % 7] + std::to_string(line * 37 % 101);
        std::memcpy(nome.data(), n.data(), n.size());
        keyed.PutField(1, record.data(), &id);
        keyed.PutField(2, record.data(), nome.data());
        keyed.PutField(3, record.data(), &valor);
        keyed.AppendRecord(record.data());
      }
      for (const std::string& index : order) {
        SCOPED_TRACE(index);
        bulk.SetIndexName(index);
        keyed.SetIndexName(index);
        Export(bulk, "b.txt", false, Fields(bulk, {"Id", "Nome", "Valor"}));
        Export(keyed, "k.txt", false, Fields(keyed, {"Id", "Nome", "Valor"}));
        ASSERT_EQ(File("b.txt"), File("k.txt"));
        for (const std::int32_t n : {1, 2, 17, 555, 1500, 2999, kLines}) {
          bulk.SetToSequenceNumber(n);
          keyed.SetToSequenceNumber(n);
          const auto id = [&](TDataCursor& c) {
            return GetInteger(c, Read(c, c.CurrentPage()->GetRecordNumber(c.CurKeyCounter())), 1);
          };
          EXPECT_EQ(id(bulk), id(keyed)) << n;
        }
      }
      // Filled pages: fewer of them than splits leave.
      if (batch == 0) {
        EXPECT_LT(bulk.PhysicalPagesUsed(), keyed.PhysicalPagesUsed());
      }
      for (TDataCursor* c : {&bulk, &keyed}) {
        const std::string name = c->TableName();
        c->CloseCursor(false);
        TDataCursor& v = Cursor(name);
        v.SetExclusive(true);
        EXPECT_TRUE(v.RepairTable(true, false, false, false, false, false)) << name;
        v.CloseCursor(false);
      }
    }
  }
}

// A key repeated inside one batch of an import into an empty table fails
// the import at its line, as against the index: the lines before stay,
// with their keys, and the table verifies.
TEST_F(ImportExport, RepeatedKeyInsideABatchOfABulkImport) {
  Make("Repete");
  TDataCursor& c = Open("Repete");
  std::string text;
  std::vector<std::string> kept;
  for (int line = 1; line <= 10; ++line) {
    const int id = line == 6 ? 6 : line * 3;
    text += std::to_string(id) + ";L" + std::to_string(line) + "\r\n";
    if (line < 6) kept.push_back(std::to_string(id) + ":L" + std::to_string(line));
  }
  WriteSystemFile(folder.System("repete.txt"), text);
  const EVORTAQEngineError e =
      CatchEngineError([&] { Import(c, "repete.txt", false, Fields(c, {"Id", "Nome"})); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYVIOL);
  EXPECT_EQ(IdsAndNames(c), kept);
  Export(c, "ordem.txt", false, Fields(c, {"Id"}));
  EXPECT_EQ(File("ordem.txt"), "3\r\n6\r\n9\r\n12\r\n15\r\n");
  c.CloseCursor(false);
  TDataCursor& v = Cursor("Repete");
  v.SetExclusive(true);
  EXPECT_TRUE(v.RepairTable(true, false, false, false, false, false));
}

}  // namespace cursor_import_export_test
}  // namespace
}  // namespace vortaq::testing
