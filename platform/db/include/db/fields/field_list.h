// TFields: the ordered list of a dataset's field objects, found by name
// (ignoring case) or number. The list does not own its fields (their owner
// component does), except that Clear deletes them, as a dataset does with
// the fields it created itself. A field leaves the list when destroyed.
//
// The fields of a list of names are resolved once per distinct text and
// kept until the list changes (a field added, removed or renamed): every
// change goes through Changed, which drops them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/fields/field.h"

namespace vortaq::db {

class TStrings;

class TFields {
 public:
  explicit TFields(IFieldDataSet* dataSet) : dataSet_(dataSet) {}
  ~TFields();
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  IFieldDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(fields_.size()); }
  // Raises EListError for an index out of range.
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }

  // Appends a field; a name already in the list raises "Duplicate field
  // name '%s'".
  void Add(TField* field);
  void Remove(TField* field);
  // Deletes every field in the list.
  void Clear();
  int IndexOf(const TField* field) const;
  void SetFieldIndex(TField* field, int index);

  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found" (with the dataset's name).
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int fieldNo) const;
  // The fields of a list of names ("a; b", as SplitFieldNames reads it);
  // raises as FieldByName for a name not found. The reference holds until
  // the next call or change of the list.
  const std::vector<TField*>& FieldList(const std::string& names) const;
  // New after every change of the list's fields or their names.
  std::uint64_t Generation() const { return generation_; }
  void GetFieldNames(TStrings& list) const;

 private:
  friend class TField;
  void Changed();

  IFieldDataSet* dataSet_;
  std::vector<TField*> fields_;
  std::uint64_t generation_ = 0;
  // Resolved field lists by their text.
  mutable std::unordered_map<std::string, std::vector<TField*>> lists_;
};

// True when two field names are the same ignoring case (the engine's code
// page case).
bool SameFieldName(const std::string& a, const std::string& b);
// The form SameFieldName compares: equal for names it calls the same.
std::string FieldNameKey(const std::string& name);

// The names of a list such as an index's fields ("a; b"): split at ";",
// blanks around each name dropped, empty names left out.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace vortaq::db
