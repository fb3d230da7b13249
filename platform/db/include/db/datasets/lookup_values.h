// TLookupValues: the values of one dataset's lookup fields, kept per open
// so that a record calculated again costs a hash probe, not a search.
//
// The lookup fields are grouped by lookup dataset, key fields and lookup key
// fields (the customer of an order shown in a dozen columns is one group):
// a group searches its lookup dataset once per key, through
// LookupUnfiltered (a filter on the lookup dataset never blanks it), and
// keeps, per key, the bytes each of its fields holds in the calculated-field
// area. A record whose key is known gets those bytes back as they were
// stored: nothing is allocated per record.
//
// Keys are the key fields' native bytes (a text up to its end); a group
// whose key fields are not all of fixed size (BLOBs, fields not found) keys
// by the fields' values instead, as does a BLOB lookup field keep its value.
//
// A group of text fields whose lookup dataset hands over the record it
// found (HasLookupBuffer) copies each result's native bytes straight from
// that record and keeps them as the value's way would store them (the
// engine's code page, up to the field's size; null for null), instead of a
// variant per field. A record whose key is known gets its bytes written
// straight into the owner's calculated-field area when the owner keeps its
// calculated values there (CalcArea). SetLookupTextsCopied turns both
// off, for tests that compare the two ways.
//
// What is kept lasts until the owner clears it (its open, close and
// refresh): a change of the lookup dataset shows after those, as a change
// of a record's key shows at once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/values/variant.h"

namespace vortaq::db {

class IFieldDataSet;
class TDataSet;
class TField;

class TStringField;

// Whether groups of text fields copy their results' bytes, and known
// values go straight into the calculated-field area (on by default); see
// above.
void SetLookupTextsCopied(bool On);
bool TextsCopied();

class TLookupValues {
 public:
  // Fills the lookup fields of the record owner is calculating (its state is
  // dsCalcFields and its calculated fields are cleared).
  void Calculate(TDataSet& owner);
  // Forgets the groups and every value kept.
  void Clear();

 private:
  // One group's values for one key: per field, its not-null byte and data
  // bytes at the field's place in bytes, or its value (BLOB fields).
  struct TEntry {
    std::vector<std::uint8_t> bytes;
    std::vector<Variant> values;
  };
  // Where a result field stood in the lookup dataset's fields when last
  // found, the generation of that list then, and whether it and the lookup
  // field are texts of one size.
  struct TResult {
    int index = -1;
    std::uint64_t generation = 0;
    bool text = false;
  };
  struct TGroup {
    IFieldDataSet* source = nullptr;  // as the fields name it
    TDataSet* lookup = nullptr;
    std::string keyNames;
    std::string lookupKeyNames;
    std::string resultNames;
    std::vector<TField*> keyFields;  // empty: keyed by value
    std::vector<TField*> fields;
    std::vector<std::size_t> places;  // per field: offset in TEntry::bytes, or npos
    std::size_t entryBytes = 0;
    std::unordered_map<std::string, TEntry> entries;
    // Per field, its result field as TextResult last found it.
    std::vector<TResult> results;
  };

  void Plan(TDataSet& owner);
  bool PlanValid(const TDataSet& owner) const;
  // The key of the record into key_; false when a key field is null.
  bool ReadKey(TDataSet& owner, const TGroup& group);
  void Search(TDataSet& owner, std::size_t index, const std::string& key);
  // Search for a group of text fields whose lookup dataset hands over its
  // record; false (nothing done) for any other group.
  bool SearchTexts(TDataSet& owner, std::size_t index, const std::string& key);
  // The lookup dataset's text field that field i of g reads, when both are
  // texts of one size; null otherwise.
  static TStringField* TextResult(TGroup& g, std::size_t i);
  // Puts entry's values into the owner's record being calculated.
  static void Apply(TDataSet& owner, const TGroup& group, const TEntry& entry);

  std::vector<TGroup> groups_;
  int fieldCount_ = -1;  // of the owner when planned; -1: not planned
  std::string key_;
  std::vector<std::uint8_t> data_;  // one field's native bytes
};

}  // namespace vortaq::db
