/*
 * Compares and case-maps single-byte text under a locale id. kNoLocale works on plain bytes; other
 * ids become a slot, and text is widened to UTF-16 for that slot's ICU collator, which belongs to
 * the calling thread. Whole texts go through CompareUnder, while single characters and case
 * changes read 256-entry tables. Those tables are built once per slot, with the same collators,
 * and then shared read-only by all threads.
 */
#include "library/locale_compare.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <numeric>

#include "library/code_page.h"

namespace vortaq {

namespace {

// Slots: one per entry of the locale table, plus one (ICU's root collation)
// for ids the table does not hold. Slot 0, "ANSI Standard", is never used
// for collation because id 0 compares bytes.
constexpr std::size_t kRootSlot = kBuiltInLocaleCount;
constexpr std::size_t kSlotCount = kBuiltInLocaleCount + 1;
// A rule's numeric value indexes arrays of this size, so a new CompareRule needs this count raised
// and a case in OpenCollator.
constexpr std::size_t kRuleCount = 4;
constexpr std::size_t kStackChars = 256;

bool RuleIgnoresCase(CompareRule rule) {
  return rule == CompareRule::kLinguisticIgnoreCase || rule == CompareRule::kAnsiIgnoreCase;
}

// Remembers the last id per thread, since runs of comparisons tend to use the same one. An id
// found nowhere in the table is remembered with kRootSlot too. Callers deal with kNoLocale first;
// here it would match the initial lastID and give slot 0.
std::size_t SlotOf(TLocaleID id) {
  thread_local TLocaleID lastID = kNoLocale;
  thread_local std::size_t lastSlot = 0;
  if (id == lastID) return lastSlot;
  std::size_t slot = kRootSlot;
  const auto locales = BuiltInLocales();
  for (std::size_t i = 1; i < locales.size(); ++i)
    if (locales[i].ID == id) {
      slot = i;
      break;
    }
  lastID = id;
  lastSlot = slot;
  return slot;
}

// Returns a collator the caller must close, or nullptr on failure.
UCollator* OpenCollator(std::size_t slot, CompareRule rule) {
  const char* icuLocale = slot == kRootSlot ? "" : BuiltInLocales()[slot].IcuLocale;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(icuLocale, &status);
  // ICU warnings, such as falling back to a parent locale's data, do not count as failures here,
  // so such a collator is kept.
  if (U_FAILURE(status)) {
    if (c != nullptr) ucol_close(c);
    return nullptr;
  }
  // Under the root collation, primary strength alone makes a, A and á equal. The case level then
  // separates a from A but still not a from á. Secondary strength separates a from á but not a
  // from A, and tertiary separates all three.
  UColAttributeValue strength = UCOL_PRIMARY;
  UColAttributeValue caseLevel = UCOL_OFF;
  switch (rule) {
    case CompareRule::kLinguistic: caseLevel = UCOL_ON; break;
    case CompareRule::kLinguisticIgnoreCase: break;
    case CompareRule::kAnsi: strength = UCOL_TERTIARY; break;
    case CompareRule::kAnsiIgnoreCase: strength = UCOL_SECONDARY; break;
  }
  ucol_setAttribute(c, UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(c, UCOL_CASE_LEVEL, caseLevel, &status);
  // Keeps spaces and punctuation as characters of their own, so "a b" and "ab" differ even at
  // primary strength, whatever the locale's default is.
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  // ICU calls do nothing once status holds an error, so one check covers all three settings.
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// The calling thread's collators, opened on first use and closed when the
// thread ends. A collator that cannot be opened is not retried; its
// comparisons fall back to bytes.
struct ThreadCollators {
  UCollator* collators[kSlotCount][kRuleCount] = {};
  bool failed[kSlotCount][kRuleCount] = {};
  ThreadCollators() = default;
  ThreadCollators(const ThreadCollators&) = delete;
  ThreadCollators& operator=(const ThreadCollators&) = delete;
  ~ThreadCollators() {
    for (auto& row : collators)
      for (UCollator* c : row)
        if (c != nullptr) ucol_close(c);
  }
};

// The cache keeps ownership: callers must not close the collator or hand it to another thread.
// Having one per thread lets comparisons run without a lock.
UCollator* ThreadCollator(std::size_t slot, CompareRule rule) {
  thread_local ThreadCollators cache;
  const auto r = static_cast<std::size_t>(rule);
  UCollator*& c = cache.collators[slot][r];
  if (c == nullptr && !cache.failed[slot][r]) {
    c = OpenCollator(slot, rule);
    if (c == nullptr) cache.failed[slot][r] = true;
  }
  return c;
}

// A code-page text as UTF-16, on the stack up to kStackChars characters.
class Utf16Text {
 public:
  Utf16Text(const unsigned char* s, std::size_t n) {
    // ICU takes int32_t lengths, so only the first INT32_MAX characters of a longer text are
    // compared.
    if (n > static_cast<std::size_t>(INT32_MAX)) n = INT32_MAX;
    UChar* out = stack_;
    if (n > kStackChars) {
      heap_.resize(n);
      out = heap_.data();
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = kCp1252ToUnicode[s[i]];
    data_ = out;
    length_ = static_cast<int32_t>(n);
  }
  // data_ may point into this object's own stack_, so a member-wise copy would refer to the
  // storage of the original.
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  const UChar* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  UChar stack_[kStackChars];
  std::u16string heap_;
  const UChar* data_ = nullptr;
  int32_t length_ = 0;
};

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII. A prefix sorts first: "abc"
// against "abcd" gives -1.
int ByteCompare(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb,
                bool ignoreCase) {
  const std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (ignoreCase) {
      x = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(x)));
      y = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(y)));
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // The shorter text ends first: its terminator is the smaller byte.
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// A result of 0 means equal at the rule's strength, not identical bytes.
int CollateCompare(std::size_t slot, CompareRule rule, const unsigned char* a, std::size_t na,
                   const unsigned char* b, std::size_t nb) {
  UCollator* c = ThreadCollator(slot, rule);
  if (c == nullptr) return ByteCompare(a, na, b, nb, RuleIgnoresCase(rule));
  const Utf16Text ua(a, na);
  const Utf16Text ub(b, nb);
  switch (ucol_strcoll(c, ua.data(), ua.length(), ub.data(), ub.length())) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    default: return 0;
  }
}

int CompareUnder(TLocaleID id, CompareRule rule, const char* a, std::size_t na, const char* b,
                 std::size_t nb) {
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  if (id == kNoLocale) return ByteCompare(ua, na, ub, nb, RuleIgnoresCase(rule));
  return CollateCompare(SlotOf(id), rule, ua, na, ub, nb);
}

using CaseMap = std::array<unsigned char, 256>;

// Process-wide tables of one slot, built on first use.
struct SlotTables {
  std::once_flag once;
  bool available = false;
  LocaleRankTable ranks[kRuleCount];
  CaseMap upper;
  CaseMap lower;
};

// Each slot is filled by TablesOf under its own flag and not changed afterwards, so readers need
// no lock.
SlotTables gSlots[kSlotCount];

// Sorts all 256 characters, then numbers them so that two ranks are equal exactly when the
// characters compare equal. With neighbours x, y, z where x equals y, x at rank 40 gives y 40 and
// z 41.
void BuildRanks(std::size_t slot, CompareRule rule, LocaleRankTable& ranks) {
  std::array<unsigned char, 256> order;
  std::iota(order.begin(), order.end(), 0);
  // Character 0 stands for the empty text.
  auto cmp = [&](unsigned char x, unsigned char y) {
    return CollateCompare(slot, rule, &x, x == 0 ? 0 : 1, &y, y == 0 ? 0 : 1);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned char x, unsigned char y) { return cmp(x, y) < 0; });
  std::uint16_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && cmp(order[i - 1], order[i]) != 0) ++rank;
    ranks[order[i]] = rank;
  }
}

