// The tokenizer of delimited import text.
// Uses the base vocabulary (engine errors), texts and the short-text rules.
#pragma once

#include "library/import/import_parser.h"
