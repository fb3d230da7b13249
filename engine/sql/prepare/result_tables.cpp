// Result and target tables: the directory and cursor of a statement's
// result (a temporary table in the session's private folder, an INTO table
// or a table statement's target), the layout of a canned result table with
// its hidden columns and temporary indexes, and the ORDER BY, GROUP BY and
// DISTINCT checks made before it is built.
//
// Temporary result tables are named from the process, the thread and a
// counter of the process, and created only where no table of that name
// exists, so that processes sharing a private folder never take each
// other's tables. A local one is staged in memory while small: its files
// reach the private folder only when it grows past the staging bound.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_verifier.h"
#include "library/os/process.h"
#include "library/text/path_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/kept_result_tables.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// CheckDistinctColumns holds a DISTINCT select list to this bound too.
constexpr std::size_t kMaxOrderByColumns = 1024;
// CreateResultTable appends the record ID after the ordering columns, so 127 of them fill the 128
// fields an index key may have. ORDER BY items past the 127th are accepted up to the bound above
// but take no part in the key.
constexpr std::size_t kMaxOrderByKeyFields = 127;
constexpr std::size_t kMaxGroupByColumns = 127;
// This number and the next stand in a key where a field number would, for the record's ID and its
// hash. Neither names a column of the result.
constexpr std::uint16_t kRecordIDField = 65535;
constexpr std::uint16_t kRecordHashField = 65534;

std::atomic<std::uint32_t> gTempTableCounter{0};

// The length counts bytes. A text already within it comes back whole, and an empty one stays
// empty.
std::string Cut(std::string_view Text, std::size_t Length) {
  return std::string(Text.substr(0, Length));
}

// A local result kept in memory while small (TDataTable::SetStagedFileBytes).
bool StagesResult(TDataDirectory& Directory) {
  // A staging bound of zero turns staging off. OpenResultTable and NewTempTableName both ask here,
  // so they agree on which results are staged in the same directory.
  return TDataTable::StagedFileBytes() > 0 && !Directory.InMemory() && !Directory.IsRemote();
}

void AppendBytes(std::string& Text, const void* Data, std::size_t Size) {
  Text.append(static_cast<const char*>(Data), Size);
}

// Everything a result table is created from, as bytes: two results of
// equal layouts are tables alike.
std::string ResultLayoutOf(const TFieldDefinitionList& Fields, const TIndexDefinitionList& Indexes,
                           std::uint8_t Secondary, const TCreateTableParams& Params) {
  // The definitions go in as raw bytes, so one differing byte makes two layouts unequal, and the
  // cost is then a newly created table instead of a reused one. Fields are dereferenced without a
  // null test: CreateResultTable calls LayoutKeepable first, which refuses a list with an unused
  // number.
  std::string layout;
  layout.reserve(Fields.size() * sizeof(TFieldDefinition) + 3 * sizeof(TIndexDefinition) + 64);
  for (const TFieldDefinition* field : Fields) AppendBytes(layout, field, sizeof *field);
  // These are the slots CreateResultTable fills when it makes used slots only. An absent
  // definition leaves a dash, so that the bytes of one slot cannot pass for those of another.
  for (const std::size_t slot : {std::size_t{0}, std::size_t{1}, std::size_t{kTextIndexSlot}}) {
    if (Indexes[slot] != nullptr) AppendBytes(layout, Indexes[slot], sizeof(TIndexDefinition));
    else layout.push_back('-');
  }
  AppendBytes(layout, &Secondary, sizeof Secondary);
  AppendBytes(layout, &Params.LocaleID, sizeof Params.LocaleID);
  AppendBytes(layout, &Params.UserMajorVersion, sizeof Params.UserMajorVersion);
  AppendBytes(layout, &Params.UserMinorVersion, sizeof Params.UserMinorVersion);
  AppendBytes(layout, &Params.IndexPageSize, sizeof Params.IndexPageSize);
  AppendBytes(layout, &Params.BlobBlockSize, sizeof Params.BlobBlockSize);
  // When its files would reach the disk and what its creation writes.
  const std::int64_t staged = TDataTable::StagedFileBytes();
  AppendBytes(layout, &staged, sizeof staged);
  layout.push_back(TDataTable::LeanStagedTables() ? 'l' : 'w');
  layout += Params.Description;
  return layout;
}

