// Locales of the engine: identifiers and the built-in locale table.
//
// A locale is named by a 32-bit Windows locale id: the language id in bits
// 0-15 (primary language in bits 0-9, sub-language in bits 10-15) and a sort
// id in bits 16-19. Id 0 means that no locale applies: texts compare as bytes
// and change case by the code page's own tables.
//
// The engine knows the locales of a fixed table (this file), each with its
// display name, three-letter abbreviation and the ICU locale whose collation
// stands in for the Windows one; the items of each locale (formats, names
// of months and days) are in library/text/locale_info.h. The table, and
// therefore the order of every locale-keyed index, depends on the ICU major
// version the build links.
//
// The user's default locale is a process setting (Portuguese (Brazil) unless
// changed); the comparisons "under the user's locale" read it. Nothing here
// reads the C or C++ locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaq {

using TLocaleID = std::uint32_t;

inline constexpr TLocaleID kNoLocale = 0;
inline constexpr TLocaleID kDefaultUserLocaleID = 1046;  // Portuguese (Brazil)

// One locale of the built-in table. Texts are plain ASCII.
struct TLocaleEntry {
  TLocaleID ID;
  const char* Name;       // display name, "ANSI Standard" for id 0
  const char* ShortName;  // abbreviated name, "ANSI" for id 0
  const char* IcuLocale;  // ICU locale of the collation; empty for id 0
};

// The table: "ANSI Standard" (id 0) first, then the locales by name.
inline constexpr std::size_t kBuiltInLocaleCount = 11;
std::span<const TLocaleEntry> BuiltInLocales();

// The entry of an id, or nullptr when the table does not hold it.
const TLocaleEntry* FindLocaleEntry(TLocaleID id);

constexpr TLocaleID OSMakeLocaleID(std::uint16_t languageID, std::uint16_t sortID) {
  return (static_cast<TLocaleID>(sortID) << 16) | languageID;
}
constexpr std::uint16_t OSMakeLangID(std::uint8_t primaryLanguage, std::uint8_t subLanguage) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(subLanguage) << 10) | primaryLanguage);
}
constexpr std::uint16_t OSPrimaryLangID(std::uint16_t languageID) {
  return static_cast<std::uint16_t>(languageID & 0x3FF);
}
constexpr std::uint16_t OSSubLangID(std::uint16_t languageID) {
  return static_cast<std::uint16_t>(languageID >> 10);
}

// True when the locale is installed: the table holds it and ICU opens its
// collation. Id 0 is not an installed locale (the engine's own list treats
// it separately).
bool OSIsValidLocale(TLocaleID id);

// The user's default locale, read by AnsiCompareText and its kin.
TLocaleID GetUserLocaleID();
void SetUserLocaleID(TLocaleID id);

}  // namespace vortaq
