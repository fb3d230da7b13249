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
//
// Gathered word keys: while only this session's cursors see a table's
// pages (a cursor holding it exclusively, or inside a transaction) an
// append keeps its word keys back, and they go into the tree sorted, in
// one pass that fills pages from the right edge where they all come after
// its last key. The table runs that pass before anything reads or changes
// the word index's root, before its caches are written or committed, and
// forgets the keys with a rolled-back transaction; the cursor runs it
// when it closes and before work that needs the table to itself. The tree
// holds the same keys in the same order as one made key by key.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/with_cleanup.h"
#include "core/engine/data_engine.h"
#include "core/locales/word_lists.h"
#include "cursor/cursor/data_cursor.h"
#include "library/keys/index_keys.h"
#include "cursor/indexes/indexes.h"
#include "library/text/code_page.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

constexpr std::size_t kTextWordOffset = 3;
constexpr std::size_t kTextWordArea = 61;
constexpr std::size_t kTextIDOffset = kTextWordOffset + kTextWordArea;
static_assert(kTextIDOffset + kKeySuffixSize == kTextIndexKeySize);
// The longest word whose key has a compact gathered form: the field
// number and the word within key bytes 1-16.
constexpr std::size_t kCompactWordLength = 16 - 2;

std::uint64_t LoadBE64(const std::uint8_t* P) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | P[i];
  return value;
}

std::uint32_t LoadBE32(const std::uint8_t* P) {
  return (std::uint32_t{P[0]} << 24) | (std::uint32_t{P[1]} << 16) | (std::uint32_t{P[2]} << 8) |
         P[3];
}
// The most a cursor keeps back, exclusive or in a transaction (about
// 1,400,000 keys of short words, 460,000 of long ones or under a locale):
// past it the keys go in and gathering starts again.
constexpr std::size_t kMostGatheredWordKeyBytes = std::size_t{32} << 20;
// The room a cursor's first full gathered key takes (a few dozen memos'
// keys), and the most it keeps for the next batch once its keys went in:
// a load gathers batch after batch, and each regrown buffer is copied and
// touched anew.
constexpr std::size_t kFirstGatheredWordKeyBytes = std::size_t{64} << 10;
constexpr std::size_t kKeptGatheredWordKeyBytes = std::size_t{8} << 20;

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

// A word of a value as UpperWordsInByteOrder keeps it, zero-padded: with
// no zero byte in a word the padded bytes order and compare as the words
// do.
struct TWordSlot {
  std::array<char, kTextWordArea> Bytes;
  std::uint8_t Length;
};

bool SlotLess(const TWordSlot& A, const TWordSlot& B) {
  return std::memcmp(A.Bytes.data(), B.Bytes.data(), kTextWordArea) < 0;
}

bool SlotEqual(const TWordSlot& A, const TWordSlot& B) {
  return std::memcmp(A.Bytes.data(), B.Bytes.data(), kTextWordArea) == 0;
}

// The words UpperWordsInByteOrder gives, into Slots (kept between calls so
// that cutting allocates nothing once it has grown). Words hold at most
// kMaxTextIndexWordLength < kTextWordArea bytes, so each ends in a zero.
// False (Slots then meaning nothing) when a word would hold a zero byte.
bool CutUpperWords(std::string_view Text, const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                   std::vector<TWordSlot>& Slots) {
  static_assert(kMaxTextIndexWordLength < kTextWordArea);
  const LocaleRankTable& upper = GetLocaleRankTable(kNoLocale, CompareRule::kLinguisticIgnoreCase);
  Slots.clear();
  TWordSlot word{};
  std::size_t length = 0;
  const auto close = [&] {
    if (length == 0) return;
    word.Length = static_cast<std::uint8_t>(length);
    Slots.push_back(word);
    std::memset(word.Bytes.data(), 0, length);
    length = 0;
  };
  for (const char c : Text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (SpaceChars.Contains(byte)) {
      close();
    } else if (IncludeChars.Contains(byte) && length < kMaxTextIndexWordLength) {
      const auto kept = static_cast<char>(upper[byte]);
      if (kept == 0) return false;
      word.Bytes[length++] = kept;
    }
  }
  close();
  std::sort(Slots.begin(), Slots.end(), SlotLess);
  Slots.erase(std::unique(Slots.begin(), Slots.end(), SlotEqual), Slots.end());
  return true;
}

