// TDataLocale: one locale of the engine's locale list, with its character
// map.
//
// The engine object's list holds "ANSI Standard" (id 0, short name "ANSI")
// first, then the system's locales sorted by name (PopulateLocales in
// core/locales/locales.h). Each entry has an id, a display name, a short
// name (both at most 255 characters) and a character map.
//
// Character map: 256 characters. Entries 0 to 30 are the characters 0 to
// 30; entries 31 to 255 are the characters 31 to 255 in the order the
// locale sorts them (LocaleCompareChar: accents ignored, case counts),
// entry 31 + k the (k + 1)-th smallest. Characters that compare equal keep
// their code order, so the map is the same on every build. Under id 0 the
// characters stay in code order: every entry equals its index. Cursors pad
// range keys with entry 0 as the lowest and entry 255 as the highest
// character.
//
// The map is built on the first GetCharMap, exactly once even when several
// threads ask at the same time; afterwards it never changes, so the
// pointer stays valid and readable without a lock for the life of the
// locale.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "library/text/locale.h"

namespace vortaq {

class TDataEngine;

using TLocaleCharMap = std::array<char, 256>;

// One name of GetLocaleNames with its locale id.
struct TLocaleName {
  std::string Name;
  TLocaleID ID = kNoLocale;

  bool operator==(const TLocaleName&) const = default;
};

class TDataLocale {
 public:
  // Names are cut to 255 characters.
  TDataLocale(TDataEngine* Owner, TLocaleID ID, std::string_view Name, std::string_view ShortName);

  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* DataEngine() const { return FDataEngine; }
  TLocaleID ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ShortName() const { return FShortName; }

  // The character map, built on the first call.
  const TLocaleCharMap* GetCharMap() const;
  bool CharMapBuilt() const { return FCharMapBuilt.load(std::memory_order_acquire); }

 private:
  void BuildCharMap() const;

  TDataEngine* FDataEngine;
  TLocaleID FID;
  std::string FName;
  std::string FShortName;
  mutable std::once_flag FCharMapOnce;
  mutable TLocaleCharMap FCharMap{};
  mutable std::atomic<bool> FCharMapBuilt{false};
};

}  // namespace vortaq
