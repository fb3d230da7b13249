// The full-text word index of a table (index position 31): cutting field
// values into words, the word keys of one field value, and the full-text
// tests of expressions (TextSearch, TextOccurs).
//
// A word key (68 bytes) is 1, the field number big-endian, the word
// upper-cased under the table locale and zero-padded to 61 bytes, and the
// record ID in integer key form; its reference is the physical record
// number. A value gives one key per distinct word that is not a stop word.
// Words hold at most 60 characters (the engine's BuildWordList cuts them),
// so the word area always ends in a zero.
//
// Field values go through the engine's text filter before they are cut;
// search texts do not. Neither filter can stop indexing: the engine keeps
// the text, or includes the word, when the application's callback fails.
//
// Key changes need the table write lock, held by the caller; each routine
// makes position 31 the current index and leaves it so.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/locales/word_lists.h"
#include "cursor/cursor/data_cursor.h"
#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

constexpr std::size_t kTextWordOffset = 3;
constexpr std::size_t kTextWordArea = 61;
constexpr std::size_t kTextIDOffset = kTextWordOffset + kTextWordArea;
static_assert(kTextIDOffset + kKeySuffixSize == kTextIndexKeySize);

// The text the engine's text filter leaves, freed when it is a new block.
class TFilteredText {
 public:
  TFilteredText(TDataEngine& Engine, std::string& TableName, std::string& FieldName,
                std::string_view Text) {
    const void* out = nullptr;
    std::int32_t bytes = 0;
    FIn = Text.data();
    Engine.TextIndexFilter(TableName, FieldName, Text.data(),
                           static_cast<std::int32_t>(Text.size()), out, bytes);
    FOut = static_cast<const char*>(out);
    FBytes = bytes;
  }
  ~TFilteredText() {
    if (FOut != FIn) std::free(const_cast<char*>(FOut));
  }
  TFilteredText(const TFilteredText&) = delete;
  TFilteredText& operator=(const TFilteredText&) = delete;

  const char* Data() const { return FOut; }
  std::int32_t Size() const { return FBytes; }

 private:
  const char* FIn = nullptr;
  const char* FOut = nullptr;
  std::int32_t FBytes = 0;
};

// A search word ending in "*" with something before it stands for every
// word that begins with that part.
bool IsPrefixWord(const std::string& Word) {
  return Word.size() > 1 && Word.back() == '*';
}

bool StartsWith(TLocaleID LocaleID, const std::string& Word, const std::string& Prefix) {
  return LocaleCompareStr(LocaleID, Word.c_str(), Prefix.c_str(), Prefix.size(),
                          TextCase::Ignore) == 0;
}

