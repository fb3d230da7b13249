// Delimited import and export and table streams of a dataset, run on the
// cursor the caller gives (contract in vortaq_dataset.h).
#include <cstdint>
#include <string>
#include <vector>

#include "components/datasets/vortaq_dataset.h"
#include "components/errors/engine_errors.h"
#include "db/classes/streams.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

// Moves table data between a dataset's cursor and delimited files or streams. The public calls
// hand a lambda to WithTransferCursor, which requires an active dataset and runs it on the current
// FHandle; the Do methods then work on whatever cursor they are given. Progress goes out through a
// TCursorEvents whose scope ends before the dataset is repositioned. On success and failure alike
// an active dataset is brought back in step with the cursor, and the two transfers that change the
// table, import and load, also resync its record buffers.
constexpr int kMaxTransferFields = 1023;

// Converts first and cuts afterwards, so the limit of 255 counts characters of the engine's text.
// A value of 300 characters keeps its first 255; a shorter or empty one passes whole.
std::string EngineText255(const std::string& Value) {
  return db::ToEngineText(Value).substr(0, 255);
}

// Every field of the cursor, in order.
std::vector<pFieldDefinition> AllFields(TDataCursor& Cursor) {
  std::vector<pFieldDefinition> fields;
  fields.reserve(Cursor.FieldCount());
  // Field numbers start at 1 while the vector starts at 0: a cursor of 3 fields puts fields 1, 2
  // and 3 at positions 0, 1 and 2.
  for (std::uint16_t n = 1; n <= Cursor.FieldCount(); ++n)
    fields.push_back(Cursor.GetFieldDefinition(n));
  return fields;
}

// A list of 1023 names passes and one of 1024 raises. It runs before any name is looked up, and it
// keeps the list's size within the 16-bit count the cursor takes.
void CheckFieldListSize(const db::TStrings& Names) {
  if (Names.Count() > kMaxTransferFields) RaiseEngineError(VORTAQ_FLDLIMIT);
}

}  // namespace

std::int32_t TVORTAQDataSet::WithTransferCursor(const TTransferWork& Work) {
  // Has to come first, because FHandle is dereferenced next without a null test.
  CheckActive();
  return Work(*FHandle);
}

std::int32_t TVORTAQDataSet::ImportTable(const std::string& FileToImport, char Delimiter,
                                         bool ReadHeaders, const db::TStrings* FieldsToImport,
                                         const std::string& DateFormat,
                                         const std::string& TimeFormat, char DecSeparator) {
  return WithTransferCursor([&](TDataCursor& c) {
    return DoImportTable(c, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat,
                         TimeFormat, DecSeparator);
  });
}

std::int32_t TVORTAQDataSet::ExportTable(const std::string& ExportToFile, char Delimiter,
                                         bool WriteHeaders, const db::TStrings* FieldsToExport,
                                         const std::string& DateFormat,
                                         const std::string& TimeFormat, char DecSeparator) {
  return WithTransferCursor([&](TDataCursor& c) {
    return DoExportTable(c, ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat,
                         TimeFormat, DecSeparator);
  });
}

void TVORTAQDataSet::LoadFromStream(db::TStream& SourceStream) {
  WithTransferCursor([&](TDataCursor& c) {
    DoLoadFromStream(c, SourceStream);
    // A load has no row count to report; the 0 merely satisfies the result type of the work
    // function, and LoadFromStream drops it.
    return 0;
  });
}

void TVORTAQDataSet::SaveToStream(db::TStream& DestStream) {
  WithTransferCursor([&](TDataCursor& c) {
    DoSaveToStream(c, DestStream);
    return 0;
  });
}

