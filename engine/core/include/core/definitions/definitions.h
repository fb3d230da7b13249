// Stored definitions: the size rules, key forms and value-text tests of
// the 768-byte field and index definitions, their key-field lists, and the
// compare routines of the engine's sorted lists. Uses the base vocabulary
// and the engine library (key encodings, validity tests, locale text).
#pragma once

#include "core/definitions/field_definitions.h"
#include "core/definitions/list_compare.h"