// The distinct words of Text, upper-cased under no locale, in byte order:
// what the case-ignoring word list of the text holds (the same cutting,
// the same words kept), without the list. Only without a token filter,
// which may drop or rewrite words.
std::vector<std::string> UpperWordsInByteOrder(std::string_view Text, const TCharSet& SpaceChars,
                                               const TCharSet& IncludeChars) {
  const LocaleRankTable& upper = GetLocaleRankTable(kNoLocale, CompareRule::kLinguisticIgnoreCase);
  std::vector<std::string> words;
  std::string word;
  for (const char c : Text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (SpaceChars.Contains(byte)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (IncludeChars.Contains(byte) && word.size() < kMaxTextIndexWordLength) {
      word.push_back(static_cast<char>(upper[byte]));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Whether the value from P on holds Term as a word, or a word it begins
// when Prefix, comparing upper-cased bytes, words cut as TextSearch cuts
// them (Kinds; at most the longest word kept). A word is given up at its
// first character that differs, and the rest of it passed over without
// being kept: most words of a value differ from the term at once. Term is
// not empty.
bool HoldsUpperWord(const std::uint8_t* P, const std::uint8_t* End,
                    const std::array<std::uint8_t, 256>& Kinds, const LocaleRankTable& Upper,
                    std::string_view Term, bool Prefix, std::uint8_t Space, std::uint8_t Word) {
  const auto* term = reinterpret_cast<const std::uint8_t*>(Term.data());
  const std::size_t n = Term.size();
  while (P < End) {
    std::size_t length = 0;
    bool same = true;
    for (; P < End; ++P) {
      const std::uint8_t kind = Kinds[*P];
      if (kind == Space) break;
      if (kind != Word || length >= kMaxTextIndexWordLength) continue;
      if (length < n ? term[length] == static_cast<std::uint8_t>(Upper[*P]) : Prefix) {
        ++length;
        continue;
      }
      same = false;
      break;
    }
    if (!same) {
      while (P < End && Kinds[*P] != Space) ++P;
    } else if (length >= n) {
      return true;
    }
    if (P < End) ++P;  // the space
  }
  return false;
}

}  // namespace

bool TDataCursor::IsTextIndexedField(std::uint16_t FieldNum) {
  if (FieldNum == 0) return false;
  const TIndexDefinition& text = *Table().GetIndexDefinition(kTextIndexSlot);
  for (std::size_t i = 0; i < kMaxKeyFields; ++i) {
    const std::uint16_t number = text.KeyFields.Fields[i];
    if (number == 0) return false;
    if (number == FieldNum) return true;
  }
  return false;
}

void TDataCursor::BuildTextWordList(std::string_view FieldName, std::string_view Text,
                                    TLocaleStringList& WordList, bool Occurrences,
                                    bool PartialWords) {
  if (!FTextParamsRead) GetTextIndexParams();
  WordList.SetLocaleID(FLocaleID);
  WordList.SetDuplicates(TDuplicates::dupIgnore);
  std::string table(FTableName);
  std::string field(FieldName);
  TWordListOptions options;
  options.Occurrences = Occurrences;
  options.PartialWords = PartialWords;
  DataSession().Engine().BuildWordList(table, field, Text.data(),
                                       static_cast<std::int32_t>(Text.size()), WordList,
                                       FTextSpaceChars, FTextIncludeChars, options);
}

void TDataCursor::BuildFilteredWordList(std::string_view FieldName, std::string_view Text,
                                        TLocaleStringList& WordList, bool Occurrences) {
  std::string table(FTableName);
  std::string field(FieldName);
  const TFilteredText filtered(DataSession().Engine(), table, field, Text);
  BuildTextWordList(FieldName,
                    std::string_view(filtered.Data(), static_cast<std::size_t>(filtered.Size())),
                    WordList, Occurrences, false);
}

bool TDataCursor::IsTextStopWord(const std::string& Word) {
  int index = 0;
  return FTextStopWords.Find(Word, index);
}

void TDataCursor::BuildWordKey(std::uint16_t FieldNum, const std::string& Word,
                               std::int32_t RecordID, std::uint8_t* Key) const {
  std::memset(Key, 0, kTextIndexKeySize);
  Key[0] = 1;
  Key[1] = static_cast<std::uint8_t>(FieldNum >> 8);
  Key[2] = static_cast<std::uint8_t>(FieldNum & 0xFF);
  // The engine cuts words to 60 characters; a longer one here would be a
  // word the cutting did not make.
  const std::size_t length = std::min(Word.size(), kTextWordArea - 1);
  std::string upper(Word.data(), length);
  LocaleUpperCase(FLocaleID, upper);
  std::memcpy(Key + kTextWordOffset, upper.data(), upper.size());
  IntegerToKey(RecordID, Key + kTextIDOffset);
}

void TDataCursor::AddWords(std::uint16_t FieldNum, std::string_view FieldName,
                           std::int32_t RecordNumber, std::int32_t RecordID,
                           std::string_view Text) {
  RequireLocal();
  std::array<std::uint8_t, kKeyBufferSize> key{};
  if (FLocaleID == kNoLocale && DataSession().Engine().TextIndexTokenFilterCallback() == nullptr) {
    if (!FTextParamsRead) GetTextIndexParams();
    std::string table(FTableName);
    std::string field(FieldName);
    const TFilteredText filtered(DataSession().Engine(), table, field, Text);
    const std::vector<std::string> words = UpperWordsInByteOrder(
        std::string_view(filtered.Data(), static_cast<std::size_t>(std::max(0, filtered.Size()))),
        FTextSpaceChars, FTextIncludeChars);
    SelectIndex(kTextIndexSlot);
    for (const std::string& word : words) {
      if (IsTextStopWord(word)) continue;
      BuildWordKey(FieldNum, word, RecordID, key.data());
      AddKey(key.data(), RecordNumber);
    }
    return;
  }
  TLocaleStringList words;
  BuildFilteredWordList(FieldName, Text, words, false);
  SelectIndex(kTextIndexSlot);
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words.Strings(i))) continue;
    BuildWordKey(FieldNum, words.Strings(i), RecordID, key.data());
    AddKey(key.data(), RecordNumber);
  }
}

void TDataCursor::DeleteWords(std::uint16_t FieldNum, std::string_view FieldName,
                              std::int32_t RecordID, std::string_view Text) {
  RequireLocal();
  TLocaleStringList words;
  BuildFilteredWordList(FieldName, Text, words, false);
  SelectIndex(kTextIndexSlot);
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words.Strings(i))) continue;
    BuildWordKey(FieldNum, words.Strings(i), RecordID, key.data());
    if (KeyExists(key.data())) RemoveKey(key.data());
  }
}

