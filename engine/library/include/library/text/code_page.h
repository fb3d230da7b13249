// The engine's 8-bit code page, Windows-1252.
//
// Engine texts are 8-bit strings in this code page. This file owns the
// mapping to Unicode, the conversions to and from UTF-8 used where texts
// leave the engine (file names at the system call, the components) and the
// code page's own case tables, which are the "no locale" case mapping.
// Case mapping here always keeps the length of a text.
#pragma once

#include <string>
#include <string_view>

namespace vortaq {

// Unicode code point of each byte; the five bytes Windows leaves undefined
// (81, 8D, 8F, 90, 9D) map to the same-numbered control code points.
extern const char16_t kCp1252ToUnicode[256];

// Byte of a code point, or -1 when the code page cannot represent it.
int UnicodeToCp1252(char32_t codePoint);

std::string AnsiToUtf8(std::string_view ansi);

// Converts UTF-8 to the code page. Characters the code page cannot hold, and
// malformed UTF-8, become '?'; *lossless (when given) tells whether any did.
std::string Utf8ToAnsi(std::string_view utf8, bool* lossless = nullptr);

// The code page's case tables: a-z, and the accented letters with their
// capitals (à-þ except ÷, plus š œ ž ÿ). ß and µ have no capital here.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
void AnsiUpperInPlace(std::string& s);
void AnsiLowerInPlace(std::string& s);

}  // namespace vortaq
