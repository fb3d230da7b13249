#include "library/text/locale_compare.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>

#include "library/text/code_page.h"

namespace vortaq {

namespace {

// Slots: one per entry of the locale table, plus one (ICU's root collation)
// for ids the table does not hold. Slot 0, "ANSI Standard", is never used
// for collation because id 0 compares bytes.
constexpr std::size_t kRootSlot = kBuiltInLocaleCount;
constexpr std::size_t kSlotCount = kBuiltInLocaleCount + 1;
constexpr std::size_t kRuleCount = 4;
constexpr std::size_t kStackChars = 256;

using CaseMap = std::array<unsigned char, 256>;
using ByteFlags = std::array<bool, 256>;

bool RuleIgnoresCase(CompareRule rule) {
  return rule == CompareRule::kLinguisticIgnoreCase || rule == CompareRule::kAnsiIgnoreCase;
}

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

UCollator* OpenCollator(std::size_t slot, CompareRule rule) {
  const char* icuLocale = slot == kRootSlot ? "" : BuiltInLocales()[slot].IcuLocale;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(icuLocale, &status);
  if (U_FAILURE(status)) {
    if (c != nullptr) ucol_close(c);
    return nullptr;
  }
  UColAttributeValue strength = UCOL_PRIMARY;
  UColAttributeValue caseLevel = UCOL_OFF;
  switch (rule) {
    case CompareRule::kLinguistic:
      caseLevel = UCOL_ON;
      break;
    case CompareRule::kLinguisticIgnoreCase:
      break;
    case CompareRule::kAnsi:
      strength = UCOL_TERTIARY;
      break;
    case CompareRule::kAnsiIgnoreCase:
      strength = UCOL_SECONDARY;
      break;
  }
  ucol_setAttribute(c, UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(c, UCOL_CASE_LEVEL, caseLevel, &status);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// Process-wide tables of one slot, built once from ICU.
//   ranks:   order of the single characters under each rule.
//   unsafe:  characters that can begin or continue a contraction or
//            context; a comparison never restarts after one.
//   onePrimary: characters that are not unsafe and whose collation
//            elements hold exactly one non-zero primary weight (an accented
//            letter adds only accent elements). Texts of such characters
//            have primary weights in step with their characters, ordered as
//            the primary ranks; and since the case level skips elements
//            without a primary, their case weights are in step as well.
struct SlotTables {
  bool available = false;
  LocaleRankTable ranks[kRuleCount];
  CaseMap upper;
  CaseMap lower;
  ByteFlags unsafe;
  ByteFlags onePrimary;
};

// The calling thread's collators and table pointers, filled on first use;
// collators are closed when the thread ends. A collator that cannot be
// opened is not retried, and its comparisons fall back to bytes.
struct ThreadSlot {
  UCollator* collators[kRuleCount] = {};
  bool failed[kRuleCount] = {};
  const SlotTables* tables = nullptr;
};

// Set once the thread's collators are closed. At exit a thread's own
// objects end before the process's statics, and a static's destructor may
// still compare names (a session closing its files): those comparisons
// then take collators of their own, never closed, as the process ends.
thread_local bool tCollatorsClosed = false;
thread_local ThreadSlot tLateSlots[kSlotCount];

struct ThreadCollators {
  ThreadSlot slots[kSlotCount];
  ThreadCollators() = default;
  ThreadCollators(const ThreadCollators&) = delete;
  ThreadCollators& operator=(const ThreadCollators&) = delete;
  ~ThreadCollators() {
    tCollatorsClosed = true;
    for (ThreadSlot& slot : slots)
      for (UCollator*& c : slot.collators)
        if (c != nullptr) {
          ucol_close(c);
          c = nullptr;
        }
  }
};

ThreadSlot& ThreadSlotOf(std::size_t slot) {
  thread_local ThreadCollators cache;
  return tCollatorsClosed ? tLateSlots[slot] : cache.slots[slot];
}

UCollator* ThreadCollator(std::size_t slot, CompareRule rule) {
  ThreadSlot& ts = ThreadSlotOf(slot);
  const auto r = static_cast<std::size_t>(rule);
  UCollator*& c = ts.collators[r];
  if (c == nullptr && !ts.failed[r]) {
    c = OpenCollator(slot, rule);
    if (c == nullptr) ts.failed[r] = true;
  }
  return c;
}

// Character 0 stands for the empty text.
int CompareSingle(UCollator* c, unsigned char x, unsigned char y) {
  const UChar ux = kCp1252ToUnicode[x];
  const UChar uy = kCp1252ToUnicode[y];
  switch (ucol_strcoll(c, &ux, x == 0 ? 0 : 1, &uy, y == 0 ? 0 : 1)) {
    case UCOL_LESS:
      return -1;
    case UCOL_GREATER:
      return 1;
    default:
      return 0;
  }
}

void BuildRanks(UCollator* c, CompareRule rule, LocaleRankTable& ranks) {
  if (c == nullptr) {  // no collation: bytes, upper-cased when case is ignored
    for (int b = 0; b < 256; ++b)
      ranks[b] = RuleIgnoresCase(rule)
                     ? static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(b)))
                     : static_cast<std::uint16_t>(b);
    return;
  }
  std::array<unsigned char, 256> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [c](unsigned char x, unsigned char y) { return CompareSingle(c, x, y) < 0; });
  std::uint16_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && CompareSingle(c, order[i - 1], order[i]) != 0) ++rank;
    ranks[order[i]] = rank;
  }
}

