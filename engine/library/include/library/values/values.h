// Values and their texts: the process-wide format settings, integer, float,
// currency and BCD routines, day numbers, date-times and calendar
// differences, the stored forms of dates and times, the locale-independent
// text forms, and the conversion of field values for import and export.
// Uses the base vocabulary, the operating-system layer and texts.
#pragma once

#include "library/values/bcd.h"
#include "library/values/calendar.h"
#include "library/values/currency.h"
#include "library/values/date_time.h"
#include "library/values/date_time_text.h"
#include "library/values/day_number.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"
#include "library/values/text_forms.h"
#include "library/values/value_conversion.h"