// Whether a temporary result of these fields may be kept by its session
// when its statement goes (kept_result_tables.h).
bool LayoutKeepable(const TFieldDefinitionList& Fields, bool Encrypted) {
  // Neither the encryption flag nor the password enters ResultLayoutOf, so an encrypted result
  // could not be told from a plain one by its layout.
  if (Encrypted) return false;
  for (const TFieldDefinition* field : Fields) {
    // A null stands for a field number that no column took.
    if (field == nullptr || field->DataType == ftBlob || field->SubType == fstAutoInc) return false;
  }
  return true;
}

}  // namespace

// Builds names such as 4120_7788_1 and returns them without the extension, which is added only for
// the existence test. The test reserves nothing: another process may take the name before the
// table is created, and CreateResultTable then asks for a new one.
std::string TDataQuery::NewTempTableName(TDataDirectory& Directory) const {
  const std::string extension = GetDataEngine()->DataExtension();
  const bool staged = StagesResult(Directory);
  for (;;) {
    // The atomic increment gives each caller in the process its own number, and a name found taken
    // costs just one more turn with the next number.
    const std::uint32_t n = ++gTempTableCounter;
    const std::string name = std::to_string(OSGetCurrentProcessID()) + "_" +
                             std::to_string(OSGetCurrentThreadID()) + "_" + std::to_string(n);
    // A staged result meets a disk file of its name only when it grows
    // there (TEngineFile's staging then takes a name beside it).
    if (staged ? !Directory.StagedTableExists(name + extension)
               : !Directory.DataTableExists(name + extension, false, true))
      return name;
  }
}

// Chooses the directory from the form of the result name: none (private folder), one with a path,
// or a bare one (the statement's own directory). It leaves a cursor with its table name set but
// creates no table. Only for a nameless staged result does it leave FResultTable null, which tells
// CreateResultTable to find or make the cursor itself.
void TDataQuery::OpenResultTable() {
  TDataDirectory& home = CoreDirectory();
  TDataSession& session = home.DataSession();
  // The converted name is stored back, so the split further down needs to look for backslashes and
  // colons only.
  const std::string name = SlashesToBackslashes(FResultTableName.View());
  FResultTableName.Assign(name);
  const std::string extension = GetDataEngine()->DataExtension();
  std::string tableName;
  // An empty layout marks a result that is not to be kept. CloseResult tests for it, so one left
  // by an earlier run must not survive here.
  FResultLayout.clear();
  if (name.empty()) {
    FResultDataDirectory = session.OpenPrivateDataDirectory();
    // CreateResultTable makes the cursor, or takes a kept table of the
    // result's layout; with the switch off, none is kept any longer.
    if (!FastPathOn(TFastPath::ResultTablesKept)) {
      if (session.Keeping() != nullptr) {
        if (TKeptResultTables* kept = TKeptResultTables::Of(session)) kept->Clear();
      }
    } else if (StagesResult(*FResultDataDirectory)) {
      FResultTable = nullptr;
      return;
    }
    tableName = NewTempTableName(*FResultDataDirectory);
  } else if (IsPathName(name)) {
    const std::size_t cut = name.find_last_of("\\:");
    std::string folder = name.substr(0, cut + 1);
    // On a server the folder part names a database, and the session supplies the path behind it.
    // Elsewhere the folder is itself the path, except for a memory directory, whose path the
    // session is asked for.
    if (session.IsServer()) {
      std::string database = TrimBackslashes(folder);
      std::string path;
      session.DoGetPath(database, path);
      FResultDataDirectory = session.OpenDataDirectory(database, path, true, false, true);
      std::uint32_t rights = 0;
      session.DoGetRights(database, rights);
      // The rights are attached to the directory before the checks below, which are made against
      // that directory.
      FResultDataDirectory->SetServerRights(rights);
      tableName = ExtractTableName(name, extension);
      // The rights are those held on the database the name points into.
      if (FQueryType == qtSelect) {
        CheckIntoRights(*FResultDataDirectory, tableName);
      } else if (const std::optional<TDatabaseRight> right = QueryRight(FQueryType)) {
        // A statement type for which QueryRight returns nothing passes without a check at this
        // point.
        session.DoCheckRights(FResultDataDirectory, *right);
      }
    } else {
      folder = RemoveTrailingBackslashes(folder);
      if (IsMemoryDirectory(folder)) {
        std::string path;
        session.DoGetPath(folder, path);
        FResultDataDirectory = session.OpenDataDirectory(folder, path, false, false, false);
      } else {
        FResultDataDirectory = session.OpenDataDirectory("", folder, false, false, false);
      }
    }
    tableName = ExtractTableName(name, extension);
  } else {
    // The home directory is opened again instead of borrowed, because CloseResult closes
    // FResultDataDirectory whichever branch set it.
    FResultDataDirectory =
        session.OpenDataDirectory(home.Name(), home.Directory(), session.IsServer(), false, false);
    tableName = ExtractTableName(name, extension);
    if (session.IsServer()) {
      if (FQueryType == qtSelect) {
        CheckIntoRights(home, tableName);
      } else {
        CheckQueryRights(*DataDirectory());
      }
    }
  }
  FResultTable = new TDataCursor(*FResultDataDirectory);
  FResultTable->SetTableName(tableName);
  if (name.empty()) FResultTable->SetErrorTableName("query (" + tableName + ")");
}

