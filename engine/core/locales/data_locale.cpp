// The engine's locale list: filling it from the system's locales, the
// look-ups by name and id, and the character map of each locale.
#include "core/locales/data_locale.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "base/short_string.h"
#include "core/engine/data_engine.h"
#include "library/text/locale_compare.h"
#include "library/text/locale_info.h"

namespace vortaq {
namespace {

constexpr TLocaleID kAnsiStandardID = kNoLocale;
constexpr const char* kAnsiStandardName = "ANSI Standard";
constexpr const char* kAnsiStandardShortName = "ANSI";

constexpr TLocaleID kGermanPhoneBookID = OSMakeLocaleID(OSMakeLangID(7, 1), 1);
constexpr const char* kGermanPhoneBookName = "German (German Phone Book)";
constexpr const char* kGermanPhoneBookShortName = "DEP";
static_assert(kGermanPhoneBookID == 66567);

// The map of id 0: every character in code order.
TLocaleCharMap IdentityCharMap() {
  TLocaleCharMap map;
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>(i);
  return map;
}

// The locales the system supports, as it enumerates them: language ids
// only (a locale with a sort id is an alternative sort of its language,
// not a locale of its own).
std::vector<TLocaleID> SupportedSystemLocales() {
  std::vector<TLocaleID> ids;
  for (const TLocaleEntry& e : BuiltInLocales())
    if (e.ID != kNoLocale && e.ID <= 0xFFFF) ids.push_back(e.ID);
  return ids;
}

// The map of a valid locale that no list holds, built on first use and
// kept for the life of the process (a map depends on the locale alone).
const TLocaleCharMap* UnlistedLocaleCharMap(TLocaleID LocaleID) {
  static std::mutex guard;
  static std::map<TLocaleID, std::unique_ptr<TDataLocale>> locales;
  const TDataLocale* locale = nullptr;
  {
    const std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<TDataLocale>& slot = locales[LocaleID];
    if (slot == nullptr) slot = std::make_unique<TDataLocale>(nullptr, LocaleID, "", "");
    locale = slot.get();
  }
  return locale->GetCharMap();
}

}  // namespace

// --- TDataLocale -----------------------------------------------------------------

TDataLocale::TDataLocale(TDataEngine* Owner, TLocaleID ID, std::string_view Name,
                         std::string_view ShortName)
    : FDataEngine(Owner), FID(ID), FName(CutShortText(Name)), FShortName(CutShortText(ShortName)) {}

const TLocaleCharMap* TDataLocale::GetCharMap() const {
  std::call_once(FCharMapOnce, [this] { BuildCharMap(); });
  return &FCharMap;
}

void TDataLocale::BuildCharMap() const {
  TLocaleCharMap map = IdentityCharMap();
  if (FID != kNoLocale) {
    // Stable, so that characters the locale holds equal keep code order.
    std::stable_sort(map.begin() + 31, map.end(),
                     [this](char a, char b) { return LocaleCompareChar(FID, a, b) < 0; });
  }
  FCharMap = map;
  FCharMapBuilt.store(true, std::memory_order_release);
}

// --- The engine's locale list ----------------------------------------------------

void TDataEngine::PopulateLocales() {
  if (!FLocaleList.empty()) return;
  std::vector<std::unique_ptr<TDataLocale>> list;
  list.push_back(std::make_unique<TDataLocale>(this, kAnsiStandardID, kAnsiStandardName,
                                               kAnsiStandardShortName));
  for (const TLocaleID id : SupportedSystemLocales()) {
    const TLocaleID languageID = id & 0xFFFF;
    std::string shortName, name;
    if (!OSGetLocaleInfo(languageID, kLocaleAbbrevLanguageName, shortName) || shortName.empty())
      continue;
    OSGetLocaleInfo(languageID, kLocaleLanguageName, name);
    list.push_back(std::make_unique<TDataLocale>(this, languageID, name, shortName));
    const auto lang = static_cast<std::uint16_t>(languageID);
    if (OSPrimaryLangID(lang) == 7 && OSSubLangID(lang) == 1) {
      list.push_back(std::make_unique<TDataLocale>(this, kGermanPhoneBookID, kGermanPhoneBookName,
                                                   kGermanPhoneBookShortName));
    }
  }
  // "ANSI Standard" stays first; the system's locales follow by name.
  std::stable_sort(list.begin() + 1, list.end(), [](const auto& a, const auto& b) {
    return AnsiCompareStr(a->Name(), b->Name()) < 0;
  });
  FLocaleList = std::move(list);
}

bool TDataEngine::IsValidLocale(TLocaleID LocaleID) {
  return LocaleID == kNoLocale || OSIsValidLocale(LocaleID);
}

bool TDataEngine::IsValidLocaleConstant(std::string_view LocaleConstant) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(), [&](const auto& l) {
    return AnsiCompareText(l->Name(), LocaleConstant) == 0;
  });
}

TLocaleID TDataEngine::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
  for (const auto& l : FLocaleList)
    if (AnsiCompareText(l->Name(), LocaleConstant) == 0) return l->ID();
  return kNoLocale;
}

std::string TDataEngine::ConvertIDToLocaleConstant(TLocaleID LocaleID) const {
  for (const auto& l : FLocaleList)
    if (l->ID() == LocaleID) return l->Name();
  return {};
}

const TLocaleCharMap* TDataEngine::GetLocaleCharMap(TLocaleID LocaleID) const {
  for (const auto& l : FLocaleList)
    if (l->ID() == LocaleID) return l->GetCharMap();
  // A locale the list does not hold (not filled yet, or left out of it)
  // still compares by its own collation: its range keys need its map.
  if (LocaleID != kNoLocale && OSIsValidLocale(LocaleID)) return UnlistedLocaleCharMap(LocaleID);
  if (!FLocaleList.empty()) return FLocaleList.front()->GetCharMap();
  // No list yet: the map the first locale would give.
  static const TLocaleCharMap identity = IdentityCharMap();
  return &identity;
}

void TDataEngine::GetLocaleNames(std::vector<TLocaleName>& List) const {
  List.clear();
  List.reserve(FLocaleList.size());
  for (const auto& l : FLocaleList) List.push_back({l->Name(), l->ID()});
}

}  // namespace vortaq
