// Records as the cursor hands them out: the 25-byte prefix of a record
// buffer (status, record number, record ID, record hash), the get and put
// rules of field values, the values of default texts, the minimum and
// maximum constraints with the validity checks, and the record hash. Uses
// the base vocabulary, the engine library (values, texts, locales, MD5) and
// the core's table layouts and engine object (for raising); nothing of the
// cursor object itself.
#pragma once

#include "cursor/records/record_buffers.h"
