// The record bitmaps of single conditions answered by the current index:
// a column compared with a constant, BETWEEN, and TEXTSEARCH through the
// full-text index (see cursor/optimizer/optimizer.h). Each bitmap is the
// set of live records the record-by-record evaluation of the condition
// selects; it is built from key ranges, reading records only to drop
// deleted ones after an inversion.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../indexes/page_holder.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/locales/word_lists.h"
#include "core/sessions/data_session.h"
#include "cursor/indexes/indexes.h"
#include "cursor/optimizer/optimizer.h"
#include "library/expression/exp_value_list.h"
#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

constexpr std::int32_t kTextFieldOffset = 1;
constexpr std::int32_t kTextWordOffset = 3;
constexpr std::int32_t kTextWordKeySize = 63;

std::string_view KeyText(const std::uint8_t* Key, std::int32_t Size) {
  const auto* text = reinterpret_cast<const char*>(Key + 1);
  std::int32_t length = 0;
  while (length < Size && text[length] != 0) ++length;
  return {text, static_cast<std::size_t>(length)};
}

// A bitmap of the same size as Model, empty.
void SizeLike(TRecordsBitmap& Bitmap, const TRecordsBitmap& Model) {
  Bitmap.SetNumOfBits(Model.NumOfBits());
  Bitmap.ClearBits();
}

}  // namespace

void SetSubSelectRangesInOneWalk(bool On) {
  SetFastPath(TFastPath::SubSelectRangesInOneWalk, On);
}

bool SubSelectRangesInOneWalk() {
  return FastPathOn(TFastPath::SubSelectRangesInOneWalk);
}

// --- Tested range walks ----------------------------------------------------------------

bool TDataCursor::KeyPasses(const std::uint8_t* Key, const TKeyCheck& Check) const {
  const bool keyNull = Key[0] == 0;
  std::string_view text = KeyText(Key, Check.FieldKeySize);
  std::string_view constant = Check.Text;
  if (Check.Operator == eoEQ || Check.Operator == eoNE) {
    bool equal;
    if (keyNull || Check.IsNull) {
      equal = keyNull && Check.IsNull;
    } else {
      if (Check.PartialLength != 0) {
        text = text.substr(0, static_cast<std::size_t>(Check.PartialLength));
        constant = constant.substr(0, static_cast<std::size_t>(Check.PartialLength));
      }
      equal = LocaleCompareText(FLocaleID, text, constant, Check.Case) == 0;
    }
    return Check.Operator == eoEQ ? equal : !equal;
  }
  // Texts order with a null as the empty text.
  const int result = LocaleCompareText(FLocaleID, keyNull ? std::string_view() : text,
                                       Check.IsNull ? std::string_view() : constant, Check.Case);
  switch (Check.Operator) {
    case eoGT:
      return result > 0;
    case eoGE:
      return result >= 0;
    case eoLT:
      return result < 0;
    default:
      return result <= 0;
  }
}

void TDataCursor::ScanTestedRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                                  TRecordsBitmap& Bitmap, const TKeyCheck& Check) {
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() { Cursor.ReadUnlockTable(); }
  } unlock{*this};
  Bitmap.ClearBits();
  if (CompareKeys(BeginKey, EndKey, FKeySize) > 0) return;
  TDataTable& table = Table();
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    bool restart = false;
    TIndexPageHolder page(table);
    std::int32_t k = 0;
    if (!DescendToFirstNotBelow(BeginKey, page, k, restart)) {
      if (restart) continue;
      return;
    }
    for (std::int32_t steps = 0;; ++steps) {
      const std::int32_t count = page->NumberOfKeys();
      if (count == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
      for (; k <= count; ++k) {
        const std::uint8_t* key = page->GetKey(k);
        if (CompareKeys(key, EndKey, FKeySize) > 0) return;
        if (KeyPasses(key, Check)) Bitmap.SetBit(page->GetRecordNumber(k));
      }
      const std::int32_t right = page->RightNumber();
      if (right == 0) return;
      if (steps >= PhysicalPagesUsed()) IndexCorrupt();
      TPage* next = nullptr;
      if (!GetSiblingPage(*page, true, next)) {
        restart = true;
        break;
      }
      page.Reset(next);
      k = 1;
    }
  }
}

// --- Comparisons -------------------------------------------------------------------------

