// TCursorExpServices: a cursor as the expression machinery sees the table
// behind a filter's column — what TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and
// the record count ask of it when a filter is evaluated record by record.
// It only forwards to the cursor that owns it and lives as long as it.
#pragma once

#include <cstdint>
#include <string>

#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_host.h"

namespace vortaq {

class TCursorExpServices final : public TExpCursorServices {
 public:
  explicit TCursorExpServices(TDataCursor& Cursor) : FCursor(Cursor) {}

  bool TextSearch(const TTextSearchRequest& Request) override {
    return FCursor.TextSearch(Request);
  }
  std::int32_t TextOccurs(const TTextSearchRequest& Request) override {
    return FCursor.TextOccurs(Request);
  }
  std::int32_t GetLastAutoIncID() override { return FCursor.LastAutoIncID(); }
  std::int32_t GetRecordCount() override { return FCursor.GetRecordCount(); }
  std::string CursorTableName() const override { return FCursor.TableName(); }

 private:
  TDataCursor& FCursor;
};

}  // namespace vortaq
