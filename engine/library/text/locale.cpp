/*
 * Holds the fixed table of built-in locales and the process-wide user locale id. Lookups return
 * pointers into the static table, so they stay valid and need no freeing.
 */
#include "library/text/locale.h"

#include <atomic>
#include <iterator>

#include "library/text/locale_compare.h"

namespace vortaq {

namespace {

// Sorted by name after "ANSI Standard", as the engine lists them.
constexpr TLocaleEntry kLocales[] = {
    {0, "ANSI Standard", "ANSI", ""},
    {2057, "English (United Kingdom)", "ENG", "en_GB"},
    {1033, "English (United States)", "ENU", "en_US"},
    {1036, "French (France)", "FRA", "fr_FR"},
    {66567, "German (German Phone Book)", "DEP", "de_DE@collation=phonebook"},
    {1031, "German (Germany)", "DEU", "de_DE"},
    {1040, "Italian (Italy)", "ITA", "it_IT"},
    {1046, "Portuguese (Brazil)", "PTB", "pt_BR"},
    {2070, "Portuguese (Portugal)", "PTG", "pt_PT"},
    {3082, "Spanish (Spain)", "ESN", "es_ES"},
    {1034, "Spanish (Spain, Traditional Sort)", "ESP", "es_ES@collation=traditional"},
};

// The collation code sizes its slots by this count, so table and constant must change together.
static_assert(std::size(kLocales) == kBuiltInLocaleCount);

// Relaxed access is enough because the id publishes no other data.
std::atomic<TLocaleID> gUserLocaleID{kDefaultUserLocaleID};

}  // namespace

std::span<const TLocaleEntry> BuiltInLocales() {
  return kLocales;
}

const TLocaleEntry* FindLocaleEntry(TLocaleID id) {
  for (const TLocaleEntry& e : kLocales)
    if (e.ID == id) return &e;
  return nullptr;
}

bool OSIsValidLocale(TLocaleID id) {
  // The table lookup is needed as well: for an unknown id the collation check would answer for
  // ICU's root collation.
  return id != kNoLocale && FindLocaleEntry(id) != nullptr && LocaleCollationAvailable(id);
}

TLocaleID GetUserLocaleID() {
  return gUserLocaleID.load(std::memory_order_relaxed);
}

void SetUserLocaleID(TLocaleID id) {
  gUserLocaleID.store(id, std::memory_order_relaxed);
}

}  // namespace vortaq