bool TDataCursor::UpdateWords(std::uint16_t FieldNum, std::string_view FieldName,
                              std::int32_t RecordNumber, std::int32_t OldRecordID,
                              std::int32_t NewRecordID, std::string_view OldText,
                              std::string_view NewText) {
  RequireLocal();
  TLocaleStringList newWords;
  TLocaleStringList oldWords;
  BuildFilteredWordList(FieldName, NewText, newWords, false);
  BuildFilteredWordList(FieldName, OldText, oldWords, false);
  if (OldRecordID == NewRecordID) {
    // Words in both values keep their keys.
    for (int i = oldWords.Count() - 1; i >= 0; --i) {
      int index = 0;
      if (newWords.Find(oldWords.Strings(i), index)) {
        newWords.Delete(index);
        oldWords.Delete(i);
      }
    }
  }
  SelectIndex(kTextIndexSlot);
  bool changed = false;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (int i = 0; i < oldWords.Count(); ++i) {
    if (IsTextStopWord(oldWords.Strings(i))) continue;
    BuildWordKey(FieldNum, oldWords.Strings(i), OldRecordID, key.data());
    RemoveKey(key.data());
    changed = true;
  }
  for (int i = 0; i < newWords.Count(); ++i) {
    if (IsTextStopWord(newWords.Strings(i))) continue;
    BuildWordKey(FieldNum, newWords.Strings(i), NewRecordID, key.data());
    AddKey(key.data(), RecordNumber);
    changed = true;
  }
  return changed;
}

bool TDataCursor::VerifyWords(std::uint16_t FieldNum, std::string_view FieldName,
                              std::int32_t RecordNumber, std::int32_t RecordID,
                              std::string_view Text) {
  RequireLocal();
  TLocaleStringList words;
  BuildFilteredWordList(FieldName, Text, words, false);
  SelectIndex(kTextIndexSlot);
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words.Strings(i))) continue;
    BuildWordKey(FieldNum, words.Strings(i), RecordID, key.data());
    if (!VerifyKey(key.data(), RecordNumber)) return false;
  }
  return true;
}

bool TDataCursor::TextSearch(const TTextSearchRequest& Request) {
  // A token filter may veto or rewrite value words: the lists say what it
  // leaves.
  if (DataSession().Engine().TextIndexTokenFilterCallback() != nullptr) {
    return TextSearchByWordLists(Request);
  }
  if (!FTextParamsRead) GetTextIndexParams();
  const std::string_view searchText(
      Request.SearchWordBuffer,
      static_cast<std::size_t>(std::max(0, Request.SearchWordBufferSize)));
  // A scan tests every record against the same text: its words are cut
  // once.
  const std::size_t nameSize = Request.FieldName.size();
  const bool same = FSearchTermsValid && FSearchTermsKey.size() == nameSize + 1 + searchText.size() &&
                    FSearchTermsKey.compare(0, nameSize, Request.FieldName) == 0 &&
                    FSearchTermsKey.compare(nameSize + 1, std::string::npos, searchText) == 0;
  if (!same) {
    TLocaleStringList search;
    BuildTextWordList(Request.FieldName, searchText, search, false, true);
    // The words to find: prefixes without their "*", whole words other
    // than stop words.
    FSearchTerms.clear();
    for (int i = 0; i < search.Count(); ++i) {
      const std::string& word = search.Strings(i);
      if (IsPrefixWord(word)) {
        FSearchTerms.push_back({word.substr(0, word.size() - 1), true});
      } else if (!IsTextStopWord(word)) {
        FSearchTerms.push_back({word, false});
      }
    }
    for (std::size_t c = 0; c < FSearchCharKinds.size(); ++c) {
      const auto byte = static_cast<std::uint8_t>(c);
      FSearchCharKinds[c] = FTextSpaceChars.Contains(byte)     ? kSearchCharSpace
                            : FTextIncludeChars.Contains(byte) ? kSearchCharWord
                                                               : kSearchCharSkipped;
    }
    // Without a locale, case is ignored by comparing upper-cased bytes:
    // the words are kept upper-cased, and each value word is upper-cased
    // as it is cut.
    if (FLocaleID == kNoLocale) {
      for (TSearchTerm& term : FSearchTerms) LocaleUpperCase(kNoLocale, term.Text);
    }
    FSearchTermsKey.assign(Request.FieldName);
    FSearchTermsKey.push_back('\0');
    FSearchTermsKey.append(searchText);
    FSearchTermsValid = true;
  }
  // The words still to find, reordered as they are found.
  std::vector<TSearchTerm>& terms = FSearchTerms;
  std::string table(FTableName);
  std::string field(Request.FieldName);
  const TFilteredText filtered(
      DataSession().Engine(), table, field,
      std::string_view(Request.ValueWordBuffer,
                       static_cast<std::size_t>(std::max(0, Request.ValueWordBufferSize))));
  if (terms.empty()) return true;
  // The value's words as the engine cuts them, each tested against the
  // words not yet found: no list is built, and the walk ends once every
  // word is found. A character ends a word (space), joins it (included,
  // up to the longest word) or is passed over.
  const auto* text = reinterpret_cast<const std::uint8_t*>(filtered.Data());
  const std::int32_t size = text != nullptr && filtered.Size() > 0 ? filtered.Size() : 0;
  const std::uint8_t* p = text;
  const std::uint8_t* const end = text + size;
  const std::array<std::uint8_t, 256>& kinds = FSearchCharKinds;
  std::size_t left = terms.size();
  std::array<char, kMaxTextIndexWordLength + 1> word{};
  const bool bytes = FLocaleID == kNoLocale;
  const LocaleRankTable& upper = GetLocaleRankTable(kNoLocale, CompareRule::kLinguisticIgnoreCase);
  while (p < end && left > 0) {
    if (bytes && left == 1 && !terms[0].Text.empty()) {
      return HoldsUpperWord(p, end, kinds, upper, terms[0].Text, terms[0].Prefix,
                            kSearchCharSpace, kSearchCharWord);
    }
    std::size_t length = 0;
    for (; p < end; ++p) {
      const std::uint8_t kind = kinds[*p];
      if (kind == kSearchCharSpace) break;
      if (kind == kSearchCharWord && length < kMaxTextIndexWordLength) {
        word[length++] = static_cast<char>(bytes ? upper[*p] : *p);
      }
    }
    if (p < end) ++p;  // the space
    if (length == 0) continue;
    word[length] = '\0';
    const std::string_view found(word.data(), length);
    for (std::size_t t = 0; t < left;) {
      const TSearchTerm& term = terms[t];
      const std::size_t n = term.Text.size();
      const bool match =
          bytes ? (term.Prefix ? length >= n : length == n) &&
                      std::memcmp(word.data(), term.Text.data(), n) == 0
          : term.Prefix ? LocaleCompareStr(FLocaleID, word.data(), term.Text.c_str(),
                                         term.Text.size(), TextCase::Ignore) == 0
                      : LocaleCompareText(FLocaleID, found, term.Text, TextCase::Ignore) == 0;
      if (match) {
        std::swap(terms[t], terms[--left]);
      } else {
        ++t;
      }
    }
  }
  return left == 0;
}

