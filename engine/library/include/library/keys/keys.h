// Keys and record sets: the byte-comparable index-key form of every field
// value, and bitmaps over record numbers.
// Uses the base vocabulary, texts (case mapping) and values (BCD).
#pragma once

#include "library/keys/index_keys.h"
#include "library/keys/records_bitmap.h"