void TDataCursor::CompareBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator,
                                std::int32_t PartialLength, const TExpToken* ConstantToken,
                                const TExpToken* FieldToken, TextCase Case) {
  RequireLocal();
  const TFieldDefinition* field =
      FieldToken != nullptr ? FilterFieldDefinition(FieldToken->FieldNumber) : nullptr;
  if (field == nullptr) {
    Bitmap.ClearBits();
    return;
  }
  TRangeCondition condition;
  if (!PrepareRangeCondition(*field, Operator, ConstantToken, PartialLength, condition)) {
    if (condition.Outcome == TRangeOutcome::Nothing) {
      Bitmap.ClearBits();
    } else {
      Bitmap.SetBits();
      RemoveDeletedFromBitmap(Bitmap);
    }
    return;
  }
  const std::uint8_t type = field->DataType;
  const std::int32_t fieldKeySize = GetFieldKeySize(*field);
  const TExpOperator op = condition.Operator;
  const std::int32_t partial = condition.PartialLength;
  // Under a locale no key lies just beside a text, and a prefix range holds
  // texts whose prefix differs in case only: such ranges test each key.
  const bool tested = FLocaleID != 0 && type == ftString && !condition.IsNull &&
                      (op == eoGT || op == eoLT || op == eoNE || partial != 0);
  TKeyCheck check;
  check.Operator = op;
  check.IsNull = condition.IsNull;
  check.PartialLength = partial;
  check.Case = Case;
  check.FieldKeySize = fieldKeySize;
  check.Text = KeyText(condition.Key.data(), fieldKeySize);
  std::array<std::uint8_t, kKeyBufferSize> begin = condition.Key;
  std::array<std::uint8_t, kKeyBufferSize> end{};
  if (op == eoNE && !condition.IsNull && partial != 0) {
    // Every record outside the prefix range, nulls and all.
    BuildRangeKeys(eoNE, type, false, false, end.data(), begin.data(), partial, fieldKeySize);
    if (tested) {
      check.Operator = eoEQ;
      ScanTestedRange(begin.data(), end.data(), Bitmap, check);
    } else {
      ScanRangeIntoBitmap(begin.data(), end.data(), Bitmap);
    }
    Bitmap.NotBits();
    RemoveDeletedFromBitmap(Bitmap);
    return;
  }
  if (op == eoNE && !condition.IsNull) {
    if (tested) {
      SetLowestKey(begin.data());
      SetHighestKey(end.data());
      ScanTestedRange(begin.data(), end.data(), Bitmap, check);
      return;
    }
    // The keys below the value and those above it, nulls included.
    BuildRangeKeys(eoLT, type, true, false, end.data(), begin.data(), 0, fieldKeySize);
    ScanRangeIntoBitmap(begin.data(), end.data(), Bitmap);
    TRecordsBitmap above;
    SizeLike(above, Bitmap);
    begin = condition.Key;
    end.fill(0);
    BuildRangeKeys(eoGT, type, true, false, end.data(), begin.data(), 0, fieldKeySize);
    ScanRangeIntoBitmap(begin.data(), end.data(), above);
    Bitmap.OrBits(above);
    return;
  }
  if (tested) {
    // The range with its bound included, the bound's equals tested away.
    const TExpOperator wide = op == eoGT ? eoGE : op == eoLT ? eoLE : op;
    BuildRangeKeys(wide, type, false, false, end.data(), begin.data(), partial, fieldKeySize);
    ScanTestedRange(begin.data(), end.data(), Bitmap, check);
    return;
  }
  BuildRangeKeys(op, type, false, condition.IsNull, end.data(), begin.data(), partial,
                 fieldKeySize);
  ScanRangeIntoBitmap(begin.data(), end.data(), Bitmap);
}