unsigned char MapCase(unsigned char c, bool upper) {
  const UChar32 cp = kCp1252ToUnicode[c];
  const UChar32 mapped = upper ? u_toupper(cp) : u_tolower(cp);
  const int b = UnicodeToCp1252(static_cast<char32_t>(mapped));
  return b < 0 ? c : static_cast<unsigned char>(b);
}

bool HasOnePrimary(UCollator* c, unsigned char b) {
  const UChar u = kCp1252ToUnicode[b];
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* it = ucol_openElements(c, &u, 1, &status);
  if (U_FAILURE(status)) return false;
  int primaries = 0;
  for (int32_t ce = ucol_next(it, &status); ce != UCOL_NULLORDER && U_SUCCESS(status);
       ce = ucol_next(it, &status)) {
    if (ucol_primaryOrder(ce) != 0) ++primaries;
  }
  ucol_closeElements(it);
  return U_SUCCESS(status) && primaries == 1;
}

// Marks every character that begins or continues a contraction (or a
// context) of the collation made only of code-page characters. ICU's own
// unsafe set also holds the accented letters, for a combining mark that
// could follow them; the code page has no combining marks.
void MarkUnsafe(UCollator* c, ByteFlags& unsafe) {
  if (c == nullptr) {
    unsafe.fill(true);
    return;
  }
  unsafe.fill(false);
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(c, contractions, nullptr, true, &status);
  if (U_FAILURE(status)) {
    uset_close(contractions);
    unsafe.fill(true);
    return;
  }
  const int32_t items = uset_getItemCount(contractions);
  UChar buffer[64];
  for (int32_t i = 0; i < items; ++i) {
    UChar32 start, end;
    UErrorCode itemStatus = U_ZERO_ERROR;
    const int32_t len = uset_getItem(contractions, i, &start, &end, buffer, 64, &itemStatus);
    if (len <= 0 || U_FAILURE(itemStatus)) continue;  // a range, or too long to matter
    int bytes[64];
    int count = 0;
    bool inCodePage = true;
    for (int32_t j = 0; j < len && inCodePage;) {
      UChar32 cp;
      U16_NEXT(buffer, j, len, cp);
      bytes[count] = UnicodeToCp1252(static_cast<char32_t>(cp));
      inCodePage = bytes[count] >= 0;
      ++count;
    }
    if (!inCodePage) continue;
    for (int j = 0; j + 1 < count; ++j) unsafe[static_cast<std::size_t>(bytes[j])] = true;
  }
  uset_close(contractions);
}

void BuildTables(std::size_t slot, SlotTables& t) {
  UCollator* primary = ThreadCollator(slot, CompareRule::kLinguisticIgnoreCase);
  t.available = ThreadCollator(slot, CompareRule::kLinguistic) != nullptr && primary != nullptr;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const auto rule = static_cast<CompareRule>(r);
    BuildRanks(ThreadCollator(slot, rule), rule, t.ranks[r]);
  }
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = MapCase(static_cast<unsigned char>(b), true);
    t.lower[b] = MapCase(static_cast<unsigned char>(b), false);
  }
  MarkUnsafe(primary, t.unsafe);
  for (int b = 0; b < 256; ++b) {
    const auto ub = static_cast<unsigned char>(b);
    t.onePrimary[b] = !t.unsafe[b] && b != 0 && HasOnePrimary(primary, ub);
  }
}