// Maps through Unicode and back, without regard to locale. ÿ (0xFF) becomes Ÿ (0x9F), but the
// capital of µ (0xB5) is a Greek letter outside the code page, so µ stays as it is.
unsigned char MapCase(unsigned char c, bool upper) {
  const UChar32 cp = kCp1252ToUnicode[c];
  const UChar32 mapped = upper ? u_toupper(cp) : u_tolower(cp);
  const int b = UnicodeToCp1252(static_cast<char32_t>(mapped));
  return b < 0 ? c : static_cast<unsigned char>(b);
}

// Threads arriving during the build wait for it to finish. If no collator opens, the ranks are
// still filled, from CollateCompare's byte fallback, and only available tells the difference.
const SlotTables& TablesOf(std::size_t slot) {
  SlotTables& t = gSlots[slot];
  std::call_once(t.once, [&] {
    t.available = ThreadCollator(slot, CompareRule::kLinguistic) != nullptr;
    for (std::size_t r = 0; r < kRuleCount; ++r)
      BuildRanks(slot, static_cast<CompareRule>(r), t.ranks[r]);
    // The counter is an int because an unsigned char could never reach 256 and end the loop.
    for (int c = 0; c < 256; ++c) {
      t.upper[c] = MapCase(static_cast<unsigned char>(c), true);
      t.lower[c] = MapCase(static_cast<unsigned char>(c), false);
    }
  });
  return t;
}

// Id 0: ranks are bytes, case maps are the code page's.
struct ByteRanks {
  LocaleRankTable exact;
  LocaleRankTable upper;
  CaseMap upperCase;
  CaseMap lowerCase;
  ByteRanks() {
    for (int c = 0; c < 256; ++c) {
      exact[c] = static_cast<std::uint16_t>(c);
      upperCase[c] = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c)));
      lowerCase[c] = static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(c)));
      // Both cases get the capital's byte as rank: 'a' (97) and 'A' (65) both rank 65. These ranks
      // have gaps, so only their order carries meaning.
      upper[c] = upperCase[c];
    }
  }
};

const ByteRanks& NoLocaleRanks() {
  static const ByteRanks ranks;
  return ranks;
}

