// String lists.
#include "db/classes/strings.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/streams.h"
#include "library/text/code_page.h"

namespace vortaq::db {
namespace {

// Upper case of a UTF-8 text through the engine's code page table; only
// used for comparing, so a character outside the code page keeps its bytes.
std::string UpperKey(const std::string& s) {
  bool lossless = true;
  std::string a = Utf8ToAnsi(s, &lossless);
  if (!lossless) a = s;
  AnsiUpperInPlace(a);
  return a;
}

}  // namespace

void TStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
}

const std::string& TStrings::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStrings::Put(int index, const std::string& s) {
  CheckIndex(index);
  // The index is checked before this notice, so a bad one raises an exception without any event.
  // The other editing methods keep the same order: check, Changing, edit, Changed.
  Changing();
  items_[static_cast<std::size_t>(index)].text = s;
  Changed();
}

TObject* TStrings::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStrings::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

int TStrings::Add(const std::string& s) {
  Insert(Count(), s);
  return Count() - 1;
}

int TStrings::AddObject(const std::string& s, TObject* object) {
  const int before = Count();
  const int i = Add(s);
  // A sorted list that ignores duplicates returns the index of the string it already has.
  // Comparing counts keeps that string's own object from being overwritten.
  if (Count() > before) items_[static_cast<std::size_t>(i)].object = object;
  return i;
}

void TStrings::AddStrings(const TStrings& strings) {
  BeginUpdate();
  try {
    // Walks a copy of the items, so a list can be added to itself without the loop chasing its own
    // growth.
    for (const Item& item : std::vector<Item>(strings.items_)) AddObject(item.text, item.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Insert(int index, const std::string& s) {
  InsertItem(index, s, nullptr);
}

// Inserts without asking whether the list is sorted, which lets TStringList::Add place a string at
// the position Find gave, although its public Insert refuses.
void TStrings::InsertItem(int index, const std::string& s, TObject* object) {
  if (index < 0 || index > Count())
    throw EStringListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
  Insert(index, s);
  items_[static_cast<std::size_t>(index)].object = object;
}

void TStrings::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStrings::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

// newIndex is the position after the removal: Move(0, 2) on A B C D gives B C A D.
void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Changing();
  Item item = items_[static_cast<std::size_t>(curIndex)];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
  Changed();
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<std::size_t>(i)].text, s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& t = items_[static_cast<std::size_t>(i)].text;
    const std::size_t p = t.find(NameValueSeparator);
    // Only the text before the first separator is the name. With '=' as separator, "a=b=c" has the
    // name "a" and the value "b=c"; a line without one is passed over.
    if (p != std::string::npos && CompareStrings(t.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  return -1;
}

std::string TStrings::Names(int index) const {
  const std::string& t = Strings(index);
  const std::size_t p = t.find(NameValueSeparator);
  return p == std::string::npos ? "" : t.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string& t = Strings(index);
  const std::size_t p = t.find(NameValueSeparator);
  return p == std::string::npos ? "" : t.substr(p + 1);
}

// A missing name and an empty value both give an empty text; IndexOfName tells them apart.
std::string TStrings::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? "" : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  // An empty value means removal, so this method doesn't store a line such as "a=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string line = name + NameValueSeparator + value;
  if (i >= 0)
    Put(i, line);
  else
    Add(line);
}

std::string TStrings::Text() const {
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    // The last line gets a break too, which SetText reads back without adding an empty line.
    out += LineBreak;
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  try {
    // The text must not be a view into this list's own strings, which are destroyed here.
    Clear();
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = i;
      while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
      Add(std::string(text.substr(i, j - i)));
      // CR, LF and CR LF each end one line, as the two tests run in that order. "a\r\nb\n" gives
      // "a" and "b", while "\n\n" gives two empty lines.
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') ++j;
      i = j;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)].text;
    // A lone empty string is quoted so that it differs from an empty list, which gives an empty
    // text.
    bool quote = s.empty() && Count() == 1;
    for (char c : s)
      if (c == Delimiter || c == QuoteChar || c == '\r' || c == '\n' ||
          (!StrictDelimiter && static_cast<unsigned char>(c) <= ' '))
        quote = true;
    if (i > 0) out += Delimiter;
    if (!quote) {
      out += s;
      continue;
    }
    out += QuoteChar;
    for (char c : s) {
      // A quote inside is doubled: with '"' as the quote, a"b is written as "a""b".
      if (c == QuoteChar) out += QuoteChar;
      out += c;
    }
    out += QuoteChar;
  }
  return out;
}