// Gives up the result in one of two ways: the cursor and its directory pass together to the
// session's kept tables, or the cursor is closed and freed and the directory closed after it. The
// pointers end null either way, so a second call finds no cursor or directory to release.
void TDataQuery::CloseResult() {
  EndResultStream();
  // A small temporary result waits, emptied, for the session's next
  // statement of its layout; the use of its directory goes with it.
  TKeptResultTables* kept =
      FResultTable != nullptr && !FInPlaceResult && !FResultLayout.empty() &&
              FResultDataDirectory != nullptr && FastPathOn(TFastPath::ResultTablesKept)
          ? TKeptResultTables::Of(FResultDataDirectory->DataSession())
          : nullptr;
  // Keepable is asked before the layout is moved from. Once Keep accepts, the cursor and the
  // directory belong to the kept tables, so the members are cleared without closing either.
  if (kept != nullptr &&
      TKeptResultTables::Keepable(*FResultTable, FResultFieldCount, FResultIndexCount) &&
      kept->Keep(FResultDataDirectory, std::move(FResultLayout), FResultTable)) {
    FResultTable = nullptr;
    FResultDataDirectory = nullptr;
    FResultLayout.clear();
    return;
  }
  // Keep may have refused after the layout was moved into the call, which leaves the string's
  // contents unspecified.
  FResultLayout.clear();
  // An in-place result's cursor is neither closed nor deleted here; only the pointer to it is
  // dropped.
  if (FResultTable != nullptr && !FInPlaceResult) {
    try {
      FResultTable->CloseCursor(true);
    } catch (...) {
      // Closing goes on; the cursor is freed whatever its close raised.
    }
    delete FResultTable;
  }
  FResultTable = nullptr;
  if (FResultDataDirectory != nullptr) {
    TDataDirectory* directory = FResultDataDirectory;
    // The member is cleared before the close, so an exception from it leaves no pointer to a
    // directory already given up.
    FResultDataDirectory = nullptr;
    directory->DataSession().CloseDataDirectory(directory, false);
  }
}

