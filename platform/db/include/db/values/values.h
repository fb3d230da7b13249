// Values of the dataset framework: Variant, currency and packed decimals,
// date-times and time stamps, the application's fixed Brazilian format
// settings with the number and date texts under them, and the conversion
// of texts between UTF-8 and the engine's code page.
// Uses the engine library's value routines and code page (never a second
// copy of them) and the classes' exceptions; nothing of fields or datasets.
#pragma once

#include "db/values/app_format.h"
#include "db/values/currency_bcd.h"
#include "db/values/engine_text.h"
#include "db/values/time_stamp.h"
#include "db/values/variant.h"