void TDataCursor::BetweenBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator,
                                const TExpToken* UpperToken, const TExpToken* LowerToken,
                                const TExpToken* FieldToken) {
  RequireLocal();
  const TFieldDefinition* field =
      FieldToken != nullptr ? FilterFieldDefinition(FieldToken->FieldNumber) : nullptr;
  if (field == nullptr) {
    Bitmap.ClearBits();
    return;
  }
  const bool lowerNull = LowerToken == nullptr || LowerToken->IsNull;
  const bool upperNull = UpperToken == nullptr || UpperToken->IsNull;
  const bool string = field->DataType == ftString;
  TRangeCondition lower;
  TRangeCondition upper;
  const bool lowerRange = PrepareRangeCondition(*field, eoGE, LowerToken, 0, lower);
  const bool upperRange = PrepareRangeCondition(*field, eoLE, UpperToken, 0, upper);
  const bool exact = lowerRange && upperRange && !lowerNull && !upperNull &&
                     lower.Operator == eoGE && upper.Operator == eoLE;
  if (Operator == eoBETWEEN) {
    if (exact) {
      // One range from the lower to the upper bound.
      std::array<std::uint8_t, kKeyBufferSize> begin = lower.Key;
      std::array<std::uint8_t, kKeyBufferSize> end = upper.Key;
      BuildRangeKeys(eoBETWEEN, field->DataType, false, false, end.data(), begin.data(), 0,
                     GetFieldKeySize(*field));
      ScanRangeIntoBitmap(begin.data(), end.data(), Bitmap);
      return;
    }
    if (!string && lowerNull != upperNull) {
      Bitmap.ClearBits();
      return;
    }
    // Exactly as evaluated: at or above the lower bound and at or below the
    // upper one.
    CompareBitmap(Bitmap, eoGE, 0, LowerToken, FieldToken);
    TRecordsBitmap below;
    SizeLike(below, Bitmap);
    CompareBitmap(below, eoLE, 0, UpperToken, FieldToken);
    Bitmap.AndBits(below);
    return;
  }
  if (lowerNull || upperNull) {
    // A null bound: every live record that BETWEEN leaves out.
    TRecordsBitmap inside;
    SizeLike(inside, Bitmap);
    BetweenBitmap(inside, eoBETWEEN, UpperToken, LowerToken, FieldToken);
    Bitmap.SetBits();
    Bitmap.XorBits(inside);
    RemoveDeletedFromBitmap(Bitmap);
    return;
  }
  // Below the lower bound, above the upper one, and the nulls, which no
  // bound holds.
  CompareBitmap(Bitmap, eoLT, 0, LowerToken, FieldToken);
  TRecordsBitmap part;
  SizeLike(part, Bitmap);
  CompareBitmap(part, eoGT, 0, UpperToken, FieldToken);
  Bitmap.OrBits(part);
  if (!string) {
    CompareBitmap(part, eoEQ, 0, nullptr, FieldToken);
    Bitmap.OrBits(part);
  }
}

// --- IN sub-selects ------------------------------------------------------------------------

bool TDataCursor::SubSelectBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator,
                                  const TExpValueList& Values,
                                  const TExpToken& FieldToken) {
  Bitmap.ClearBits();
  const TFieldDefinition* field = FilterFieldDefinition(FieldToken.FieldNumber);
  if (field == nullptr) return false;
  const std::uint8_t type = field->DataType;
  const std::int32_t fieldKeySize = GetFieldKeySize(*field);
  TRecordsBitmap scratch;
  bool plainRanges = true;
  // The plain ranges' begin and end keys, for one walk in key order.
  const bool oneWalk = SubSelectRangesInOneWalk();
  const std::size_t keySize = static_cast<std::size_t>(FKeySize);
  std::vector<std::uint8_t> ranges;
  if (oneWalk) ranges.reserve(Values.Count() * 2 * keySize);
  // Made once: each value fills the condition (and the one token) anew and
  // its range's keys within the key's bytes.
  TRangeCondition condition;
  std::array<std::uint8_t, kKeyBufferSize> endKey{};
  TExpToken loaded;
  Values.PrepareToken(loaded);
  const TExpToken* value = &loaded;
  for (std::size_t i = 0; i < Values.Count(); ++i) {
    Values.Load(i, loaded);
    const bool range = PrepareRangeCondition(*field, eoEQ, value, 0, condition);
    if (!range && condition.Outcome == TRangeOutcome::Nothing) continue;
    if (!range || condition.Operator != eoEQ || condition.PartialLength != 0) {
      // Not one plain key range: as the comparison itself is answered.
      plainRanges = false;
      SizeLike(scratch, Bitmap);
      CompareBitmap(scratch, eoEQ, 0, value, &FieldToken);
      Bitmap.OrBits(scratch);
      continue;
    }
    std::uint8_t* begin = condition.Key.data();
    BuildRangeKeys(eoEQ, type, false, condition.IsNull, endKey.data(), begin, 0, fieldKeySize);
    if (oneWalk) {
      ranges.insert(ranges.end(), begin, begin + keySize);
      ranges.insert(ranges.end(), endKey.data(), endKey.data() + keySize);
      continue;
    }
    ScanRangeIntoBitmap(begin, endKey.data(), Bitmap, true);
  }
  if (!ranges.empty()) {
    // The values come in the order of their bytes, which is not always
    // the index's.
    const std::size_t count = ranges.size() / (2 * keySize);
    const auto beginOf = [&](std::size_t i) { return ranges.data() + 2 * i * keySize; };
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    const bool plain = KeysComparePlain();
    const auto before = [&](std::uint32_t A, std::uint32_t B) {
      return (plain ? ComparePlainKeys(beginOf(A), beginOf(B), FKeySize)
                    : CompareKeys(beginOf(A), beginOf(B), FKeySize)) < 0;
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) {
      std::sort(order.begin(), order.end(), before);
      std::vector<std::uint8_t> sorted;
      sorted.reserve(ranges.size());
      for (const std::uint32_t i : order)
        sorted.insert(sorted.end(), beginOf(i), beginOf(i) + 2 * keySize);
      ranges.swap(sorted);
    }
    ScanSortedRangesIntoBitmap(ranges.data(), count, Bitmap);
  }
  if (Operator != eoNOTSUBIN) return plainRanges;
  // Every record has one key in the index, nulls too: the walk of all
  // keys gives the live records, less those of the values.
  TRecordsBitmap all;
  SizeLike(all, Bitmap);
  std::array<std::uint8_t, kKeyBufferSize> begin{};
  std::array<std::uint8_t, kKeyBufferSize> end{};
  SetLowestKey(begin.data());
  SetHighestKey(end.data());
  ScanRangeIntoBitmap(begin.data(), end.data(), all);
  Bitmap.NotBits();
  Bitmap.AndBits(all);
  return plainRanges;
}

