/*
 * Converts text between Windows-1252 and UTF-8 and changes the case of Windows-1252 bytes. Both
 * converters copy a leading 7-bit run as it is, then work through one 256-entry table, which
 * decoding indexes and encoding searches. Decoding finds a code point for every byte, while
 * encoding writes '?' for what it cannot express and reports that through an optional flag. The
 * case functions share one pair of tables, built on first use.
 */
#include "library/text/code_page.h"

#include <array>

namespace vortaq {

// Bytes 81, 8D, 8F, 90 and 9D map to their own values, so every byte has a distinct code point and
// survives a round trip.
const char16_t kCp1252ToUnicode[256] = {
#define R16(b)                                                                                  \
  b + 0, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11, b + 12, \
      b + 13, b + 14, b + 15
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    0x20AC,    0x0081,    0x201A,    0x0192,    0x201E,    0x2026,    0x2020,    0x2021,
    0x02C6,    0x2030,    0x0160,    0x2039,    0x0152,    0x008D,    0x017D,    0x008F,
    0x0090,    0x2018,    0x2019,    0x201C,    0x201D,    0x2022,    0x2013,    0x2014,
    0x02DC,    0x2122,    0x0161,    0x203A,    0x0153,    0x009D,    0x017E,    0x0178,
    R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

int UnicodeToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  // Only 80-9F differ from Unicode, so only they are searched: U+20AC gives 0x80, while U+0080 is
  // in no entry and gives -1.
  for (int b = 0x80; b < 0xA0; ++b)
    if (kCp1252ToUnicode[b] == cp) return b;
  return -1;
}

namespace {

// The length of the run of 7-bit bytes that starts Text: both code pages
// agree on it byte for byte, so it is copied as one piece.
std::size_t AsciiRun(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size() && static_cast<unsigned char>(Text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::size_t run = AsciiRun(ansi);
  if (run == ansi.size()) return std::string(ansi);
  std::string out;
  out.reserve(ansi.size() + 8);
  out.append(ansi.substr(0, run));
  for (unsigned char c : ansi.substr(run)) {
    char32_t cp = kCp1252ToUnicode[c];
    // Table entries are 16 bits wide, so three bytes are the longest form needed. Byte E9 becomes
    // C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view s, bool* lossless) {
  std::size_t i = AsciiRun(s);
  if (i == s.size()) {
    if (lossless != nullptr) *lossless = true;
    return std::string(s);
  }
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, i));
  bool ok = true;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      out += '?';
      ok = false;
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    bool good = i + n <= s.size();
    for (std::size_t k = 1; good && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80)
        good = false;
      else
        cp = (cp << 6) | (d & 0x3F);
    }
    // The shortest form only: an overlong one would smuggle in "/", "\\" or
    // a zero under another spelling.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (good && cp < kLeast[n]) good = false;
    if (!good) {
      out += '?';
      ok = false;
      ++i;
      continue;
    }
    int b = UnicodeToCp1252(cp);
    if (b < 0) {
      out += '?';
      ok = false;
    } else
      out += static_cast<char>(b);
    // A well-formed character outside the code page is skipped whole and costs a single '?'.
    i += n;
  }
  if (lossless != nullptr) *lossless = ok;
  return out;
}

namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  CaseTables() {
    // Bytes without a case partner, such as digits and 0xDF (ß), keep this identity mapping.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<unsigned char>(c);
    auto pair = [this](int lo, int up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
    // F7 is the division sign, and F7 - 32 is the multiplication sign, so they are no case pair.
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 32);
    pair(0x9A, 0x8A);  // š Š
    pair(0x9C, 0x8C);  // œ Œ
    pair(0x9E, 0x8E);  // ž Ž
    pair(0xFF, 0x9F);  // ÿ Ÿ
  }
};

const CaseTables& Tables() {
  static const CaseTables t;
  return t;
}

}  // namespace

char AnsiUpperChar(char c) {
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]);
}
char AnsiLowerChar(char c) {
  return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]);
}
void AnsiUpperInPlace(std::string& s) {
  for (char& c : s) c = AnsiUpperChar(c);
}
void AnsiLowerInPlace(std::string& s) {
  for (char& c : s) c = AnsiLowerChar(c);
}

}  // namespace vortaq
