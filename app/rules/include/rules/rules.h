// Shop rules: the application's money conventions (ABNT rounding, the
// display, edit and SQL texts of amounts), the alignment of texts in the
// fixed-width printouts, the text tests and conversions, the month and date
// texts, the EAN-13 check number, Base64 and the request key of the look-up
// service.
// Plain routines over UTF-8 texts and doubles, with no window and no
// database; the format settings are Brazil's whatever the host's locale.
// Uses the engine library's day numbers and its conversion and arithmetic
// errors, nothing else of ours.
#pragma once

#include "rules/base64.h"
#include "rules/dates.h"
#include "rules/money.h"
#include "rules/request_key.h"
#include "rules/texts.h"