std::int32_t TVORTAQDataSet::DoImportTable(TDataCursor& Cursor, const std::string& FileName,
                                           char Delimiter, bool ReadHeaders,
                                           const db::TStrings* FieldsToImport,
                                           const std::string& DateFormat,
                                           const std::string& TimeFormat, char DecSeparator) {
  // Runs outside the try block, so a failure here leaves before the cursor was touched and needs
  // no resync.
  if (Active()) CheckBrowseMode();
  std::int32_t added = 0;
  try {
    std::vector<pFieldDefinition> fields;
    // With ReadHeaders set, FieldsToImport is not looked at: the cursor gets an empty vector, a
    // count of 0 and the ReadHeaders flag.
    if (!ReadHeaders) {
      if (FieldsToImport == nullptr || FieldsToImport->Count() == 0) {
        fields = AllFields(Cursor);
      } else {
        CheckFieldListSize(*FieldsToImport);
        // A name the table lacks keeps its position empty: that column is
        // skipped.
        for (int i = 0; i < FieldsToImport->Count(); ++i) {
          // The names ID, Foo, Name on a table without Foo give three entries with a null in the
          // middle, so Name still lines up with the third column of the file.
          const std::string name = db::ToEngineText((*FieldsToImport)[i]);
          fields.push_back(Cursor.FieldExists(name) ? Cursor.GetFieldDefinitionByName(name)
                                                    : nullptr);
        }
      }
    }
    TCursorEvents events(Cursor, this);
    events.Progress(OnImportProgress);
    added = Cursor.ImportTable(EngineText255(FileName), Delimiter,
                               static_cast<std::uint16_t>(fields.size()), fields,
                               EngineText255(DateFormat), EngineText255(TimeFormat), DecSeparator,
                               ReadHeaders, events.SendProgress());
  } catch (...) {
    // Rows may have been added before the failure, so the buffers are read anew here too.
    // CursorPosChanged goes first: it tells the dataset that the cursor has moved, and
    // UpdateCursorPos then puts it back on the active record.
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
      Resync({});
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  }
  return added;
}

std::int32_t TVORTAQDataSet::DoExportTable(TDataCursor& Cursor, const std::string& FileName,
                                           char Delimiter, bool WriteHeaders,
                                           const db::TStrings* FieldsToExport,
                                           const std::string& DateFormat,
                                           const std::string& TimeFormat, char DecSeparator) {
  std::int32_t written = 0;
  try {
    std::vector<pFieldDefinition> fields;
    if (FieldsToExport == nullptr || FieldsToExport->Count() == 0) {
      // A null or empty list means the whole table, as it does for an import without headers.
      fields = AllFields(Cursor);
    } else {
      CheckFieldListSize(*FieldsToExport);
      // 9985 for a name the table lacks.
      for (int i = 0; i < FieldsToExport->Count(); ++i)
        fields.push_back(Cursor.GetFieldDefinitionByName(db::ToEngineText((*FieldsToExport)[i])));
    }
    TCursorEvents events(Cursor, this);
    events.Progress(OnExportProgress);
    written = Cursor.ExportTable(EngineText255(FileName), Delimiter,
                                 static_cast<std::uint16_t>(fields.size()), fields,
                                 EngineText255(DateFormat), EngineText255(TimeFormat), DecSeparator,
                                 WriteHeaders, events.SendProgress());
  } catch (...) {
    // An export leaves the rows as they were, so restoring the cursor position is enough and the
    // buffers need no resync.
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
  return written;
}

void TVORTAQDataSet::DoLoadFromStream(TDataCursor& Cursor, db::TStream& Source) {
  if (Active()) CheckBrowseMode();
  try {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(Source.Size()));
    // Size() measures the whole stream, so reading has to start at its beginning, wherever the
    // caller left the position.
    Source.SetPosition(0);
    // An empty stream skips the read, but the cursor still gets the call, with a size of 0.
    if (!block.empty()) Source.ReadBuffer(block.data(), static_cast<std::int64_t>(block.size()));
    TCursorEvents events(Cursor, this);
    events.Progress(OnLoadFromStreamProgress);
    Cursor.LoadFromStream(block.data(), static_cast<std::int32_t>(block.size()), 0,
                          events.SendProgress(), false);
  } catch (...) {
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
      Resync({});
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  }
}

void TVORTAQDataSet::DoSaveToStream(TDataCursor& Cursor, db::TStream& Dest) {
  if (Active()) CheckBrowseMode();
  try {
    std::vector<std::uint8_t> block;
    {
      // The inner scope ends the event wiring before the destination stream is touched.
      TCursorEvents events(Cursor, this);
      events.Progress(OnSaveToStreamProgress);
      Cursor.SaveToStream(block, 0, events.SendProgress());
    }
    // The destination is emptied only once the cursor has delivered the full block, so a failure
    // inside the cursor leaves its old content alone. Without the reset, 500 new bytes over 800
    // old ones would keep a stale tail of 300.
    Dest.SetSize(0);
    Dest.SetPosition(0);
    if (!block.empty()) Dest.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  } catch (...) {
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
}

}  // namespace vortaq::components