// What cutting makes of a byte: a space ends a word, a skipped byte is
// passed over, any other value is the byte as kept in the word
// (upper-cased).
constexpr std::uint16_t kCutSpace = 0x100;
constexpr std::uint16_t kCutSkipped = 0x200;
using TCutKinds = std::array<std::uint16_t, 256>;

// The kinds of the bytes for these character sets, made again only when
// the sets change: every value of a load is cut with the same ones.
const TCutKinds& CutKinds(const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
  struct TMade {
    TCharSet Space;
    TCharSet Include;
    bool Made = false;
    TCutKinds Kinds;
  };
  thread_local TMade made;
  if (made.Made && std::memcmp(made.Space.Bits, SpaceChars.Bits, sizeof SpaceChars.Bits) == 0 &&
      std::memcmp(made.Include.Bits, IncludeChars.Bits, sizeof IncludeChars.Bits) == 0) {
    return made.Kinds;
  }
  const LocaleRankTable& upper = GetLocaleRankTable(kNoLocale, CompareRule::kLinguisticIgnoreCase);
  for (std::size_t c = 0; c < made.Kinds.size(); ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    made.Kinds[c] = SpaceChars.Contains(byte)     ? kCutSpace
                    : IncludeChars.Contains(byte) ? static_cast<std::uint8_t>(upper[byte])
                                                  : kCutSkipped;
  }
  made.Space = SpaceChars;
  made.Include = IncludeChars;
  made.Made = true;
  return made.Kinds;
}

// The words' first 8 bytes, big-endian: most words differ there, and the
// rest is compared only when they do not.
std::uint64_t SlotHead(const TWordSlot& Slot) {
  return LoadBE64(reinterpret_cast<const std::uint8_t*>(Slot.Bytes.data()));
}

// CutUpperWords through the kinds of the bytes, the words sorted by their
// heads first: the same words in the same order.
bool CutUpperWordsByKinds(std::string_view Text, const TCutKinds& Kinds,
                          std::vector<TWordSlot>& Slots) {
  Slots.clear();
  TWordSlot word{};
  std::size_t length = 0;
  const auto close = [&] {
    if (length == 0) return;
    word.Length = static_cast<std::uint8_t>(length);
    Slots.push_back(word);
    std::memset(word.Bytes.data(), 0, length);
    length = 0;
  };
  for (const char c : Text) {
    const std::uint16_t kind = Kinds[static_cast<std::uint8_t>(c)];
    if (kind < kCutSpace) {
      if (length < kMaxTextIndexWordLength) {
        if (kind == 0) return false;
        word.Bytes[length++] = static_cast<char>(kind);
      }
    } else if (kind == kCutSpace) {
      close();
    }
  }
  close();
  thread_local std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  order.clear();
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    order.emplace_back(SlotHead(Slots[i]), static_cast<std::uint32_t>(i));
  }
  const auto less = [&](const std::pair<std::uint64_t, std::uint32_t>& A,
                        const std::pair<std::uint64_t, std::uint32_t>& B) {
    if (A.first != B.first) return A.first < B.first;
    return std::memcmp(Slots[A.second].Bytes.data() + 8, Slots[B.second].Bytes.data() + 8,
                       kTextWordArea - 8) < 0;
  };
  std::sort(order.begin(), order.end(), less);
  thread_local std::vector<TWordSlot> sorted;
  sorted.clear();
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Equal words lie next to each other: one is kept.
    if (i > 0 && !less(order[i - 1], order[i])) continue;
    sorted.push_back(Slots[order[i].second]);
  }
  Slots.swap(sorted);
  return true;
}

// A gathered word key: the key and its 4-byte record number.
constexpr std::size_t kGatheredWidth = kTextIndexKeySize + sizeof(std::int32_t);

