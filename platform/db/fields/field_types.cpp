// Names and groups of the field types.
#include "db/fields/field_types.h"

namespace vortaq::db {

// Maps a field type to its display name and tells whether it counts as a blob. The enum's number
// indexes kNames, so the table must keep the enum's order.
std::string FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
      "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
      "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
      "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd"};
  const int i = static_cast<int>(type);
  // Guards the lookup: a negative or too large number gives "Unknown".
  if (i < 0 || i >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "Unknown";
  return kNames[i];
}

bool IsBlobType(TFieldType type) {
  // Both ends count, so enumerators placed between ftBlob and ftTypedBinary become blob types too.
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}

}  // namespace vortaq::db