const SlotTables& TablesOf(std::size_t slot) {
  ThreadSlot& ts = ThreadSlotOf(slot);
  if (ts.tables != nullptr) return *ts.tables;
  static std::once_flag once[kSlotCount];
  static SlotTables tables[kSlotCount];
  std::call_once(once[slot], [slot] { BuildTables(slot, tables[slot]); });
  ts.tables = &tables[slot];
  return tables[slot];
}

// Code-page text to UTF-16. Most bytes are their own code point; only
// 80-9F need the table, so the plain widening runs first.
void Widen(const unsigned char* s, std::size_t n, UChar* out) {
  unsigned special = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = s[i];
    special |= static_cast<unsigned>((s[i] & 0xE0) == 0x80);
  }
  if (special == 0) return;
  for (std::size_t i = 0; i < n; ++i)
    if ((s[i] & 0xE0) == 0x80) out[i] = kCp1252ToUnicode[s[i]];
}

// A code-page text as UTF-16, on the stack up to kStackChars characters.
class Utf16Text {
 public:
  Utf16Text(const unsigned char* s, std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX)) n = INT32_MAX;
    UChar* out = stack_;
    if (n > kStackChars) {
      heap_.reset(new UChar[n]);
      out = heap_.get();
    }
    Widen(s, n, out);
    data_ = out;
    length_ = static_cast<int32_t>(n);
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  const UChar* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  UChar stack_[kStackChars];
  std::unique_ptr<UChar[]> heap_;
  const UChar* data_ = nullptr;
  int32_t length_ = 0;
};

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

// The result read from the tables alone, or 2 when they cannot tell. While
// every character has one primary weight, the first pair with different
// primary ranks decides on the first level, whatever the rule. When all
// primaries are equal, ignoring case the texts are equal, and with case the
// first pair with different case ranks decides; the other rules need ICU.
int TableShortcut(const SlotTables& t, CompareRule rule, const unsigned char* a, std::size_t na,
                  const unsigned char* b, std::size_t nb) {
  const LocaleRankTable& primary =
      t.ranks[static_cast<std::size_t>(CompareRule::kLinguisticIgnoreCase)];
  const LocaleRankTable& withCase = t.ranks[static_cast<std::size_t>(CompareRule::kLinguistic)];
  const std::size_t n = std::min(na, nb);
  int caseOrder = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = a[i], y = b[i];
    if (!t.onePrimary[x] || !t.onePrimary[y]) return 2;
    if (primary[x] != primary[y]) return primary[x] < primary[y] ? -1 : 1;
    if (caseOrder == 0 && withCase[x] != withCase[y])
      caseOrder = withCase[x] < withCase[y] ? -1 : 1;
  }
  // A longer text whose next character has a primary weight is greater.
  if (na != nb) {
    if (na < nb) return t.onePrimary[b[n]] ? -1 : 2;
    return t.onePrimary[a[n]] ? 1 : 2;
  }
  switch (rule) {
    case CompareRule::kLinguisticIgnoreCase:
      return 0;
    case CompareRule::kLinguistic:
      return caseOrder;
    default:
      return 2;
  }
}

int CollateCompare(std::size_t slot, CompareRule rule, const unsigned char* a, std::size_t na,
                   const unsigned char* b, std::size_t nb) {
  UCollator* c = ThreadCollator(slot, rule);
  if (c == nullptr) return ByteCompare(a, na, b, nb, RuleIgnoresCase(rule));
  // Identical leading characters weigh the same on every level, so they are
  // neither converted nor compared, unless a contraction could span the cut.
  const SlotTables& t = TablesOf(slot);
  std::size_t k = 0;
  const std::size_t n = std::min(na, nb);
  while (k < n && a[k] == b[k]) ++k;
  if (k == na && k == nb) return 0;
  while (k > 0 && t.unsafe[a[k - 1]]) --k;
  a += k;
  b += k;
  na -= k;
  nb -= k;
  const int quick = TableShortcut(t, rule, a, na, b, nb);
  if (quick != 2) return quick;
  const Utf16Text ua(a, na);
  const Utf16Text ub(b, nb);
  switch (ucol_strcoll(c, ua.data(), ua.length(), ub.data(), ub.length())) {
    case UCOL_LESS:
      return -1;
    case UCOL_GREATER:
      return 1;
    default:
      return 0;
  }
}

int CompareUnder(TLocaleID id, CompareRule rule, const char* a, std::size_t na, const char* b,
                 std::size_t nb) {
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  if (id == kNoLocale) return ByteCompare(ua, na, ub, nb, RuleIgnoresCase(rule));
  return CollateCompare(SlotOf(id), rule, ua, na, ub, nb);
}