bool TDataCursor::TextSearchByWordLists(const TTextSearchRequest& Request) {
  TLocaleStringList search;
  TLocaleStringList value;
  BuildTextWordList(
      Request.FieldName,
      std::string_view(Request.SearchWordBuffer,
                       static_cast<std::size_t>(std::max(0, Request.SearchWordBufferSize))),
      search, false, true);
  BuildFilteredWordList(
      Request.FieldName,
      std::string_view(Request.ValueWordBuffer,
                       static_cast<std::size_t>(std::max(0, Request.ValueWordBufferSize))),
      value, false);
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Strings(i);
    if (IsPrefixWord(word)) {
      const std::string prefix = word.substr(0, word.size() - 1);
      bool found = false;
      for (int j = 0; j < value.Count() && !found; ++j) {
        found = StartsWith(FLocaleID, value.Strings(j), prefix);
      }
      if (!found) return false;
      continue;
    }
    if (IsTextStopWord(word)) continue;
    int index = 0;
    if (!value.Find(word, index)) return false;
  }
  return true;
}

std::int32_t TDataCursor::TextOccurs(const TTextSearchRequest& Request) {
  TLocaleStringList search;
  TLocaleStringList value;
  BuildTextWordList(
      Request.FieldName,
      std::string_view(Request.SearchWordBuffer,
                       static_cast<std::size_t>(std::max(0, Request.SearchWordBufferSize))),
      search, false, true);
  BuildFilteredWordList(
      Request.FieldName,
      std::string_view(Request.ValueWordBuffer,
                       static_cast<std::size_t>(std::max(0, Request.ValueWordBufferSize))),
      value, true);
  // Each count is at most 65535 and there are at most a few thousand
  // search words; the sum is kept in 64 bits and capped all the same.
  std::int64_t total = 0;
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Strings(i);
    if (IsPrefixWord(word)) {
      const std::string prefix = word.substr(0, word.size() - 1);
      for (int j = 0; j < value.Count(); ++j) {
        if (StartsWith(FLocaleID, value.Strings(j), prefix)) total += value.Objects(j);
      }
      continue;
    }
    if (IsTextStopWord(word)) continue;
    int index = 0;
    if (value.Find(word, index)) total += value.Objects(index);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, 2147483647));
}

}  // namespace vortaq