// Turns each ORDER BY item into the number of a result field, kept in FFieldNum, which
// CreateResultTable puts into the primary key. It must therefore run first. The code after an
// error call goes on to use the column or position just refused, so it relies on those calls not
// returning.
void TDataQuery::CheckOrderByColumns() {
  TExpressionVerifier& verifier = Verifier();
  // The error points at the first item too many, the one at index 1024.
  if (FOrderByFields.size() > kMaxOrderByColumns) {
    verifier.GeneralError(FOrderByFields[kMaxOrderByColumns]->FExpressionTokens.get(),
                          "Maximum number of ORDER BY columns (1024) exceeded");
  }
  for (const auto& item : FOrderByFields) {
    TExpToken* token = item->FExpressionTokens.get();
    TResultField* column = nullptr;
    if (item->FFieldName.Empty()) {
      // A position in the select list.
      const std::int64_t position = token != nullptr && token->DataType != 0
                                        ? GetIntegerValue(token->DataType, token->Value())
                                        : 0;
      // Positions count from 1: with three columns, 3 picks FResultFields[2], while 0 and 4 are
      // refused. A missing or untyped token yields 0 and fails the same way. Testing for less than
      // 1 first keeps a negative value from becoming a huge unsigned one in the cast.
      if (position < 1 || static_cast<std::size_t>(position) > FResultFields.size())
        verifier.ExpectedExpressionError(token, "column number");
      column = FResultFields[static_cast<std::size_t>(position - 1)].get();
      // The key needs the column's number in the result table, which is taken from the column and
      // not assumed equal to its position in the list.
      item->FFieldNum = column->FResultNum;
      if (column->FResultDataType == ftBlob)
        verifier.GeneralError(token, "Invalid ORDER BY BLOB column number");
      continue;
    }
    std::uint16_t resultNum = 0;
    column = FindResultColumn(false, item->FFieldName.View(), resultNum, item->FAliasName.View());
    if (column == nullptr) verifier.ExpectedExpressionError(token, "column name");
    item->FFieldNum = resultNum;
    if (column->FResultDataType == ftBlob)
      verifier.GeneralError(token, "Invalid ORDER BY BLOB column name");
  }
}

// Resolves GROUP BY items by position or by name as CheckOrderByColumns does. The numbers left in
// FFieldNum become the key of the GroupBy index and, without an ORDER BY, the start of the primary
// key.
void TDataQuery::CheckGroupByColumns() {
  TExpressionVerifier& verifier = Verifier();
  // The key of the unique grouping index takes the record ID besides the
  // columns, and an index holds at most 128 key fields.
  if (FGroupByFields.size() > kMaxGroupByColumns) {
    verifier.GeneralError(FGroupByFields[kMaxGroupByColumns]->FExpressionTokens.get(),
                          "Maximum number of GROUP BY columns (127) exceeded");
  }
  for (const auto& item : FGroupByFields) {
    TExpToken* token = item->FExpressionTokens.get();
    if (item->FFieldName.Empty()) {
      const std::int64_t position = token != nullptr && token->DataType != 0
                                        ? GetIntegerValue(token->DataType, token->Value())
                                        : 0;
      if (position < 1 || static_cast<std::size_t>(position) > FResultFields.size())
        verifier.ExpectedExpressionError(token, "column number");
      TResultField* column = FResultFields[static_cast<std::size_t>(position - 1)].get();
      item->FFieldNum = column->FResultNum;
      if (column->FResultDataType == ftBlob)
        verifier.GeneralError(token, "Invalid GROUP BY BLOB column number");
      continue;
    }
    std::uint16_t resultNum = 0;
    TResultField* column =
        FindResultColumn(false, item->FFieldName.View(), resultNum, item->FAliasName.View());
    if (column == nullptr) verifier.ExpectedExpressionError(token, "column name");
    item->FFieldNum = resultNum;
    if (column->FResultDataType == ftBlob)
      verifier.GeneralError(token, "Invalid GROUP BY BLOB column name");
  }
}

