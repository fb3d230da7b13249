/*
 * Collects small helpers for text, bits, character classes and SQL names. The string_view routines
 * return new strings and clamp counts that are too small or too large, while the char* routines
 * write into buffers the caller must have made large enough, terminator included. Positions are
 * 1-based, with 0 meaning not found. Replacing text in a buffer takes two steps: compute the
 * length with the same left-to-right scan, then fill a buffer of at least that length plus one.
 */
#include "library/text/text_routines.h"

#include <cstring>

namespace vortaq {

namespace {

bool IsBlank(char c) {
  // Control characters count as blanks along with the space. Without the unsigned cast, bytes from
  // 128 up could be negative and be trimmed as well.
  return static_cast<unsigned char>(c) < 33;
}

std::size_t Clamp(int n, std::size_t limit) {
  if (n <= 0) return 0;
  return static_cast<std::size_t>(n) < limit ? static_cast<std::size_t>(n) : limit;
}

}  // namespace

std::string TrimText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string PadLeft(std::string_view text, int len, char fill) {
  // The sign test comes first because a negative len cast to size_t would become a huge width.
  if (len <= 0 || text.size() >= static_cast<std::size_t>(len)) return std::string(text);
  return std::string(static_cast<std::size_t>(len) - text.size(), fill) + std::string(text);
}

std::string PadRight(std::string_view text, int len, char fill) {
  if (len <= 0 || text.size() >= static_cast<std::size_t>(len)) return std::string(text);
  std::string out(text);
  out.append(static_cast<std::size_t>(len) - text.size(), fill);
  return out;
}

std::string ReplicateStr(std::string_view text, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string CopyLeft(std::string_view text, int n) {
  return std::string(text.substr(0, Clamp(n, text.size())));
}

std::string CopyRight(std::string_view text, int n) {
  const std::size_t k = Clamp(n, text.size());
  return std::string(text.substr(text.size() - k));
}

std::string CopyString(std::string_view text, int from, int count) {
  // A from of 1 or less means the first character and does not shorten count: from -2 with count 3
  // still copies three characters.
  const std::size_t start = from <= 1 ? 0 : static_cast<std::size_t>(from) - 1;
  if (start >= text.size()) return std::string();
  return std::string(text.substr(start, Clamp(count, text.size() - start)));
}

int PosStr(std::string_view sub, std::string_view text) {
  // An empty sub would be found at the first position by find; here it counts as not found.
  if (sub.empty()) return 0;
  const std::size_t p = text.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

int LastPosStr(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const std::size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

void SplitFirst(std::string& text, std::string_view separator, std::string& part) {
  // An empty separator is treated as absent, so the whole text goes to part and text ends up
  // empty. Searching for it would match at 0 and remove nothing, and the loop in SplitStringToList
  // would never end.
  const std::size_t p = separator.empty() ? std::string::npos : text.find(separator);
  if (p == std::string::npos) {
    part = std::move(text);
    text.clear();
    return;
  }
  part = text.substr(0, p);
  text.erase(0, p + separator.size());
}

void SplitStringToList(std::string_view text, std::string_view separator,
                       std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  std::string part;
  // The loop stops once nothing is left, so a final separator adds no empty part: "a,,b," gives
  // "a", "" and "b". An empty text gives an empty list.
  while (!rest.empty()) {
    SplitFirst(rest, separator, part);
    list.push_back(part);
  }
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string ReduceDoubledQuotes(char quote, std::string_view text) {
  auto isQuote = [quote](char c) {
    // Any quote argument other than the two quote characters selects both kinds, but a pair must
    // still consist of the same character twice.
    if (quote == '\'' || quote == '"') return c == quote;
    return c == '\'' || c == '"';
  };
  std::string out(text);
  // From the end: after a reduction the remaining character of the pair is
  // skipped, so "'''" becomes "''" and not "'".
  std::size_t i = out.size();
  while (i >= 2) {
    if (isQuote(out[i - 1]) && out[i - 2] == out[i - 1]) {
      out.erase(i - 1, 1);
      i -= 2;
    } else {
      --i;
    }
  }
  return out;
}

std::string QuotedSQLStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "''";
    } else if (code < 32) {
      // A control character closes the literal, is joined on as a numeric code and reopens it: a,
      // line feed, b becomes 'a'+#10+'b'.
      out += "'+#";
      out += std::to_string(code);
      out += "+'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string CharSetToStr(const TCharSet& set) {
  std::string out;
  // Character 0 is left out, and the result comes in ascending byte order whatever order the set
  // was filled in.
  for (int c = 1; c < 256; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) out += static_cast<char>(c);
  return out;
}

TCharSet StrToCharSet(std::string_view text) {
  TCharSet set{};
  for (char c : text) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

bool TestBit(std::uint32_t value, int n) {
  // Masking keeps the shift within 0 to 31, as shifting by 32 or more is undefined. Bit numbers
  // wrap, so 33 tests bit 1.
  return ((value >> (static_cast<unsigned>(n) & 31u)) & 1u) != 0;
}

void AssignBit(std::uint32_t& value, int n, bool on) {
  const std::uint32_t mask = 1u << (static_cast<unsigned>(n) & 31u);
  value = on ? (value | mask) : (value & ~mask);
}

std::int32_t NextID(std::int32_t value) {
  // Restarts at 1 after the largest value, because adding 1 there would overflow a signed integer.
  return value == INT32_MAX ? 1 : value + 1;
}

std::int32_t InvertBlobHandle(std::int32_t value) {
  // Negates in unsigned arithmetic, where wrapping is defined. INT32_MIN therefore maps to itself,
  // and applying the function twice gives back the original value.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

// XORs each byte with a key made from two counters, so a second call with the same seeds and count
// restores the data. Seeds 1 and 5 give the keys 4, 6 and 0 for the first three bytes. The
// counters restart with each call, so a buffer processed in pieces does not give the same bytes as
// one processed whole.
void LegacyScramble(void* buffer, std::size_t count, std::uint8_t seed1, std::uint8_t seed2) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint8_t low = seed1, high = seed2;
  for (std::size_t i = 0; i < count; ++i) {
    p[i] = static_cast<std::uint8_t>(p[i] ^ low ^ high);
    ++low;
    --high;
  }
}

bool IsIdentStartChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The upper range stops at 254, so byte 255 is not an identifier character. The unsigned cast is
  // what lets bytes from 128 up reach that test where char is signed.
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

bool IsNumberChar(char c) {
  return c >= '0' && c <= '9';
}

bool IsIdentChar(char c) {
  return IsIdentStartChar(c) || IsNumberChar(c);
}

bool IsIdentExtraChar(char c) {
  return c == '!' || c == '$' || c == '@';
}

bool IsSymbolChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 42 && u <= 47) || (u >= 58 && u <= 62) || u == 92 || u == 96;
}

std::string OptimizeLevelToStr(TOptimizeLevel level) {
  switch (level) {
    case olNone:
      return "UN-OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    case olFull:
      return "OPTIMIZED";
  }
  return std::string();
}

std::string JoinTypeToStr(TJoinType joinType) {
  switch (joinType) {
    case jtNone:
      return "CARTESIAN JOIN";
    case jtInner:
      return "INNER JOIN";
    case jtLeftOuter:
      return "LEFT OUTER JOIN";
    case jtRightOuter:
    case jtFullOuter:
      break;
  }
  return std::string();
}

std::string MergeTypeToStr(TMergeType mergeType) {
  switch (mergeType) {
    case mtNone:
      return std::string();
    case mtUnion:
      return "UNION";
    case mtUnionAll:
      return "UNION ALL";
    case mtIntersect:
      return "INTERSECT";
    case mtIntersectAll:
      return "INTERSECT ALL";
    case mtExcept:
      return "EXCEPT";
    case mtExceptAll:
      return "EXCEPT ALL";
  }
  return std::string();
}

std::string FieldTypeToSQLStr(std::uint8_t dataType, std::uint8_t subType, int size, int decimals) {
  auto sized = [](const char* name, long long n) {
    return std::string(name) + "(" + std::to_string(n) + ")";
  };
  switch (dataType) {
    case ftString:
      // For the text types size is one more than the length shown, so 21 gives CHAR(20). The byte
      // types further down show size unchanged. Widening before the subtraction keeps it from
      // overflowing.
      if (subType == fstFixedChar) return sized("CHAR", static_cast<long long>(size) - 1);
      if (subType == fstWideString) return sized("WIDECHAR", static_cast<long long>(size) - 1);
      if (subType == fstGUID) return "GUID";
      return sized("VARCHAR", static_cast<long long>(size) - 1);
    case ftDate:
      return "DATE";
    case ftBlob:
      if (subType == fstMemo) return "MEMO";
      if (subType == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case ftBoolean:
      return "BOOLEAN";
    case ftSmallInt:
      return "SMALLINT";
    case ftInteger:
      return subType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case ftFloat:
      return subType == fstMoney ? "MONEY" : "FLOAT";
    case ftBCD:
      return "DECIMAL(0," + std::to_string(decimals) + ")";
    case ftBytes:
      return sized("BYTES", size);
    case ftTime:
      return "TIME";
    case ftTimeStamp:
      return "TIMESTAMP";
    case ftWord:
      return "WORD";
    case ftVarBytes:
      return sized("VARBYTES", size);
    case ftLargeInt:
      return "LARGEINT";
    default:
      return std::string();
  }
}

void TrimLeadingChar(char* buffer, char ch) {
  // A ch of 0 must be refused, since the skipping loop below would match the terminator and run
  // past the end.
  if (buffer == nullptr || ch == 0) return;
  std::size_t skip = 0;
  while (buffer[skip] == ch) ++skip;
  // Source and target overlap, hence memmove; the extra byte carries the terminator along.
  if (skip != 0) std::memmove(buffer, buffer + skip, std::strlen(buffer + skip) + 1);
}

void TrimTrailingChar(char* buffer, char ch) {
  if (buffer == nullptr || ch == 0) return;
  std::size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == ch) --n;
  buffer[n] = 0;
}

void TrimChar(char* buffer, char ch) {
  TrimTrailingChar(buffer, ch);
  TrimLeadingChar(buffer, ch);
}

void StrLeftPart(const char* source, int n, char* dest) {
  // At most n bytes of source are examined, so it needs no terminator within them. dest needs room
  // for k + 1 bytes.
  const std::size_t k = n <= 0 ? 0 : strnlen(source, static_cast<std::size_t>(n));
  std::memcpy(dest, source, k);
  dest[k] = 0;
}

void StrRightPart(const char* source, int n, char* dest) {
  const std::size_t len = std::strlen(source);
  const std::size_t k = Clamp(n, len);
  std::memcpy(dest, source + (len - k), k);
  dest[k] = 0;
}

void StrReplicate(const char* source, int n, char* dest) {
  const std::size_t len = std::strlen(source);
  char* out = dest;
  // Without this an empty source would still loop n times. dest must hold len * n + 1 bytes, or
  // one byte when n is 0 or less.
  if (len == 0) n = 0;  // nothing to copy, however large the count
  for (int i = 0; i < n; ++i) {
    std::memcpy(out, source, len);
    out += len;
  }
  *out = 0;
}

int StrPosition(const char* sub, const char* text) {
  // The code page has no double-byte characters, so a byte search is the
  // code page's own search.
  if (sub == nullptr || text == nullptr || *sub == 0) return 0;
  const char* p = std::strstr(text, sub);
  return p == nullptr ? 0 : static_cast<int>(p - text) + 1;
}

int StrOccurrences(const char* sub, const char* text) {
  if (sub == nullptr || text == nullptr || *sub == 0) return 0;
  const std::size_t len = std::strlen(sub);
  int count = 0;
  // Continues after the whole match, so overlapping matches are not counted: "aa" occurs once in
  // "aaa". StrReplaceAll advances the same way, which keeps the count and the replacements in
  // step.
  for (const char* p = std::strstr(text, sub); p != nullptr; p = std::strstr(p + len, sub)) ++count;
  return count;
}

// The result excludes the terminator. Replacing "-" by "--" in "a-b-c" gives 5 - 2 + 4 = 7, so the
// buffer needs 8 bytes. An empty oldText counts no occurrences and leaves the length unchanged.
std::size_t StrReplacedLength(const char* oldText, const char* newText, const char* text) {
  const std::size_t textLen = std::strlen(text);
  const auto n = static_cast<std::size_t>(StrOccurrences(oldText, text));
  // Computed as removed and added lengths, so a shorter newText cannot wrap.
  return textLen - n * std::strlen(oldText) + n * std::strlen(newText);
}

void StrReplaceAll(const char* oldText, const char* newText, const char* text, char* dest) {
  const std::size_t oldLen = std::strlen(oldText);
  const std::size_t newLen = std::strlen(newText);
  // The shortcut holds only for identical bytes: texts that merely collate
  // equal (ignorable characters, accents) must still be replaced.
  if (oldLen == 0 || std::strcmp(oldText, newText) == 0) {
    // This branch tolerates dest overlapping text, even being the same buffer. The replacing
    // branch below uses memcpy and needs separate buffers.
    std::memmove(dest, text, std::strlen(text) + 1);
    return;
  }
  char* out = dest;
  const char* p = text;
  for (const char* hit = std::strstr(p, oldText); hit != nullptr; hit = std::strstr(p, oldText)) {
    std::memcpy(out, p, static_cast<std::size_t>(hit - p));
    out += hit - p;
    std::memcpy(out, newText, newLen);
    out += newLen;
    // Searching resumes in the source after the match, so inserted text is not searched again and
    // a newText that contains oldText cannot cause endless growth.
    p = hit + oldLen;
  }
  const std::size_t rest = std::strlen(p);
  std::memcpy(out, p, rest);
  out[rest] = 0;
}

}  // namespace vortaq
