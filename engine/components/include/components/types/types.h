// The components' shared types: the enumerations of engines, sessions,
// locking, statements and the server log, the server log record, the maps
// between the engine's field types and the framework's TFieldType with the
// size rule of declared fields, and the word list of the text index. Uses
// the base vocabulary, the engine library's locale string list and the
// framework's field types; nothing here needs the engine object.
#pragma once

#include "components/types/component_types.h"
#include "components/types/field_type_maps.h"
#include "components/types/log_record.h"
#include "components/types/vortaq_string_list.h"
