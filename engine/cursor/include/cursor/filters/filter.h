// TFilter: one filter of a cursor, and the callback type of filters that
// the caller decides record by record.
//
// A filter is either an expression filter (a Boolean tree over the
// cursor's columns) or a callback filter (a function asked about each
// record). On a local cursor it owns a record bitmap with one bit per
// physical record slot: a set bit means the record passes. The cursor
// builds the bitmap when the filter is activated and keeps it current
// record by record (filters/filter_bitmaps.cpp); a remote cursor's filter
// lives on the server and has no bitmap.
//
// Guarantees: the bitmap of an active filter, once built, holds exactly the
// live records that pass, between rebuilds too, as long as the cursor's
// writes and verifications go through UpdateRecord, VerifyRecord and
// DeleteRecord. A filter owns its tree only when FreeTokens said so.
//
// Relies on: the cursor's record scans and record evaluation
// (filters/record_scans.cpp) and the expression machinery of the library.
// A filter is used by its cursor's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine/callbacks.h"
#include "cursor/filters/compiled_condition.h"
#include "library/expression/exp_token.h"
#include "library/keys/records_bitmap.h"
#include "library/text/locale.h"

namespace vortaq {

class TDataCursor;

// The callback of a callback filter: true when the record passes.
// RecordBuffer holds RecordSize bytes of the record numbered RecordNum.
using pFilterFunction = bool (*)(TClientData ClientData, std::int32_t RecordSize,
                                 const std::uint8_t* RecordBuffer, std::int32_t RecordNum);

// How AddFilter takes a filter: named so that the flags cannot be swapped.
struct TAddFilterOptions {
  // The filter frees the given tree with itself (a tree it prepares from a
  // text is always its own).
  bool FreeTokens = false;
  // The filter starts from the bitmaps of the active filters before it.
  bool UseExisting = false;
  // The optimizer counts keys to weigh the conditions.
  bool CalculateCosts = false;
  // String equality of a filter text ignores case.
  bool CaseInsensitive = false;
  // A trailing "*" of a string constant stays literal.
  bool NoPartialMatch = false;
};

class TFilter {
 public:
  // An expression filter over NextToken (Expression the text it came from,
  // empty for a tree given as is), or a callback filter when Callback is
  // set. Created inactive, with an empty bitmap on a local cursor.
  TFilter(TDataCursor& Owner, std::string Expression, TExpToken* NextToken, bool FreeTokens,
          bool UseExisting, bool CalculateCosts, TClientData ClientFilterData,
          pFilterFunction CallbackFilterFunction);
  ~TFilter();

  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TDataCursor& DataCursor() const { return *FDataCursor; }
  const std::string& FilterExpr() const { return FFilterExpr; }
  TExpToken* FilterTokens() const { return FFilterTokens; }
  TClientData ClientData() const { return FClientData; }
  void SetClientData(TClientData Value) { FClientData = Value; }
  pFilterFunction CallbackFunction() const { return FCallbackFunction; }
  // Null on a remote cursor.
  TRecordsBitmap* FilterBitmap() const { return FFilterBitmap.get(); }
  bool IsActive() const { return FIsActive; }
  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  std::int32_t RemoteID() const { return FRemoteID; }
  // The callback filter whose function this thread is running, or null: a
  // callback shared by several filters tells them apart by it.
  static const TFilter* Asking();
  void SetRemoteID(std::int32_t Value) { FRemoteID = Value; }
  // A remote cursor's filter takes the level the server reports.
  void SetOptimizeLevel(TOptimizeLevel Value) { FOptimizeLevel = Value; }
  bool Rewritten() const { return FRewritten; }

  void Activate() { FIsActive = true; }
  void Deactivate() { FIsActive = false; }

  // Computes the bitmap from the starting set it holds: under eoAND only
  // the records whose bits are set are tested; otherwise every record is.
  void Update(TExpOperator UpperOperator);
  // The record's bit brought up to date from its (changed or new) image;
  // VerifyRecord answers whether it passes. A filter that the word index
  // answered exactly (IndexDecides) verifies by its bit: the record's text
  // is not read again. A tree of the compiled form (compiled_condition.h)
  // is decided on the record's bytes, compiled once per Update or
  // re-binding (SetCompiledFilterConditions turns this off too).
  bool VerifyRecord(std::int32_t RecordToVerify, const std::uint8_t* RecordBuffer);
  void UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer);
  void DeleteRecord(std::int32_t RecordDeleted);
  // The constants that stand for values of an outer row (ParamExpToken)
  // take that row's values again.
  void ResetFilterExpression(const std::uint8_t* RecordBuffer, TClientData ClientData,
                             pEvaluateFieldCallback FieldCallback, TLocaleID LocaleID);

 private:
  // Computes Node into Bitmap: a node without columns once, an optimized
  // node through the indexes, anything else by a record scan.
  void EvaluateTokens(TRecordsBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator);
  // The index-range branches of EvaluateTokens for an optimized node;
  // false leaves the node to a record scan.
  bool EvaluateOptimizedTokens(TRecordsBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator);
  void ScanBitmap(TRecordsBitmap& Bitmap, TExpToken* Node, pFilterFunction Callback,
                  TClientData ClientData, TExpOperator UpperOperator);
  void RemoveDeletedRecords(TRecordsBitmap& Bitmap);
  static void BindParameters(TExpToken* Node, const std::uint8_t* RecordBuffer,
                             TClientData ClientData, pEvaluateFieldCallback FieldCallback,
                             TLocaleID LocaleID);
  // Sized to the table's record slots, the record's bit set, then cleared
  // when the record fails.
  bool EvaluateRecord(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer);

  TDataCursor* FDataCursor;
  bool FFreeFilterTokens = false;
  std::string FFilterExpr;
  TExpToken* FFilterTokens = nullptr;
  TClientData FClientData = 0;
  pFilterFunction FCallbackFunction = nullptr;
  std::unique_ptr<TRecordsBitmap> FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  std::int32_t FRemoteID = 0;
  bool FRewritten = false;
  // The bitmap is the index's exact answer for the whole filter (the word
  // index's, a key range group's, an IN sub-select's keys), kept current
  // by UpdateRecord and DeleteRecord since the last Update.
  bool FIndexDecides = false;
  // The tree compiled for record-by-record checks, made at the first check
  // after an Update or a re-binding (which may change its constants).
  enum class TCompiledState : std::uint8_t { kStale, kCompiled, kEvaluated };
  TCompiledState FCompiledState = TCompiledState::kStale;
  TCompiledCondition FCompiled;
};

// Whether a filter over an IN sub-select whose keys answer exactly
// verifies a record by its bit, as a key range group does (on by
// default); off, the evaluator verifies each record.
void SetExactBitmapsDecide(bool On);
bool ExactBitmapsDecide();

}  // namespace vortaq