// No field numbers are set here, unlike in the two checks above: the Distinct index is keyed on
// the hash of the record, not on its columns. That is why 1024 columns can be allowed although a
// key holds at most 128 fields.
void TDataQuery::CheckDistinctColumns() {
  TExpressionVerifier& verifier = Verifier();
  if (FResultFields.size() > kMaxOrderByColumns) {
    verifier.GeneralError(FResultFields[kMaxOrderByColumns]->FExpressionTokens.get(),
                          "Maximum number of DISTINCT columns (1024) exceeded");
  }
  for (const auto& column : FResultFields) {
    if (column->FResultDataType == ftBlob)
      verifier.GeneralError(column->FExpressionTokens.get(), "Invalid DISTINCT BLOB column");
  }
}

// Works in three steps: field definitions from the select list, index definitions from the
// ordering, grouping or DISTINCT, and then a kept table of the same layout or a newly created one.
// OpenResultTable must have set the directory, and the column checks must have filled in the
// FFieldNum values that the keys use.
void TDataQuery::CreateResultTable() {
  TDataSession& session = CoreSession();
  // The definitions by number in one block (a slot no column took keeps
  // FieldNum 0 and stands for none); a reference lasts until the next
  // newField.
  std::vector<TFieldDefinition> fields;
  {
    std::size_t most = 0;
    for (const auto& column : FResultFields) most = std::max<std::size_t>(most, column->FResultNum);
    // Room for the highest column number, two hidden fields for each column (a standard deviation
    // needs both) and one intersect mark. Four columns numbered 1 to 4 reserve 4 + 8 + 1 = 13.
    fields.reserve(std::max<std::size_t>(most, 1) + 2 * FResultFields.size() + 1);
  }
  auto newField = [&fields](std::uint16_t Number) -> TFieldDefinition& {
    // Numbers start at 1, as the slot is Number - 1. Asking for 5 in an empty list makes five
    // slots and leaves the first four marked unused.
    if (fields.size() < Number) fields.resize(Number, TFieldDefinition{});
    TFieldDefinition& f = fields[Number - 1];
    f = TFieldDefinition{};
    f.FieldNum = Number;
    return f;
  };

  std::int32_t blobBlockSize = FBlobBlockSize;
  if (FIdentityOnly) {
    TFieldDefinition& f = newField(1);
    f.FieldName.Assign("Identity");
    f.DataType = ftInteger;
  } else {
    for (const auto& pointer : FResultFields) {
      const TResultField& column = *pointer;
      TFieldDefinition& f = newField(column.FResultNum);
      TDataCursor* source =
          column.FSourceTable != nullptr ? column.FSourceTable->FDataCursor : nullptr;
      // The block size starts from the statement's own and rises to the largest among the source
      // tables.
      if (source != nullptr) blobBlockSize = std::max(blobBlockSize, source->BlobBlockSize());
      const bool plain = !column.FIsExpression && column.FCalculationType == rcNone;
      // A column passed through unchanged takes the stored definition of its source, keeping type,
      // length and decimals exactly. Expressions, calculated columns and columns without a source
      // field are described by their computed result type.
      if (plain && source != nullptr && column.FFieldNum != 0) {
        f = *source->GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
        f.ExpressionTokens = 0;
      } else {
        f.DataType = column.FResultDataType;
        f.SubType = column.FResultSubType;
        // The result size of a string counts its closing zero and the field length does not: a
        // size of 21 gives a length of 20. Byte fields have no such zero and keep their size.
        if (f.DataType == ftString)
          f.Length = static_cast<std::uint16_t>(column.FResultDataSize - 1);
        if (f.DataType == ftBCD) f.Decimals = column.FResultDataDecimals;
        if (f.DataType == ftBytes || f.DataType == ftVarBytes) f.Length = column.FResultDataSize;
      }
      // From here on the copied definition is overwritten. It still carries the source's number
      // and name, and its defaults, limits and required flag would otherwise apply to rows of the
      // result.
      f.FieldNum = column.FResultNum;
      f.FieldName.Assign(Cut(column.FResultName.View(), 60));
      f.ExpressionField = 0;
      f.CharCase = 0;
      f.Required = 0;
      f.Default.Assign("");
      f.Minimum.Assign("");
      f.Maximum.Assign("");
      f.Compression = 0;
      f.Hidden = column.FIsHidden ? 1 : 0;
      // Only expressions are excluded, so a calculated column with a source table also records
      // where its values come from.
      if (!column.FIsExpression && column.FSourceTable != nullptr) {
        f.FieldOrigin.Assign(
            Cut(column.FSourceTable->TableName().Str() + "." + column.FieldName().Str(), 100));
        const TDataDirectory* directory = column.FSourceTable->FDataDirectory;
        if (directory != nullptr) {
          f.FieldDatabaseOrigin.Assign(Cut(session.IsServer()
                                               ? directory->Name()
                                               : RemoveTrailingBackslashes(directory->Directory()),
                                           100));
        }
      } else {
        f.FieldOrigin.Assign("");
        f.FieldDatabaseOrigin.Assign("");
      }
    }
    // Hidden fields are numbered after the columns of the select list, so adding them shifts no
    // column's number.
    auto next = [&fields]() { return static_cast<std::uint16_t>(fields.size() + 1); };
    auto hiddenField = [&](std::string_view Name, std::uint8_t Type) -> std::uint16_t {
      const std::uint16_t number = next();
      TFieldDefinition& f = newField(number);
      // The number makes the name unique when several columns need such a field: after five
      // columns the first average gets Sys__Avg__Count6.
      f.FieldName.Assign(std::string(Name) + std::to_string(number));
      f.DataType = Type;
      f.Hidden = 1;
      return number;
    };
    if (FHasAvgs || FHasStdDevs) {
      for (const auto& column : FResultFields) {
        if (column->FCalculationType == rcAvg) {
          // The number is stored on the column, which ties it to its helper field. A standard
          // deviation gets a second one for the sum.
          column->FCountNum = hiddenField("Sys__Avg__Count", ftInteger);
        } else if (column->FCalculationType == rcStdDev) {
          column->FCountNum = hiddenField("Sys__StdDev__Count", ftInteger);
          column->FSumNum = hiddenField("Sys__StdDev__Sum", ftFloat);
        }
      }
    }
    const bool intersect =
        std::any_of(FMergeQueries.begin(), FMergeQueries.end(), [](const auto& m) {
          return m->FMergeType == mtIntersect || m->FMergeType == mtIntersectAll;
        });
    // One mark is enough for the row, however many intersecting queries are merged.
    if (intersect) hiddenField("Sys__Intersect__Mark", ftBoolean);
  }

  // Index definitions: slot 0 primary, slot 1 the one secondary, slot 31
  // the (empty) full-text slot; with used slots only, those three alone are
  // made (the list's other slots are not read), else all 32.
  const bool usedOnly = TDataCursor::UsedIndexSlotsOnly();
  // In the short form the block has three entries, and the third is reached through slot 31 of the
  // pointer list set up further down.
  std::vector<TIndexDefinition> indexes(usedOnly ? 3 : kIndexDefinitionSlots);
  std::uint8_t secondary = 0;
  TIndexDefinition& primary = indexes[0];
  std::size_t keys = 0;
  auto addKey = [](TIndexDefinition& Index, std::size_t& Count, std::uint16_t Field,
                   bool Descending) {
    // The count is also the position written, and it advances by reference, so successive calls
    // append fields in key order.
    SetKeyField(Index.KeyFields, Count, Field);
    Index.KeyDescendingFields.Descending[Count] = Descending ? 1 : 0;
    ++Count;
  };
  if (!FIdentityOnly) {
    // The primary key follows the ORDER BY list, so reading the result by its primary index yields
    // the rows in the order asked for.
    if (FOrderedResult) {
      bool allDescending = true;
      for (const auto& item : FOrderByFields) {
        if (keys >= kMaxOrderByKeyFields) break;
        addKey(primary, keys, item->FFieldNum, item->FDescending);
        allDescending = allDescending && item->FDescending;
      }
      primary.KeyCaseInsensitive = FOrderByCaseInsensitive ? 1 : 0;
      // Set only if every column in the key descends. The test on keys matters because
      // allDescending starts true and would stay so for an empty list. The record ID, added later,
      // does not count.
      primary.KeyDescending = allDescending && keys != 0 ? 1 : 0;
    } else if (TSourceTable* driver = MasterSourceTable();
               driver != nullptr && driver->FDataCursor != nullptr) {
      // Without an ORDER BY the result follows the primary key of the driving table, as far as its
      // key columns were selected unchanged. With a source key of (A, B) and only B selected, the
      // key is B and then the record ID.
      TIndexDefinition* driverPrimary = driver->FDataCursor->GetIndexDefinition(0);
      for (std::size_t k = 0; driverPrimary != nullptr && k < driverPrimary->KeyFieldCount; ++k) {
        const std::uint16_t keyField = GetKeyField(driverPrimary->KeyFields, k);
        for (const auto& column : FResultFields) {
          if (column->FSourceTable != driver || column->FIsExpression ||
              column->FCalculationType != rcNone || column->FFieldNum == 0)
            continue;
          if (column->FFieldNum != keyField || keys >= kMaxOrderByKeyFields) continue;
          addKey(primary, keys, column->FResultNum,
                 driverPrimary->KeyDescendingFields.Descending[k] != 0);
        }
      }
    }
    // The record ID comes last, so rows equal in all ordering columns still have distinct keys and
    // the index can be unique. Among such rows the ID decides the order.
    addKey(primary, keys, kRecordIDField, false);
    primary.KeyFieldCount = static_cast<std::uint8_t>(keys);
    primary.KeyUnique = 1;
    primary.KeyCompressionType = 3;

    // A grouped result of a single row needs no index to find its group.
    if (FGroupedResult && !FSingleRowResult) {
      TIndexDefinition& group = indexes[1];
      group.IndexName.Assign("GroupBy");
      std::size_t count = 0;
      for (const auto& item : FGroupByFields) addKey(group, count, item->FFieldNum, false);
      group.KeyFieldCount = static_cast<std::uint8_t>(count);
      group.KeyCompressionType = 3;
      secondary = 1;
      // With no ORDER BY the groups themselves give the order: the primary key built above is
      // replaced by the grouping columns and the record ID. The group index is copied first, so
      // the added field does not reach the secondary index.
      if (!FOrderedResult) {
        primary = group;
        primary.IndexName.Assign("");
        std::size_t n = count;
        addKey(primary, n, kRecordIDField, false);
        primary.KeyFieldCount = static_cast<std::uint8_t>(n);
        primary.KeyUnique = 1;
      }
    } else if (FDistinctResult) {
      TIndexDefinition& distinct = indexes[1];
      distinct.IndexName.Assign("Distinct");
      std::size_t count = 0;
      // One key field stands for the whole row, whatever the number of columns.
      addKey(distinct, count, kRecordHashField, false);
      distinct.KeyFieldCount = 1;
      distinct.KeyCompressionType = 1;
      secondary = 1;
    }
  } else {
    addKey(primary, keys, kRecordIDField, false);
    primary.KeyFieldCount = 1;
    primary.KeyUnique = 1;
    primary.KeyCompressionType = 3;
  }

  // Pointers are taken only now that the field block has stopped growing, since a reallocation
  // would invalidate them. At least one entry is made even when there are no fields.
  std::vector<TFieldDefinition*> fieldPointers(std::max<std::size_t>(fields.size(), 1), nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i)
    fieldPointers[i] = fields[i].FieldNum != 0 ? &fields[i] : nullptr;
  std::array<TIndexDefinition*, kIndexDefinitionSlots> indexPointers{};
  if (usedOnly) {
    indexPointers[0] = &indexes[0];
    indexPointers[1] = &indexes[1];
    indexPointers[kTextIndexSlot] = &indexes[2];
  } else {
    for (std::size_t i = 0; i < kIndexDefinitionSlots; ++i) indexPointers[i] = &indexes[i];
  }
  const auto fieldCount = static_cast<std::uint16_t>(fields.size());
  const TFieldDefinitionList fieldList(fieldPointers.data(), fields.size());
  const TIndexDefinitionList indexList(indexPointers);

  const bool temporary = FResultTableName.Empty();
  // CloseResult hands both counts to Keepable, so they are set before the early return for a table
  // taken from the kept ones.
  FResultFieldCount = fieldCount;
  FResultIndexCount = secondary;
  if (FResultTable == nullptr) {
    std::string layout;
    if (FastPathOn(TFastPath::ResultTablesKept) && temporary && LayoutKeepable(fieldList, FEncrypted)) {
      // These values must match the creation parameters filled in further down, because the layout
      // has to describe the table that would be created.
      TCreateTableParams keyed;
      keyed.LocaleID = FLocaleID;
      keyed.UserMajorVersion = FUserMajorVersion;
      keyed.UserMinorVersion = FUserMinorVersion;
      keyed.Description = FDescription.Str();
      keyed.IndexPageSize = TDataCursor::GetMaxPageSize(fieldCount, fieldList, secondary, indexList);
      keyed.BlobBlockSize = blobBlockSize;
      layout = ResultLayoutOf(fieldList, indexList, secondary, keyed);
      TKeptResultTables* kept = TKeptResultTables::Of(session);
      // A table taken over already exists, so the cursor settings and the creation below are
      // skipped. The layout is stored with it so that CloseResult can offer the table for keeping
      // again.
      if (TDataCursor* table = kept != nullptr ? kept->Take(FResultDataDirectory, layout) : nullptr) {
        FResultTable = table;
        FResultLayout = std::move(layout);
        return;
      }
    }
    const std::string tableName = NewTempTableName(*FResultDataDirectory);
    FResultTable = new TDataCursor(*FResultDataDirectory);
    FResultTable->SetTableName(tableName);
    FResultTable->SetErrorTableName("query (" + tableName + ")");
    // The layout is empty if the result may not be kept, and CloseResult then closes and frees the
    // cursor.
    FResultLayout = std::move(layout);
  }
  TDataCursor& result = *FResultTable;
  result.SetExclusive(true);
  result.SetTemporary(temporary);
  result.SetResultSet(true);
  result.SetSuppressTriggers(true);

  TCreateTableParams params;
  params.LocaleID = FLocaleID;
  params.UserMajorVersion = FUserMajorVersion;
  params.UserMinorVersion = FUserMinorVersion;
  params.Encrypted = FEncrypted;
  params.Password = FEncryptionPassword.Str();
  params.Description = FDescription.Str();
  params.IndexPageSize = TDataCursor::GetMaxPageSize(fieldCount, fieldList, secondary, indexList);
  params.BlobBlockSize = blobBlockSize;
  params.LastAutoIncID = -1;
  params.StagedInMemory = temporary;

  // The password is lent to the session for the creation only. One the session already holds is
  // left alone, since removing it afterwards would take away a password this statement did not
  // add.
  const bool addPassword = FEncrypted && !session.CheckForPassword(FEncryptionPassword.View());
  if (addPassword) session.AddPassword(FEncryptionPassword.View());
  try {
    for (;;) {
      try {
        // A temporary table never replaces one: a name taken meanwhile
        // makes a new name.
        result.CreateTable(params, !temporary, fieldCount, fieldList, secondary, indexList, true);
        break;
      } catch (const EVORTAQEngineError& e) {
        // Only a temporary name that is already taken leads to another attempt. For a named table
        // the same error goes to the caller, as does every other failure.
        if (!temporary || e.ErrorCode() != VORTAQ_TABLEEXISTS) throw;
        const std::string name = NewTempTableName(*FResultDataDirectory);
        result.SetTableName(name);
        result.SetErrorTableName("query (" + name + ")");
      }
    }
  } catch (...) {
    // The lent password is withdrawn on failure as well, before the error travels on.
    if (addPassword) session.DeletePassword(FEncryptionPassword.View());
    throw;
  }
  if (addPassword) session.DeletePassword(FEncryptionPassword.View());
}

}  // namespace vortaq