// The key a compact gathered word stands for, and its record number,
// into Entry (kGatheredWidth bytes).
void MakeGatheredKey(const TGatheredWordKey& Word, std::uint8_t* Entry) {
  std::memset(Entry, 0, kTextIndexKeySize);
  Entry[0] = 1;
  for (int i = 7; i >= 0; --i) {
    Entry[1 + i] = static_cast<std::uint8_t>(Word.Head >> (8 * (7 - i)));
    Entry[9 + i] = static_cast<std::uint8_t>(Word.Next >> (8 * (7 - i)));
  }
  Entry[kTextIDOffset] = static_cast<std::uint8_t>(Word.ID >> 24);
  Entry[kTextIDOffset + 1] = static_cast<std::uint8_t>(Word.ID >> 16);
  Entry[kTextIDOffset + 2] = static_cast<std::uint8_t>(Word.ID >> 8);
  Entry[kTextIDOffset + 3] = static_cast<std::uint8_t>(Word.ID);
  std::memcpy(Entry + kTextIndexKeySize, &Word.Number, sizeof Word.Number);
}

// A word key under no locale as a compact gathered word: only when the
// key is made again from it (its word ends within the first 14 bytes and
// zeros alone follow), which also makes the parts order as the keys do
// (such keys compare as bytes).
bool CompactGatheredWord(const std::uint8_t* Key, std::int32_t Number,
                         TGatheredWordKey& Word) {
  if (Key[0] != 1) return false;
  for (std::size_t i = 17; i < kTextIDOffset; ++i) {
    if (Key[i] != 0) return false;
  }
  const auto load = [](const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
  };
  Word.Head = load(Key + 1);
  Word.Next = load(Key + 9);
  Word.ID = static_cast<std::uint32_t>(load(Key + kTextIDOffset - 4) & 0xFFFFFFFFu);
  Word.Number = Number;
  return true;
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
  // A word is looked up once per word of every text indexed: the lengths
  // spare most of them the search of the list.
  if (WordKeyShortcutsUsed() && FTextStopWords.GetLocaleID() == kNoLocale && !Word.empty()) {
    if (!FStopWordLengthsValid) {
      FStopWordLengths.fill(0);
      for (int i = 0; i < FTextStopWords.Count(); ++i) {
        const std::string& stop = FTextStopWords.Strings(i);
        const std::size_t length = stop.size();
        // No bit for the empty word or the long ones: every word of such a
        // first byte is searched.
        const auto first =
            static_cast<std::uint8_t>(AnsiUpperChar(stop.empty() ? '\0' : stop[0]));
        FStopWordLengths[first] |= length == 0 || length >= 64 ? ~std::uint64_t{0}
                                                               : std::uint64_t{1} << length;
      }
      FStopWordLengthsValid = true;
    }
    const auto first = static_cast<std::uint8_t>(AnsiUpperChar(Word[0]));
    const std::uint64_t lengths = FStopWordLengths[first];
    if (Word.size() < 64 && (lengths >> Word.size() & 1u) == 0) return false;
  }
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
    const std::string_view value(filtered.Data(),
                                 static_cast<std::size_t>(std::max(0, filtered.Size())));
    thread_local std::vector<TWordSlot> slots;
    const bool byKinds = WordsCutByKinds();
    if (WordKeyShortcutsUsed() &&
        (byKinds ? CutUpperWordsByKinds(value, CutKinds(FTextSpaceChars, FTextIncludeChars), slots)
                 : CutUpperWords(value, FTextSpaceChars, FTextIncludeChars, slots))) {
      SelectIndex(kTextIndexSlot);
      static const std::array<std::uint8_t, 256> keyUpper = [] {
        std::array<std::uint8_t, 256> map{};
        for (std::size_t c = 0; c < map.size(); ++c) {
          map[c] = static_cast<std::uint8_t>(LocaleUpperChar(kNoLocale, static_cast<char>(c)));
        }
        return map;
      }();
      std::string word;
      // A short word's key in its compact form, made from the cut word:
      // the parts CompactGatheredWord takes from the whole key.
      const bool direct = FGatherWordKeys && DirectCompactWordKeys();
      std::uint8_t id[4];
      IntegerToKey(RecordID, id);
      TGatheredWordKey compact{};
      compact.ID = LoadBE32(id);
      compact.Number = RecordNumber;
      for (const TWordSlot& slot : slots) {
        // A word whose first byte and length no stop word has is none
        // (what IsTextStopWord tells first), without being made a string.
        const bool plain = byKinds && FStopWordLengthsValid &&
                           FTextStopWords.GetLocaleID() == kNoLocale && slot.Length < 64 &&
                           (FStopWordLengths[static_cast<std::uint8_t>(AnsiUpperChar(
                                slot.Bytes[0]))] >> slot.Length & 1u) == 0;
        if (!plain) {
          word.assign(slot.Bytes.data(), slot.Length);
          if (IsTextStopWord(word)) continue;
        }
        if (direct && slot.Length <= kCompactWordLength) {
          std::array<std::uint8_t, 16> parts{};
          parts[0] = static_cast<std::uint8_t>(FieldNum >> 8);
          parts[1] = static_cast<std::uint8_t>(FieldNum & 0xFF);
          for (std::size_t i = 0; i < slot.Length; ++i) {
            parts[2 + i] = keyUpper[static_cast<std::uint8_t>(slot.Bytes[i])];
          }
          compact.Head = LoadBE64(parts.data());
          compact.Next = LoadBE64(parts.data() + 8);
          AddCompactWordKey(compact);
          continue;
        }
        // What BuildWordKey makes of the word.
        std::memset(key.data(), 0, kTextIndexKeySize);
        key[0] = 1;
        key[1] = static_cast<std::uint8_t>(FieldNum >> 8);
        key[2] = static_cast<std::uint8_t>(FieldNum & 0xFF);
        for (std::size_t i = 0; i < slot.Length; ++i) {
          key[kTextWordOffset + i] = keyUpper[static_cast<std::uint8_t>(slot.Bytes[i])];
        }
        IntegerToKey(RecordID, key.data() + kTextIDOffset);
        AddWordKey(key.data(), RecordNumber);
      }
      return;
    }
    const std::vector<std::string> words = UpperWordsInByteOrder(value, FTextSpaceChars,
                                                                 FTextIncludeChars);
    SelectIndex(kTextIndexSlot);
    for (const std::string& word : words) {
      if (IsTextStopWord(word)) continue;
      BuildWordKey(FieldNum, word, RecordID, key.data());
      AddWordKey(key.data(), RecordNumber);
    }
    return;
  }
  TLocaleStringList words;
  BuildFilteredWordList(FieldName, Text, words, false);
  SelectIndex(kTextIndexSlot);
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words.Strings(i))) continue;
    BuildWordKey(FieldNum, words.Strings(i), RecordID, key.data());
    AddWordKey(key.data(), RecordNumber);
  }
}

