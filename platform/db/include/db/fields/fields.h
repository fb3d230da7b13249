// The field layer of the dataset framework: field types and the enumerations
// datasets share, TField and its classes with buffers in the engine's
// encodings, the field list, field and index definitions, parameters, and
// the seam (IFieldDataSet) through which fields reach their dataset's
// record. Uses classes and values; nothing of datasets, data sources,
// links or connections, which build on it.
#pragma once

#include "db/fields/binary_fields.h"
#include "db/fields/date_time_fields.h"
#include "db/fields/definitions.h"
#include "db/fields/field.h"
#include "db/fields/field_data_set.h"
#include "db/fields/field_list.h"
#include "db/fields/field_types.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/params.h"
#include "db/fields/string_fields.h"
