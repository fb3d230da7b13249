// ImportTable and ExportTable: the cursor's table to and from delimited
// text files (cursor/transfer/delimited_text.h).
//
// Import: one record per line that holds a value, appended as any insert
// but in batches (TDataCursor::StartAppendBatch): each batch is one write
// under one hold of the table write lock, so a killed import leaves whole
// batches, each with its keys; into an empty table a batch's keys are
// added sorted at its end, in bulk (cursor/indexes/index_bulk.cpp); the
// lock is let go between batches for other sessions;
// the columns map onto the caller's field list (a nil entry skips its
// column), or onto the fields a header line names. Values convert by the
// field's type: dates and times with the caller's formats, floats and BCDs
// with the caller's decimal separator, the rest from their text form; BLOB
// columns are not imported. Errors are the tokenizer's 11309 with the line
// and column; records added before an error stay, and the cursor's view is
// refreshed in every case.
//
// Export: the records the cursor sees, in its order, one line each,
// optionally after a line of field names; blanks and BLOBs as nothing,
// strings in double quotes; 11310 for a value that cannot be written.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/transfer/delimited_text.h"
#include "library/expression/exp_convert.h"
#include "library/values/value_conversion.h"
#include "transfer_progress.h"

namespace vortaq {
namespace {

constexpr std::uint16_t REQUEST_IMPORTTABLE = 560;
constexpr std::uint16_t REQUEST_EXPORTTABLE = 570;

// A value buffer: a stored value, or a text of up to 512 characters with
// room for any conversion's text form.
using TValueBuffer = std::array<std::uint8_t, 1024>;

// About this many bytes of records go into one batch of appends, and
// between 16 and 65536 records. Larger batches write each index page
// fewer times; the write lock is held for one batch (under a second).
constexpr std::int32_t kBatchBytes = 8 << 20;
constexpr std::int32_t kMinBatchRecords = 16;
constexpr std::int32_t kMaxBatchRecords = 65536;
std::int32_t gBatchBytes = kBatchBytes;

bool IsDateTime(std::uint8_t DataType) {
  return DataType == ftDate || DataType == ftTime || DataType == ftTimeStamp;
}

bool IsNumeric(std::uint8_t DataType) {
  return DataType == ftFloat || DataType == ftBCD;
}

}  // namespace

std::uint16_t TDataCursor::LogicalFieldPos(const TFieldDefinition* Definition) {
  if (Definition == nullptr) return 0;
  const TFieldDefinition* field = GetFieldDefinitionByName(Definition->FieldName.View());
  return static_cast<std::uint16_t>(field - FFieldDefinitions.data() + 1);
}

// --- Import ---------------------------------------------------------------------------------

namespace {

// The cursor's side of an import: the field list, the record of the
// current line, the header line.
class TCursorImportSink : public TDelimitedImportSink {
 public:
  TCursorImportSink(TDataCursor& Cursor, std::vector<std::uint16_t> Fields, bool ReadHeaders,
                    std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator)
      : FCursor(Cursor),
        FFields(std::move(Fields)),
        FHeaderPending(ReadHeaders),
        FDateFormat(DateFormat),
        FTimeFormat(TimeFormat),
        FDecSeparator(DecSeparator),
        FRecord(Cursor.RecordSize()),
        FProgress(Cursor),
        FBatchRecords(std::clamp(gBatchBytes / std::max<std::int32_t>(Cursor.RecordSize(), 1),
                                 kMinBatchRecords, kMaxBatchRecords)) {
    Cursor.InitRecord(FRecord.data());
  }

  // Resolves a header name (9985 when the table lacks it).
  std::function<std::uint16_t(std::string_view)> HeaderField;

  void ImportValue(TImportParser& Parser, std::int32_t Column, std::string_view Text) override {
    if (FHeaderPending) {
      FFields.push_back(HeaderField(Text));
      return;
    }
    if (Column < 0 || static_cast<std::size_t>(Column) >= FFields.size()) {
      Parser.InvalidError("Invalid number of fields");
    }
    const std::uint16_t pos = FFields[static_cast<std::size_t>(Column)];
    if (pos == 0) return;
    const TFieldDefinition& field = *FCursor.GetFieldDefinitionByPos(pos);
    if (field.DataType == ftBlob) {
      FCursor.PutField(pos, FRecord.data(), nullptr);
      return;
    }
    TValueBuffer value{};
    std::memcpy(value.data(), Text.data(), Text.size());
    bool converted = true;
    if (IsDateTime(field.DataType)) {
      converted =
          ImportDateTimeValue(value.data(), value.size(), field.DataType, FDateFormat, FTimeFormat);
    } else if (IsNumeric(field.DataType)) {
      converted = ImportNumericValue(value.data(), value.size(), field.DataType, field.DataDecimals,
                                     FDecSeparator);
    } else {
      converted =
          ConvertFieldValue(ftString, static_cast<std::uint16_t>(Text.size()), 0, field.DataType,
                            field.DataSize, field.DataDecimals, value.data());
    }
    if (!converted) Parser.InvalidExpressionError();
    FCursor.PutField(pos, FRecord.data(), value.data());
  }