// --- Full-text searches ------------------------------------------------------------------

void TDataCursor::TextSearchBitmap(TRecordsBitmap& Bitmap, std::uint16_t FieldNum,
                                   std::int32_t WordBufferSize, const char* WordBuffer,
                                   std::string_view FieldName) {
  RequireLocal();
  TLocaleStringList words;
  words.SetLocaleID(FLocaleID);
  std::string tableName = TableName();
  std::string fieldName(FieldName);
  DataSession().Engine().BuildWordList(tableName, fieldName, WordBuffer, WordBufferSize, words,
                                       TextSpaceChars(), TextIncludeChars(),
                                       TWordListOptions{false, true});
  Bitmap.ClearBits();
  TRecordsBitmap scratch;
  SizeLike(scratch, Bitmap);
  const TLocaleStringList& stopWords = TextStopWords();
  bool first = true;
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    int found = 0;
    if (stopWords.Find(word, found)) continue;
    std::int32_t partial = 0;
    const std::size_t star = word.find('*');
    if (star != std::string::npos) {
      word.resize(star);
      partial = static_cast<std::int32_t>(word.size());
      // A lone "*" matches nothing.
      if (partial == 0) {
        Bitmap.ClearBits();
        return;
      }
    }
    LocaleUpperCase(FLocaleID, word);
    std::array<std::uint8_t, kKeyBufferSize> begin{};
    std::array<std::uint8_t, kKeyBufferSize> end{};
    begin[0] = 1;
    WordToKey(FieldNum, begin.data() + kTextFieldOffset);
    std::memcpy(begin.data() + kTextWordOffset, word.data(),
                std::min<std::size_t>(word.size(), kMaxTextIndexWordLength));
    BuildRangeKeys(eoEQ, ftString, false, false, end.data(), begin.data(), partial,
                   kTextWordKeySize);
    ScanRangeIntoBitmap(begin.data(), end.data(), scratch);
    if (first) {
      Bitmap.Assign(scratch);
      first = false;
    } else {
      Bitmap.AndBits(scratch);
    }
  }
}

bool TDataCursor::TextSearchIndexIsExact(std::int32_t WordBufferSize, const char* WordBuffer,
                                         std::string_view FieldName) {
  TDataEngine& engine = DataSession().Engine();
  // A filter may answer differently for the keys than for the text now.
  if (engine.TextIndexFilterCallback() != nullptr ||
      engine.TextIndexTokenFilterCallback() != nullptr) {
    return false;
  }
  TLocaleStringList words;
  words.SetLocaleID(FLocaleID);
  std::string tableName = TableName();
  std::string fieldName(FieldName);
  engine.BuildWordList(tableName, fieldName, WordBuffer, WordBufferSize, words, TextSpaceChars(),
                       TextIncludeChars(), TWordListOptions{false, true});
  const TLocaleStringList& stopWords = TextStopWords();
  bool any = false;
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    int found = 0;
    if (stopWords.Find(word, found)) continue;
    const std::size_t star = word.find('*');
    if (star != std::string::npos) {
      if (star == 0 || star + 1 != word.size()) return false;
      word.pop_back();
    }
    // A longer word is cut in the key but not in the text's test.
    if (word.size() > kMaxTextIndexWordLength) return false;
    any = true;
  }
  return any;
}

}  // namespace vortaq
