// TStrings and TStringList: lists of UTF-8 texts, each with an optional
// object pointer (not owned), as the components and the application use
// them for SQL text, field lists, name=value settings and file lines.
//
// Changes fire OnChanging before and OnChange after, except between
// BeginUpdate and the matching EndUpdate, after which one OnChange fires.
// Text joins the lines with LineBreak ("\r\n" by default, the line ends of
// the program's files and printers) after each line; setting it splits at
// CR, LF or CRLF. Files and streams hold the texts' bytes unchanged.
// Comparisons ignore case (ASCII and the accented letters of the engine's
// code page) unless CaseSensitive is set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/classes/object.h"
#include "db/classes/persistent.h"

namespace vortaq::db {

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
 public:
  std::string ClassName() const override { return "TStrings"; }

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  virtual void Put(int index, const std::string& s);
  TObject* Objects(int index) const;
  void PutObject(int index, TObject* object);

  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* object);
  void AddStrings(const TStrings& strings);
  virtual void Insert(int index, const std::string& s);
  void InsertObject(int index, const std::string& s, TObject* object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);

  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const TObject* object) const;

  // "name=value" lines.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string& name) const;
  // Replaces the line of that name; an empty value deletes it.
  void SetValue(const std::string& name, const std::string& value);
  char NameValueSeparator = '=';

  std::string Text() const;
  void SetText(std::string_view text);
  std::string LineBreak = "\r\n";

  // Items separated by Delimiter; an item holding the delimiter, a blank
  // (unless StrictDelimiter), a quote or a line break is quoted with
  // QuoteChar, inner quotes doubled.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  bool Equals(const TStrings& other) const;
  void Assign(const TPersistent* source) override;

  bool CaseSensitive() const { return caseSensitive_; }
  virtual void SetCaseSensitive(bool value);
  // Compares two texts under CaseSensitive: below, equal or above 0.
  int CompareStrings(const std::string& a, const std::string& b) const;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void Changing();
  void Changed();
  void CheckIndex(int index) const;
  void InsertItem(int index, const std::string& s, TObject* object);

  std::vector<Item> items_;

 private:
  int updateCount_ = 0;
  bool caseSensitive_ = false;
};

// A TStrings that may keep its lines sorted. A sorted list refuses Insert
// and Put at a position (EStringListError "Operation not allowed on sorted
// list"); Add finds the place, and Duplicates says what to do with a text
// already in the list.
class TStringList : public TStrings {
 public:
  std::string ClassName() const override { return "TStringList"; }

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates = dupIgnore;

  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Put(int index, const std::string& s) override;
  int IndexOf(const std::string& s) const override;
  void SetCaseSensitive(bool value) override;

  // Binary search of a sorted list: true when found; index is the match or
  // where the text would go.
  bool Find(const std::string& s, int& index) const;
  void Sort();

 private:
  bool sorted_ = false;
};

}  // namespace vortaq::db