void TDataCursor::SortWordKeys(std::vector<const std::uint8_t*>& Keys) const {
  // Word keys are distinct (the record ID ends each), so any sort gives
  // the one order.
  std::sort(Keys.begin(), Keys.end(), [this](const std::uint8_t* a, const std::uint8_t* b) {
    return CompareKeys(a, b, FKeySize) < 0;
  });
}

bool TDataCursor::MayGatherWordKeys() const {
  return WordKeyShortcutsUsed() && !IsRemote() && !FAlteringStructure &&
         (FExclusive || InTransaction());
}

void TDataCursor::AddWordKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
  if (!FGatherWordKeys) {
    AddKey(Key, RecordNumber);
    return;
  }
  StartGatheringWordKeys();
  TGatheredWordKey word;
  if (FLocaleID == kNoLocale && CompactGatheredWord(Key, RecordNumber, word)) {
    FGatheredWords.Add(word);
  } else {
    std::vector<std::uint8_t>& kept = FGatheredWordKeys;
    if (kept.capacity() < kFirstGatheredWordKeyBytes) kept.reserve(kFirstGatheredWordKeyBytes);
    // Appended: each byte is written once.
    const auto* number = reinterpret_cast<const std::uint8_t*>(&RecordNumber);
    kept.insert(kept.end(), Key, Key + kTextIndexKeySize);
    kept.insert(kept.end(), number, number + sizeof RecordNumber);
  }
  BoundGatheredWordKeys();
}

