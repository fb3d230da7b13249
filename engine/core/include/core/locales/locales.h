// Locales and full-text word lists: the engine's list of locales with
// their names and character maps, the formats of each locale and the
// borrowing of the process-wide format settings, and the rules that cut a
// text into the words of a full-text index with their filter hooks.
//
// The operations are those of the engine object (core/engine/data_engine.h);
// this folder holds the locale entries and the word-list rules behind them.
// Uses the base vocabulary, the engine library's locale table, locale items,
// comparison, locale string lists and format settings, and the engine
// object's text-index callback slots.
//
// Locale list (PopulateLocales, once, before sessions run; read without a
// lock afterwards): "ANSI Standard" (id 0, short name "ANSI") first, then
// the locales the system supports sorted by name (AnsiCompareStr), with
// "German (German Phone Book)" (66567, "DEP") added when German (Germany)
// is there. Look-ups: by name ignoring case under the user's locale
// (IsValidLocaleConstant, ConvertLocaleConstantToID: 0 when none) and by id
// (ConvertIDToLocaleConstant: empty when none). GetLocaleCharMap gives the
// listed locale's map; a valid locale the list does not hold (the list not
// filled yet, or without it) gets its own map all the same, built once per
// process on first use under a lock, since comparisons under that locale
// use its collation whatever the list holds; an id that names no locale
// gets the "ANSI Standard" map. IsValidLocale is true for 0 and for every
// locale installed on the system, whether listed or not.
//
// Format settings: the process-wide settings have one lock
// (library/values/format_settings.h). A caller that works under a table's
// locale borrows them: LockLocaleSettings; GetLocaleSettings into a saved
// record; GetDefaultLocaleSettings of the locale; SetLocaleSettings with
// it; the work; SetLocaleSettings with the saved record and
// UnlockLocaleSettings, both also when the work fails
// (ScopedLocaleSettings does all of it).
#pragma once

#include "core/engine/data_engine.h"
#include "core/locales/data_locale.h"
#include "core/locales/word_lists.h"
