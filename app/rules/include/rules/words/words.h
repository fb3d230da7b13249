// Amounts in words: an amount in reais written out in Portuguese, as
// receipts print it.
// Uses the ABNT rounding of the shop rules and the engine library's
// conversion and arithmetic errors.
#pragma once

#include "rules/words/amount_in_words.h"