  void ImportLine(TImportParser& Parser, bool HeldValues) override {
    if (FHeaderPending) {
      FHeaderPending = false;
      if (FFields.empty()) Parser.InvalidError("No fields specified");
    } else if (HeldValues) {
      FCursor.StartAppendBatch();
      FCursor.AppendRecord(FRecord.data(), false, true, false, false, false);
      ++FCount;
      if (++FInBatch >= FBatchRecords) {
        FInBatch = 0;
        FCursor.EndAppendBatch();
      }
    }
    FCursor.InitRecord(FRecord.data());
  }

  void ImportProgress(std::int64_t BytesRead, std::int64_t FileSize) override {
    if (BytesRead < 0 || FileSize <= 0) return;
    FProgress.Report(static_cast<std::uint64_t>(BytesRead), static_cast<std::uint64_t>(FileSize));
  }

  std::int32_t Count() const { return FCount; }
  void Finish() { FProgress.Finish(); }

 private:
  TDataCursor& FCursor;
  std::vector<std::uint16_t> FFields;
  bool FHeaderPending;
  std::string FDateFormat;
  std::string FTimeFormat;
  char FDecSeparator;
  std::vector<std::uint8_t> FRecord;
  TTransferProgress FProgress;
  const std::int32_t FBatchRecords;
  std::int32_t FInBatch = 0;
  std::int32_t FCount = 0;
};

}  // namespace

void TDataCursor::SetImportBatchBytesForTesting(std::int32_t Bytes) {
  gBatchBytes = Bytes > 0 ? Bytes : kBatchBytes;
}

std::int32_t TDataCursor::ImportTable(std::string_view FileToImport, char Delimiter,
                                      std::uint16_t FieldCount,
                                      TFieldDefinitionList FieldDefinitions,
                                      std::string_view DateFormat, std::string_view TimeFormat,
                                      char DecSeparator, bool ReadHeaders, bool SendProgress) {
  if (IsRemote()) {
    try {
      return RemoteTransferRequest(REQUEST_IMPORTTABLE, FileToImport, Delimiter, FieldCount, FieldDefinitions,
                                   DateFormat, TimeFormat, DecSeparator, ReadHeaders, SendProgress);
    } catch (...) {
      // The records added before the failure stay, but a failure's reply
      // carries no cursor state: fetch it, as the local import refreshes.
      try {
        ForceRefresh();
      } catch (...) {
        // The import's own failure is the one to report.
      }
      throw;
    }
  }
  std::int32_t count = 0;
  try {
    TImportParser parser(this);
    parser.SetErrorCode(VORTAQ_IMPORTERROR);
    parser.SetErrorTableName(ProperTableName());
    parser.SetErrorDBName(ProperDataDirectoryName());
    parser.SetErrorContext("import data");
    parser.SetFieldDelimiter(Delimiter);
    std::vector<std::uint16_t> fields;
    const std::size_t listed = std::min<std::size_t>(FieldCount, FieldDefinitions.size());
    for (std::size_t i = 0; i < listed; ++i) fields.push_back(LogicalFieldPos(FieldDefinitions[i]));
    TEngineFile file(&DataSession().Engine());
    file.SetFileName(FileToImport);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    if (fields.empty() && !ReadHeaders) {
      file.CloseFile();
      parser.InvalidError("No fields specified");
    }
    TCursorImportSink sink(*this, std::move(fields), ReadHeaders, DateFormat, TimeFormat,
                           DecSeparator);
    sink.HeaderField = [this](std::string_view Name) {
      return static_cast<std::uint16_t>(GetFieldDefinitionByName(Name) - FFieldDefinitions.data() +
                                        1);
    };
    // Into an empty table the batches hold their keys back and add them
    // sorted, building the indexes page by page (StartAppendBatch).
    FImportKeysWanted = !InTransaction();
    const auto stopDeferring = [this] {
      FImportKeysWanted = false;
      FDeferKeys = false;
      FDeferredKeys.clear();
      FDeferredUniqueKeys.clear();
    };
    try {
      TDelimitedImport(parser, file).Run(sink);
      EndAppendBatch();
    } catch (...) {
      file.CloseFile();
      // The records appended before the failure stay, with their keys.
      try {
        EndAppendBatch();
      } catch (...) {
        // The import's own failure is the one to report.
      }
      stopDeferring();
      throw;
    }
    stopDeferring();
    file.CloseFile();
    count = sink.Count();
    sink.Finish();
  } catch (...) {
    try {
      ForceRefresh();
    } catch (...) {
      // The import's own failure is the one to report.
    }
    throw;
  }
  ForceRefresh();
  return count;
}

// --- Export ---------------------------------------------------------------------------------

std::int32_t TDataCursor::ExportTable(std::string_view ExportToFile, char Delimiter,
                                      std::uint16_t FieldCount,
                                      TFieldDefinitionList FieldDefinitions,
                                      std::string_view DateFormat, std::string_view TimeFormat,
                                      char DecSeparator, bool WriteHeaders, bool SendProgress) {
  if (IsRemote()) {
    return RemoteTransferRequest(REQUEST_EXPORTTABLE, ExportToFile, Delimiter, FieldCount, FieldDefinitions,
                                 DateFormat, TimeFormat, DecSeparator, WriteHeaders, SendProgress);
  }
  const std::size_t listed = std::min<std::size_t>(FieldCount, FieldDefinitions.size());
  if (listed == 0) RaiseTransferError(VORTAQ_EXPORTERROR, "No fields specified for export data");
  std::vector<std::uint16_t> fields;
  for (std::size_t i = 0; i < listed; ++i) fields.push_back(LogicalFieldPos(FieldDefinitions[i]));
  const std::string delimiter(1, Delimiter);
  const std::string lineEnd = "\r\n";

  TEngineFile file(&DataSession().Engine());
  file.SetFileName(ExportToFile);
  file.SetExclusive(true);
  file.CreateFile();
  std::int32_t count = 0;
  try {
    TDelimitedExport out(file);
    if (WriteHeaders) {
      for (std::size_t i = 0; i < listed; ++i) {
        if (FieldDefinitions[i] != nullptr) out.Put(FieldDefinitions[i]->FieldName.View());
        out.Put(i + 1 < listed ? delimiter : lineEnd);
      }
    }
    TTransferProgress progress(*this);
    const auto total = static_cast<std::uint64_t>(std::max(GetRecordCount(), 0));
    std::vector<std::uint8_t> record(FRecordSize);
    SetToBegin();
    while (GetNextRecord(record.data()) == kReadOK) {
      for (std::size_t i = 0; i < listed; ++i) {
        const std::uint16_t pos = fields[i];
        if (pos != 0) {
          const TFieldDefinition& field = *GetFieldDefinitionByPos(pos);
          TValueBuffer value{};
          bool blank = false;
          if (field.DataType != ftBlob) GetField(pos, record.data(), value.data(), blank);
          if (field.DataType != ftBlob && !blank) {
            bool converted = true;
            if (IsDateTime(field.DataType)) {
              converted = ExportDateTimeValue(value.data(), value.size(), field.DataType,
                                              DateFormat, TimeFormat);
            } else if (IsNumeric(field.DataType)) {
              converted =
                  ExportNumericValue(value.data(), value.size(), field.DataType, DecSeparator);
            } else {
              converted =
                  ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, ftString,
                                    kMaxDelimitedValueLength + 1, 0, value.data());
            }
            if (!converted) {
              RaiseTransferError(VORTAQ_EXPORTERROR, "Error exporting data value",
                                 field.FieldName.View());
            }
            value.back() = 0;
            const std::string_view text(reinterpret_cast<const char*>(value.data()));
            if (field.DataType == ftString) {
              out.Put(QuoteDelimitedText(text));
            } else {
              out.Put(text);
            }
          }
        }
        out.Put(i + 1 < listed ? delimiter : lineEnd);
      }
      ++count;
      progress.Report(static_cast<std::uint64_t>(count), total);
    }
    out.Finish();
    progress.Finish();
  } catch (...) {
    file.CloseFile();
    throw;
  }
  file.CloseFile();
  return count;
}

}  // namespace vortaq