const CaseMap& CaseTable(TLocaleID id, bool upper) {
  if (id == kNoLocale) return upper ? NoLocaleRanks().upperCase : NoLocaleRanks().lowerCase;
  const SlotTables& t = TablesOf(SlotOf(id));
  return upper ? t.upper : t.lower;
}

}  // namespace

// The table has static storage, so callers may keep the reference. The first request for a slot
// builds the tables of all its rules.
const LocaleRankTable& GetLocaleRankTable(TLocaleID id, CompareRule rule) {
  if (id == kNoLocale)
    return RuleIgnoresCase(rule) ? NoLocaleRanks().upper : NoLocaleRanks().exact;
  return TablesOf(SlotOf(id)).ranks[static_cast<std::size_t>(rule)];
}

// An id missing from the locale table gets the answer for the root collation.
bool LocaleCollationAvailable(TLocaleID id) {
  return id != kNoLocale && TablesOf(SlotOf(id)).available;
}

// Character 0 ranks as the empty text. Different characters can give 0, such as a and á under the
// root collation.
int LocaleCompareChar(TLocaleID id, char c1, char c2) {
  const LocaleRankTable& r = GetLocaleRankTable(id, CompareRule::kLinguistic);
  const auto a = r[static_cast<unsigned char>(c1)];
  const auto b = r[static_cast<unsigned char>(c2)];
  return a == b ? 0 : (a < b ? -1 : 1);
}

int CompareCharsByLocale(TLocaleID id, char c1, char c2) { return LocaleCompareChar(id, c1, c2); }

// A maxLen of 0 means no limit. Otherwise at most maxLen bytes are read, so a text that long needs
// no terminator.
int LocaleCompareStr(TLocaleID id, const char* s1, const char* s2, std::size_t maxLen,
                     TextCase textCase) {
  if (s1 == nullptr) s1 = "";
  if (s2 == nullptr) s2 = "";
  const std::size_t n1 = maxLen != 0 ? strnlen(s1, maxLen) : std::strlen(s1);
  const std::size_t n2 = maxLen != 0 ? strnlen(s2, maxLen) : std::strlen(s2);
  const CompareRule rule = textCase == TextCase::Ignore ? CompareRule::kLinguisticIgnoreCase
                                                        : CompareRule::kLinguistic;
  return CompareUnder(id, rule, s1, n1, s2, n2);
}

// Lengths come from the views, so zero bytes inside a text take part, where LocaleCompareStr would
// stop.
int LocaleCompareText(TLocaleID id, std::string_view s1, std::string_view s2,
                      TextCase textCase) {
  const CompareRule rule = textCase == TextCase::Ignore ? CompareRule::kLinguisticIgnoreCase
                                                        : CompareRule::kLinguistic;
  return CompareUnder(id, rule, s1.data(), s1.size(), s2.data(), s2.size());
}

char LocaleUpperChar(TLocaleID id, char c) {
  return static_cast<char>(CaseTable(id, true)[static_cast<unsigned char>(c)]);
}

char LocaleLowerChar(TLocaleID id, char c) {
  return static_cast<char>(CaseTable(id, false)[static_cast<unsigned char>(c)]);
}

// Works in place, as each byte maps to one byte. The map is fetched once, ahead of the loop, to
// spare a slot lookup per character.
void LocaleUpperCase(TLocaleID id, char* s) {
  if (s == nullptr) return;
  const CaseMap& map = CaseTable(id, true);
  for (; *s != 0; ++s) *s = static_cast<char>(map[static_cast<unsigned char>(*s)]);
}

void LocaleLowerCase(TLocaleID id, char* s) {
  if (s == nullptr) return;
  const CaseMap& map = CaseTable(id, false);
  for (; *s != 0; ++s) *s = static_cast<char>(map[static_cast<unsigned char>(*s)]);
}

// Also maps what follows an embedded zero byte, unlike the overload for char pointers.
void LocaleUpperCase(TLocaleID id, std::string& s) {
  const CaseMap& map = CaseTable(id, true);
  for (char& c : s) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
}

void LocaleLowerCase(TLocaleID id, std::string& s) {
  const CaseMap& map = CaseTable(id, false);
  for (char& c : s) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
}

// Asks for the user locale on each call. Accents and case both count, whereas LocaleCompareStr
// leaves accents out under the root collation.
int AnsiCompareStr(std::string_view s1, std::string_view s2) {
  return CompareUnder(GetUserLocaleID(), CompareRule::kAnsi, s1.data(), s1.size(), s2.data(),
                      s2.size());
}

int AnsiCompareText(std::string_view s1, std::string_view s2) {
  return CompareUnder(GetUserLocaleID(), CompareRule::kAnsiIgnoreCase, s1.data(), s1.size(),
                      s2.data(), s2.size());
}

bool AnsiSameText(std::string_view s1, std::string_view s2) { return AnsiCompareText(s1, s2) == 0; }

// Texts that agree in their first 255 bytes compare equal, whatever follows.
int AnsiCompareShortText(std::string_view s1, std::string_view s2) {
  return AnsiCompareText(s1.substr(0, 255), s2.substr(0, 255));
}

}  // namespace vortaq