void TStrings::SetDelimitedText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t i = 0;
    // Treats spaces and control characters as padding around items, but not in strict mode, where
    // they belong to the text.
    auto blank = [&](std::size_t k) {
      return !StrictDelimiter && k < text.size() && static_cast<unsigned char>(text[k]) <= ' ';
    };
    while (blank(i)) ++i;
    while (i < text.size()) {
      std::string item;
      if (text[i] == QuoteChar) {
        ++i;
        while (i < text.size()) {
          if (text[i] == QuoteChar) {
            // Two quotes in a row stand for one inside the item, and a single one closes it.
            // Without a closing quote the item runs to the end of the text.
            if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
              item += QuoteChar;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
      } else {
        // Outside strict mode a blank ends an item just as a delimiter does: "a b,c" gives "a",
        // "b" and "c", but in strict mode "a b" and "c".
        while (i < text.size() && text[i] != Delimiter &&
               (StrictDelimiter || static_cast<unsigned char>(text[i]) > ' '))
          item += text[i++];
      }
      Add(item);
      while (blank(i)) ++i;
      if (i < text.size() && text[i] == Delimiter) {
        ++i;
        while (blank(i)) ++i;
        // A delimiter at the very end announces one more, empty item, so "a," gives "a" and "".
        if (i == text.size()) Add("");
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  TStringList copy;
  // Works on a copy because the method is const. Assign also copies the source's delimiters, so
  // the comma settings have to come after it.
  copy.Assign(this);
  copy.Delimiter = ',';
  copy.QuoteChar = '"';
  copy.StrictDelimiter = false;
  return copy.DelimitedText();
}

// Borrows the list's own settings for the parse and restores them on both ways out. An OnChange
// handler fired by the parse still sees the comma settings.
void TStrings::SetCommaText(std::string_view text) {
  const char d = Delimiter, q = QuoteChar;
  const bool strict = StrictDelimiter;
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  try {
    SetDelimitedText(text);
  } catch (...) {
    Delimiter = d, QuoteChar = q, StrictDelimiter = strict;
    throw;
  }
  Delimiter = d, QuoteChar = q, StrictDelimiter = strict;
}

void TStrings::BeginUpdate() {
  // Announced before the count goes up, since Changing keeps quiet while it is above zero.
  // EndUpdate mirrors this by lowering the count first, so nested batches give one pair of events.
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TStrings::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStrings::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Takes what lies between the present position and the end; the stream isn't rewound first,
  // unlike in TMemoryStream::LoadFromStream.
  const std::int64_t size = stream.Size() - stream.Position();
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // A UTF-8 byte-order mark is not part of the first line.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  SetText(bytes);
}

void TStrings::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

// Compares the exact bytes, whatever the case setting, and leaves the objects out.
bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].text != other.items_[static_cast<std::size_t>(i)].text)
      return false;
  return true;
}

void TStrings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStrings*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this, clearing the target would empty the source as well.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    // The text settings come along, but sorting, duplicate handling and case sensitivity do not,
    // so a sorted target files the strings in its own order.
    NameValueSeparator = other->NameValueSeparator;
    Delimiter = other->Delimiter;
    QuoteChar = other->QuoteChar;
    StrictDelimiter = other->StrictDelimiter;
    LineBreak = other->LineBreak;
    AddStrings(*other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::SetCaseSensitive(bool value) {
  caseSensitive_ = value;
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
  const int r = caseSensitive_ ? a.compare(b) : UpperKey(a).compare(UpperKey(b));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sorted before the flag is set, because Find's binary search relies on the order as soon as the
  // flag is on. Switching it off leaves the order as it is.
  if (value) Sort();
  sorted_ = value;
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) return TStrings::Add(s);
  int index;
  if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EStringListError(std::string(msg::kDuplicateString));
  }
  // Find has set index even when nothing matched, to the place that keeps the order.
  InsertItem(index, s, nullptr);
  return index;
}

void TStringList::Insert(int index, const std::string& s) {
  // A position chosen by the caller could break the order that Find depends on; Put refuses for
  // the same reason.
  if (sorted_) throw EStringListError(std::string(msg::kSortedListError));
  TStrings::Insert(index, s);
}

void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EStringListError(std::string(msg::kSortedListError));
  TStrings::Put(index, s);
}

int TStringList::IndexOf(const std::string& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == CaseSensitive()) return;
  TStrings::SetCaseSensitive(value);
  // The setting changes how strings compare, so a sorted list has to be put in order again under
  // the new rule.
  if (sorted_) Sort();
}

// Binary search, valid only on a list sorted by CompareStrings. Without a match, index is the
// insertion point: "b" in "a", "c" gives 1.
bool TStringList::Find(const std::string& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // When duplicates are accepted, the search goes on to the left and ends at the first equal
        // string: "b" in "a", "b", "b", "c" gives 1. Otherwise one match is enough, and lo = mid
        // ends the loop.
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  Changing();
  // Stable, so strings that compare equal, such as those differing only in case, keep their
  // relative order.
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
  Changed();
}

}  // namespace vortaq::db
