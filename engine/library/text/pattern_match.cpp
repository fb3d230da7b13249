#include "library/text/pattern_match.h"

namespace vortaq {

namespace {

unsigned char U(char c) {
  return static_cast<unsigned char>(c);
}

// Start of the trailing run of unescaped "%" in a LIKE pattern: the pattern
// from a character position at or after it (reached by whole tokens) is only
// run wildcards. Tokens are read from the left because an escape takes the
// character after it.
const char* LikeWildcardTail(const char* pattern, char escape) {
  const char* tail = pattern;
  const char* p = pattern;
  while (*p != 0) {
    if (escape != 0 && *p == escape) {
      p += p[1] != 0 ? 2 : 1;
      tail = p;
    } else if (*p == '%') {
      ++p;
    } else {
      ++p;
      tail = p;
    }
  }
  return tail;
}

}  // namespace

void NextLocaleChar(TLocaleID id, const char*& p) {
  if (id != kNoLocale && *p == 0) return;
  ++p;
}

int CompareLocaleCharAt(TLocaleID id, const char* a, const char* b) {
  return LocaleCompareChar(id, *a, *b);
}

bool SQLLikeMatch(TLocaleID id, const char* text, const char* pattern, char escape) {
  if (text == nullptr) text = "";
  if (pattern == nullptr) pattern = "";
  const LocaleRankTable& rank = GetLocaleRankTable(id, CompareRule::kLinguistic);
  const char* const tail = LikeWildcardTail(pattern, escape);
  const char* t = text;
  const char* p = pattern;
  const char* backP = nullptr;  // the "%" remembered for backtracking
  const char* backT = nullptr;  // the text position it was met at
  for (;;) {
    // Only run wildcards left: they take whatever text remains. Nothing left
    // matches only a used-up text.
    if (p >= tail && (*p != 0 || *t == 0)) return true;
    bool advanced = false;
    if (*t != 0) {
      bool literal = false;
      const char* q = p;
      if (escape != 0 && *q == escape) {
        ++q;
        literal = true;
      }
      if (!literal && *q == '%') {
        backP = q;
        backT = t;
        p = q + 1;
        continue;
      }
      if (!literal && *q == '_') {
        advanced = true;
      } else if (*q != 0 && rank[U(*t)] == rank[U(*q)]) {
        advanced = true;
      }
      if (advanced) {
        ++t;
        p = q + 1;
        continue;
      }
    }
    // Text used up with pattern left, or a mismatch: let the last "%" take
    // one more character, if there is one.
    if (backP == nullptr) return false;
    p = backP;
    t = backT + 1;
    backP = nullptr;
  }
}

bool WildcardMatch(std::string_view text, std::string_view pattern, WildcardStyle style,
                   std::string_view escape, TextCase textCase) {
  const LocaleRankTable& rank = GetLocaleRankTable(
      GetUserLocaleID(),
      textCase == TextCase::Ignore ? CompareRule::kAnsiIgnoreCase : CompareRule::kAnsi);
  const char run = style == WildcardStyle::File ? '*' : '%';
  const bool hasEscape = !escape.empty();
  const char esc = hasEscape ? escape.front() : 0;

  enum Kind { kRun, kOne, kLiteral };
  struct Token {
    Kind kind;
    char ch;
    std::size_t width;
  };
  // The pattern token at p (p < pattern.size()).
  auto tokenAt = [&](std::size_t p) -> Token {
    const char c = pattern[p];
    if (hasEscape && c == esc && p + 1 < pattern.size()) return {kLiteral, pattern[p + 1], 2};
    if (c == run) return {kRun, c, 1};
    if (style == WildcardStyle::SQL && c == '_') return {kOne, c, 1};
    return {kLiteral, c, 1};
  };

  std::size_t t = 0, p = 0;
  bool haveRun = false;
  std::size_t afterRun = 0, runText = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const Token tok = tokenAt(p);
      if (tok.kind == kRun) {
        haveRun = true;
        afterRun = p + 1;
        runText = t;
        p = afterRun;
        continue;
      }
      if (tok.kind == kOne || rank[U(tok.ch)] == rank[U(text[t])]) {
        ++t;
        p += tok.width;
        continue;
      }
    }
    if (!haveRun) return false;
    p = afterRun;
    t = ++runText;
  }
  while (p < pattern.size() && tokenAt(p).kind == kRun) ++p;
  return p == pattern.size();
}

}  // namespace vortaq
