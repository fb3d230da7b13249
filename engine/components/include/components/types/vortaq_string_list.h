// TVORTAQStringList: the word list the engine component's BuildWordList
// fills, a locale-sorted list of 8-bit words each with a value (its
// position or number of occurrences).
//
// It is the engine's TLocaleStringList (library/text/locale_string_list.h)
// under the components' name and adds nothing: Find, FindUsingPartials (a
// word ending in "*" stands for every word beginning with the part before
// it) and FindPartial behave exactly as there.
#pragma once

#include "library/text/locale_string_list.h"

namespace vortaq::components {

class TVORTAQStringList : public TLocaleStringList {};

}  // namespace vortaq::components