void TDataCursor::AddCompactWordKey(const TGatheredWordKey& Word) {
  StartGatheringWordKeys();
  FGatheredWords.Add(Word);
  BoundGatheredWordKeys();
}

void TDataCursor::StartGatheringWordKeys() {
  if (HoldsGatheredWordKeys()) return;
  TDataTable& table = Table();
  // Another cursor's kept keys go in first: the table keeps one set.
  if (table.HeldBackWordsOwner() != nullptr) table.DoHeldBackWords();
  table.SetHeldBackWords(this, [this](bool Discard) {
    if (Discard) {
      FGatheredWordKeys = {};
      FGatheredWords.Clear(0);
    } else {
      AddGatheredWordKeys();
    }
  });
}

void TDataCursor::BoundGatheredWordKeys() {
  if (FGatheredWordKeys.size() + FGatheredWords.Size() * sizeof(TGatheredWordKey) >=
      kMostGatheredWordKeyBytes) {
    AddGatheredWordKeys();
  }
}

void TDataCursor::AddGatheredWordKeys() {
  if (!HoldsGatheredWordKeys()) return;
  // Taken out first: whatever happens below, nothing is put in twice and
  // the table holds no work for this cursor.
  std::vector<std::uint8_t> kept = std::move(FGatheredWordKeys);
  TGatheredWords words;
  std::swap(words, FGatheredWords);
  FGatheredWordKeys.clear();
  Table().SetHeldBackWords(this, nullptr);
  const std::uint8_t indexPos = FIndexPos;
  if (indexPos != kTextIndexSlot) ReloadIndex(kTextIndexSlot);
  WithCleanup(
      [&] {
        // The full keys sorted by comparing them, the compact ones by their
        // parts; the two merged go in a slice at a time, the compact ones
        // made again into one small buffer used over and over.
        std::vector<const std::uint8_t*> full(kept.size() / kGatheredWidth);
        for (std::size_t i = 0; i < full.size(); ++i) full[i] = kept.data() + i * kGatheredWidth;
        SortWordKeys(full);
        words.Start();
        constexpr std::size_t kSlice = 8192;
        std::vector<std::uint8_t> made(kSlice * kGatheredWidth);
        std::vector<const std::uint8_t*> order;
        order.reserve(kSlice);
        std::size_t f = 0;
        std::size_t m = 0;
        std::array<std::uint8_t, kGatheredWidth> probe{};
        for (;;) {
          const TGatheredWordKey* word = words.Peek();
          if (f == full.size() && word == nullptr) break;
          bool takeWord = f == full.size();
          if (!takeWord && word != nullptr) {
            MakeGatheredKey(*word, probe.data());
            takeWord = CompareKeys(probe.data(), full[f], FKeySize) < 0;
          }
          if (takeWord) {
            std::uint8_t* entry = made.data() + m++ * kGatheredWidth;
            MakeGatheredKey(*word, entry);
            words.Pop();
            order.push_back(entry);
          } else {
            order.push_back(full[f++]);
          }
          if (order.size() == kSlice || m == kSlice) {
            AddSortedKeys(order);
            order.clear();
            m = 0;
          }
        }
        AddSortedKeys(order);
        // The room serves the next batch, unless a big load left it big.
        if (FGatheredWordKeys.capacity() == 0 && kept.capacity() <= kKeptGatheredWordKeyBytes) {
          kept.clear();
          FGatheredWordKeys = std::move(kept);
        }
        if (FGatheredWords.Empty()) {
          words.Clear(kKeptGatheredWordKeyBytes);
          std::swap(words, FGatheredWords);
        }
      },
      [&] {
        if (indexPos != kTextIndexSlot) ReloadIndex(indexPos);
      });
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
