// Texts and locales: the engine's 8-bit code page (Windows-1252), the
// built-in locale table with its locale items and ICU collation,
// comparison and case mapping under a locale, SQL LIKE and wildcard
// matching, the text and path routines of the engine, and locale-sorted
// string lists.
// Uses the base vocabulary, the operating-system layer and ICU.
#pragma once

#include "library/text/code_page.h"
#include "library/text/locale.h"
#include "library/text/locale_compare.h"
#include "library/text/locale_info.h"
#include "library/text/locale_string_list.h"
#include "library/text/path_routines.h"
#include "library/text/pattern_match.h"
#include "library/text/text_routines.h"
