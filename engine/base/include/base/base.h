// The engine's shared vocabulary: what every layer of the engine names alike.
//
// Data type and sub-type numbers with the stored value and definition
// layouts, the engine error codes with their messages and the one engine
// exception with its database-error roots, the silent abort, the default
// signature, short texts and 128-bit integers.
// It uses only the C++ standard library, so every other engine target may
// depend on it and it depends on none.
#pragma once

#include "base/abort.h"
#include "base/data_types.h"
#include "base/engine_error.h"
#include "base/exception.h"
#include "base/int128.h"
#include "base/short_string.h"
#include "base/signature.h"
