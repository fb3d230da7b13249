// The locale items of the built-in locales. Texts are Windows-1252:
// \x80 euro, \xA0 no-break space, \xA3 pound, \xE0-\xFC accented letters.
#include "library/text/locale_info.h"

#include <array>

namespace vortaq {
namespace {

// The items of one language, each as the text the system gives.
struct TLocaleItems {
  // The low 16 bits of a locale id, without the sort variant above them. Ids 1031 and 66567 (65536
  // + 1031) both lead to the row with 1031.
  std::uint16_t LanguageID;
  const char* CurrencySymbol;
  // The two currency formats are numeric codes kept as text, like the other numeric items, so a
  // caller that wants a number has to parse them.
  const char* PositiveCurrency;
  const char* NegativeCurrency;
  // Separators are strings, not single characters, and can hold bytes above 7F, as the French row
  // does. Such a text must go through AnsiToUtf8 before it is used as UTF-8.
  const char* ThousandSeparator;
  const char* DecimalSeparator;
  const char* CurrencyDigits;
  // In each row this is also the character written out inside ShortDate, as in "." and
  // "dd.mm.yyyy". Nothing checks that they agree, so change both together.
  const char* DateSeparator;
  // In both date patterns m stands for the month, and the number of letters selects the form, so
  // "m/d/yyyy" and "dd/mm/yyyy" differ in padding as well as in order.
  const char* ShortDate;
  // Quotes enclose literal words. In "d' de 'mmmm" they keep the d of "de" from being taken for
  // another day field.
  const char* LongDate;
  const char* TimeSeparator;
  // "0" marks the 12-hour row and "1" the rows with a 24-hour clock.
  const char* TimeFormat;
  // "0" means hours are written without a leading zero. This is independent of TimeFormat: the
  // Spanish rows combine "1" there with "0" here.
  const char* HourLeadingZero;
  const char* AMText;
  const char* PMText;
  // January is at index 0, and ItemText relies on that order when it turns an item number into an
  // index.
  std::array<const char*, 12> MonthNames;
  std::array<const char*, 12> AbbrevMonthNames;
  std::array<const char*, 7> DayNames;  // Sunday first
  // Must start with Sunday like DayNames, because ItemText applies the same rotation to both
  // arrays.
  std::array<const char*, 7> AbbrevDayNames;
};

// The name tables stand apart from the rows so that locales of one language can share them. Both
// English rows use these four.
constexpr std::array<const char*, 12> kEnglishMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kEnglishAbbrevMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kEnglishDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 7> kEnglishAbbrevDays = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};

// A hex escape takes in every hex digit that follows it. Since c and e are hex digits,
// "d\xE9cembre" would be read as one oversized escape, so the literal is split after \xE9.
// "f\xE9vrier" needs no split, because v is not a hex digit.
constexpr std::array<const char*, 12> kFrenchMonths = {"janvier",
                                                       "f\xE9vrier",
                                                       "mars",
                                                       "avril",
                                                       "mai",
                                                       "juin",
                                                       "juillet",
                                                       "ao\xFBt",
                                                       "septembre",
                                                       "octobre",
                                                       "novembre",
                                                       "d\xE9"
                                                       "cembre"};
// The dot is part of the text where a name is shortened. The names mars, mai, juin and août stay
// whole and carry none, so a caller should not add or expect one.
constexpr std::array<const char*, 12> kFrenchAbbrevMonths = {"janv.",
                                                             "f\xE9vr.",
                                                             "mars",
                                                             "avr.",
                                                             "mai",
                                                             "juin",
                                                             "juil.",
                                                             "ao\xFBt",
                                                             "sept.",
                                                             "oct.",
                                                             "nov.",
                                                             "d\xE9"
                                                             "c."};
// French names are in lower case, as they are written inside a sentence. A caller that starts a
// line with one has to raise the first letter itself, for instance with AnsiUpperChar.
constexpr std::array<const char*, 7> kFrenchDays = {"dimanche", "lundi",    "mardi", "mercredi",
                                                    "jeudi",    "vendredi", "samedi"};
constexpr std::array<const char*, 7> kFrenchAbbrevDays = {"dim.", "lun.", "mar.", "mer.",
                                                          "jeu.", "ven.", "sam."};

constexpr std::array<const char*, 12> kGermanMonths = {
    "Januar", "Februar", "M\xE4rz",   "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
// These cannot be made by cutting the full names to three letters: März would give "Mär", but the
// text here is "Mrz".
constexpr std::array<const char*, 12> kGermanAbbrevMonths = {
    "Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr std::array<const char*, 7> kGermanDays = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                    "Donnerstag", "Freitag", "Samstag"};
// Two letters each, where the English, Italian, Spanish and Portuguese tables have three and the
// French one adds a dot. Column widths must not assume a fixed length.
constexpr std::array<const char*, 7> kGermanAbbrevDays = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

constexpr std::array<const char*, 12> kItalianMonths = {
    "gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
    "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::array<const char*, 12> kItalianAbbrevMonths = {
    "gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"};
// No split is needed after \xEC, because the closing quote ends the escape.
constexpr std::array<const char*, 7> kItalianDays = {
    "domenica", "luned\xEC", "marted\xEC", "mercoled\xEC", "gioved\xEC", "venerd\xEC", "sabato"};
constexpr std::array<const char*, 7> kItalianAbbrevDays = {"dom", "lun", "mar", "mer",
                                                           "gio", "ven", "sab"};

// In the last name b, a and d are all hex digits, so without the split the escape would run on to
// \xE1bad.
constexpr std::array<const char*, 7> kSpanishDays = {"domingo",
                                                     "lunes",
                                                     "martes",
                                                     "mi\xE9rcoles",
                                                     "jueves",
                                                     "viernes",
                                                     "s\xE1"
                                                     "bado"};
// Only the Saturday text needs the split, since a b follows its escape. In "mi\xE9" the escape is
// already last.
constexpr std::array<const char*, 7> kSpanishAbbrevDays = {"dom",
                                                           "lun",
                                                           "mar",
                                                           "mi\xE9",
                                                           "jue",
                                                           "vie",
                                                           "s\xE1"
                                                           "b"};
// Shared by the modern and the traditional Spanish rows, which differ in sorting and not in their
// names.
constexpr std::array<const char*, 12> kSpanishMonths = {
    "enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<const char*, 12> kSpanishAbbrevMonths = {
    "ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};

// The o after \xE7 is not a hex digit, so this literal stays in one piece, unlike the Tuesday name
// in kPortugueseDays.
constexpr std::array<const char*, 12> kPortugueseMonths = {
    "janeiro", "fevereiro", "mar\xE7o", "abril",   "maio",     "junho",
    "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
constexpr std::array<const char*, 12> kPortugueseAbbrevMonths = {
    "jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
// The a after \xE7 is a hex digit and would be drawn into the escape, hence the split in the
// Tuesday name. The suffix "-feira" belongs to the full names and is absent from the short ones.
constexpr std::array<const char*, 7> kPortugueseDays = {"domingo",
                                                        "segunda-feira",
                                                        "ter\xE7"
                                                        "a-feira",
                                                        "quarta-feira",
                                                        "quinta-feira",
                                                        "sexta-feira",
                                                        "s\xE1"
                                                        "bado"};
constexpr std::array<const char*, 7> kPortugueseAbbrevDays = {"dom",
                                                              "seg",
                                                              "ter",
                                                              "qua",
                                                              "qui",
                                                              "sex",
                                                              "s\xE1"
                                                              "b"};

// One row per language id, in any order, since FindItems searches by LanguageID; if an id occurred
// twice, the first row would win. Designated initializers must follow the order of the fields. A
// text field left out would be null, and ItemText would then report the item as absent. The two
// Spanish sorts need a row each because 3082 and 1034 differ in their low 16 bits, whereas the
// German phone-book id shares the row of 1031.
constexpr TLocaleItems kItems[] = {
    // English (United States): 12-hour clock
    {.LanguageID = 1033,
     .CurrencySymbol = "$",
     .PositiveCurrency = "0",
     .NegativeCurrency = "0",
     .ThousandSeparator = ",",
     .DecimalSeparator = ".",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "m/d/yyyy",
     .LongDate = "dddd, mmmm dd, yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "0",
     .HourLeadingZero = "0",
     .AMText = "AM",
     .PMText = "PM",
     .MonthNames = kEnglishMonths,
     .AbbrevMonthNames = kEnglishAbbrevMonths,
     .DayNames = kEnglishDays,
     .AbbrevDayNames = kEnglishAbbrevDays},
    // English (United Kingdom)
    {.LanguageID = 2057,
     .CurrencySymbol = "\xA3",
     .PositiveCurrency = "0",
     .NegativeCurrency = "1",
     .ThousandSeparator = ",",
     .DecimalSeparator = ".",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dd mmmm yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "AM",
     .PMText = "PM",
     .MonthNames = kEnglishMonths,
     .AbbrevMonthNames = kEnglishAbbrevMonths,
     .DayNames = kEnglishDays,
     .AbbrevDayNames = kEnglishAbbrevDays},
    // French (France)
    {.LanguageID = 1036,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "3",
     .NegativeCurrency = "8",
     .ThousandSeparator = "\xA0",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dddd d mmmm yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "",
     .PMText = "",
     .MonthNames = kFrenchMonths,
     .AbbrevMonthNames = kFrenchAbbrevMonths,
     .DayNames = kFrenchDays,
     .AbbrevDayNames = kFrenchAbbrevDays},
    // German (Germany), also for its phone-book sort
    {.LanguageID = 1031,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "3",
     .NegativeCurrency = "8",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = ".",
     .ShortDate = "dd.mm.yyyy",
     .LongDate = "dddd, d. mmmm yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "",
     .PMText = "",
     .MonthNames = kGermanMonths,
     .AbbrevMonthNames = kGermanAbbrevMonths,
     .DayNames = kGermanDays,
     .AbbrevDayNames = kGermanAbbrevDays},
    // Italian (Italy)
    {.LanguageID = 1040,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "2",
     .NegativeCurrency = "9",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dddd d mmmm yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "",
     .PMText = "",
     .MonthNames = kItalianMonths,
     .AbbrevMonthNames = kItalianAbbrevMonths,
     .DayNames = kItalianDays,
     .AbbrevDayNames = kItalianAbbrevDays},
    // Portuguese (Brazil)
    {.LanguageID = 1046,
     .CurrencySymbol = "R$",
     .PositiveCurrency = "2",
     .NegativeCurrency = "9",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dddd, d' de 'mmmm' de 'yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "AM",
     .PMText = "PM",
     .MonthNames = kPortugueseMonths,
     .AbbrevMonthNames = kPortugueseAbbrevMonths,
     .DayNames = kPortugueseDays,
     .AbbrevDayNames = kPortugueseAbbrevDays},
    // Portuguese (Portugal)
    {.LanguageID = 2070,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "3",
     .NegativeCurrency = "8",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "-",
     .ShortDate = "dd-mm-yyyy",
     .LongDate = "dddd, d' de 'mmmm' de 'yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "1",
     .AMText = "",
     .PMText = "",
     .MonthNames = kPortugueseMonths,
     .AbbrevMonthNames = kPortugueseAbbrevMonths,
     .DayNames = kPortugueseDays,
     .AbbrevDayNames = kPortugueseAbbrevDays},
    // Spanish (Spain): hours without a leading zero
    {.LanguageID = 3082,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "3",
     .NegativeCurrency = "8",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dddd, d' de 'mmmm' de 'yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "0",
     .AMText = "",
     .PMText = "",
     .MonthNames = kSpanishMonths,
     .AbbrevMonthNames = kSpanishAbbrevMonths,
     .DayNames = kSpanishDays,
     .AbbrevDayNames = kSpanishAbbrevDays},
    // Spanish (Spain, Traditional Sort)
    {.LanguageID = 1034,
     .CurrencySymbol = "\x80",
     .PositiveCurrency = "3",
     .NegativeCurrency = "8",
     .ThousandSeparator = ".",
     .DecimalSeparator = ",",
     .CurrencyDigits = "2",
     .DateSeparator = "/",
     .ShortDate = "dd/mm/yyyy",
     .LongDate = "dddd, d' de 'mmmm' de 'yyyy",
     .TimeSeparator = ":",
     .TimeFormat = "1",
     .HourLeadingZero = "0",
     .AMText = "",
     .PMText = "",
     .MonthNames = kSpanishMonths,
     .AbbrevMonthNames = kSpanishAbbrevMonths,
     .DayNames = kSpanishDays,
     .AbbrevDayNames = kSpanishAbbrevDays},
};

// A linear scan is enough for a table this short. Null means that the language has no row, and the
// caller must test for it.
const TLocaleItems* FindItems(std::uint16_t languageID) {
  for (const TLocaleItems& items : kItems)
    if (items.LanguageID == languageID) return &items;
  return nullptr;
}

// The text of an item, or nullptr when the locale has no such item.
const char* ItemText(const TLocaleEntry& entry, const TLocaleItems& items, TLocaleInfoItem item) {
  // Day items count from Monday but the arrays start with Sunday, so the index is moved on by one
  // and wrapped. The first item gives (0 + 1) % 7 = 1, Monday, and the seventh gives (6 + 1) % 7 =
  // 0, Sunday.
  if (item >= kLocaleDayName1 && item < kLocaleDayName1 + 7)
    return items.DayNames[(item - kLocaleDayName1 + 1) % 7];
  // The same rotation as for the full names: the third item gives index 3, which is "Wed" in
  // English and "Mi" in German.
  if (item >= kLocaleAbbrevDayName1 && item < kLocaleAbbrevDayName1 + 7)
    return items.AbbrevDayNames[(item - kLocaleAbbrevDayName1 + 1) % 7];
  // Months need no rotation, since items and array both start with January. Offsets 0 to 11 are
  // accepted, so the index stays inside the twelve names.
  if (item >= kLocaleMonthName1 && item < kLocaleMonthName1 + 12)
    return items.MonthNames[item - kLocaleMonthName1];
  if (item >= kLocaleAbbrevMonthName1 && item < kLocaleAbbrevMonthName1 + 12)
    return items.AbbrevMonthNames[item - kLocaleAbbrevMonthName1];
  // Single items are matched only after the four name ranges have been ruled out.
  switch (item) {
    case kLocaleLanguageName:
      // Both language names come from the locale entry, not from the shared items. Id 66567
      // therefore answers "German (German Phone Book)" and "DEP", although its other texts come
      // from the row of 1031.
      return entry.Name;
    case kLocaleAbbrevLanguageName:
      return entry.ShortName;
    case kLocaleDecimalSeparator:
      return items.DecimalSeparator;
    case kLocaleThousandSeparator:
      return items.ThousandSeparator;
    case kLocaleCurrencySymbol:
      return items.CurrencySymbol;
    case kLocaleCurrencyDigits:
      return items.CurrencyDigits;
    case kLocalePositiveCurrency:
      return items.PositiveCurrency;
    case kLocaleNegativeCurrency:
      return items.NegativeCurrency;
    case kLocaleDateSeparator:
      return items.DateSeparator;
    case kLocaleTimeSeparator:
      return items.TimeSeparator;
    case kLocaleShortDate:
      return items.ShortDate;
    case kLocaleLongDate:
      return items.LongDate;
    case kLocaleTimeFormat:
      return items.TimeFormat;
    case kLocaleHourLeadingZero:
      return items.HourLeadingZero;
    case kLocaleAMText:
      return items.AMText;
    case kLocalePMText:
      return items.PMText;
    default:
      // An unknown item number ends here, and OSGetLocaleInfo turns the null into false.
      return nullptr;
  }
}

}  // namespace

// Looks up the locale, then its language row, then the item, and returns false at the first step
// that finds nothing. The output string is written only on success, so a caller may preset it with
// a default.
bool OSGetLocaleInfo(TLocaleID id, TLocaleInfoItem item, std::string& value) {
  // The id for no locale is turned away before the search, because the table does hold an entry
  // for it, "ANSI Standard", which has no language row.
  const TLocaleEntry* entry = id != kNoLocale ? FindLocaleEntry(id) : nullptr;
  if (entry == nullptr) return false;
  // Masking drops the sort variant: 66567 & 0xFFFF is 1031. The full id was already used for the
  // entry, so the variant still decides the names.
  const TLocaleItems* items = FindItems(static_cast<std::uint16_t>(id & 0xFFFF));
  if (items == nullptr) return false;
  // The flag bit is cleared so that an item matches with or without it; both ways give the
  // built-in text.
  const char* text = ItemText(*entry, *items, item & ~kLocaleNoUserOverride);
  // Only null means that the item is missing. An empty text is a valid answer and returns true.
  if (text == nullptr) return false;
  // The assignment copies the text, so the caller owns its string and may change it without
  // touching the table. The bytes stay in Windows-1252.
  value = text;
  return true;
}

}  // namespace vortaq