// Id 0: ranks are bytes, case maps are the code page's.
struct ByteTables {
  LocaleRankTable exact;
  LocaleRankTable upper;
  CaseMap upperCase;
  CaseMap lowerCase;
  ByteTables() {
    for (int c = 0; c < 256; ++c) {
      exact[c] = static_cast<std::uint16_t>(c);
      upperCase[c] = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c)));
      lowerCase[c] = static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(c)));
      upper[c] = upperCase[c];
    }
  }
};

const ByteTables& NoLocaleTables() {
  static const ByteTables tables;
  return tables;
}

const CaseMap& CaseTable(TLocaleID id, bool upper) {
  if (id == kNoLocale) return upper ? NoLocaleTables().upperCase : NoLocaleTables().lowerCase;
  const SlotTables& t = TablesOf(SlotOf(id));
  return upper ? t.upper : t.lower;
}

}  // namespace

const LocaleRankTable& GetLocaleRankTable(TLocaleID id, CompareRule rule) {
  if (id == kNoLocale)
    return RuleIgnoresCase(rule) ? NoLocaleTables().upper : NoLocaleTables().exact;
  return TablesOf(SlotOf(id)).ranks[static_cast<std::size_t>(rule)];
}

bool LocaleCollationAvailable(TLocaleID id) {
  return id != kNoLocale && TablesOf(SlotOf(id)).available;
}

int LocaleCompareChar(TLocaleID id, char c1, char c2) {
  const LocaleRankTable& r = GetLocaleRankTable(id, CompareRule::kLinguistic);
  const auto a = r[static_cast<unsigned char>(c1)];
  const auto b = r[static_cast<unsigned char>(c2)];
  return a == b ? 0 : (a < b ? -1 : 1);
}

int CompareCharsByLocale(TLocaleID id, char c1, char c2) {
  return LocaleCompareChar(id, c1, c2);
}

int LocaleCompareStr(TLocaleID id, const char* s1, const char* s2, std::size_t maxLen,
                     TextCase textCase) {
  if (s1 == nullptr) s1 = "";
  if (s2 == nullptr) s2 = "";
  const std::size_t n1 = maxLen != 0 ? strnlen(s1, maxLen) : std::strlen(s1);
  const std::size_t n2 = maxLen != 0 ? strnlen(s2, maxLen) : std::strlen(s2);
  const CompareRule rule =
      textCase == TextCase::Ignore ? CompareRule::kLinguisticIgnoreCase : CompareRule::kLinguistic;
  return CompareUnder(id, rule, s1, n1, s2, n2);
}

int LocaleCompareText(TLocaleID id, std::string_view s1, std::string_view s2, TextCase textCase) {
  const CompareRule rule =
      textCase == TextCase::Ignore ? CompareRule::kLinguisticIgnoreCase : CompareRule::kLinguistic;
  return CompareUnder(id, rule, s1.data(), s1.size(), s2.data(), s2.size());
}

char LocaleUpperChar(TLocaleID id, char c) {
  return static_cast<char>(CaseTable(id, true)[static_cast<unsigned char>(c)]);
}

char LocaleLowerChar(TLocaleID id, char c) {
  return static_cast<char>(CaseTable(id, false)[static_cast<unsigned char>(c)]);
}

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

void LocaleUpperCase(TLocaleID id, std::string& s) {
  const CaseMap& map = CaseTable(id, true);
  for (char& c : s) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
}

void LocaleLowerCase(TLocaleID id, std::string& s) {
  const CaseMap& map = CaseTable(id, false);
  for (char& c : s) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
}

int AnsiCompareStr(std::string_view s1, std::string_view s2) {
  return CompareUnder(GetUserLocaleID(), CompareRule::kAnsi, s1.data(), s1.size(), s2.data(),
                      s2.size());
}

int AnsiCompareText(std::string_view s1, std::string_view s2) {
  return CompareUnder(GetUserLocaleID(), CompareRule::kAnsiIgnoreCase, s1.data(), s1.size(),
                      s2.data(), s2.size());
}

bool AnsiSameText(std::string_view s1, std::string_view s2) {
  return AnsiCompareText(s1, s2) == 0;
}

int AnsiCompareShortText(std::string_view s1, std::string_view s2) {
  return AnsiCompareText(s1.substr(0, 255), s2.substr(0, 255));
}

}  // namespace vortaq
