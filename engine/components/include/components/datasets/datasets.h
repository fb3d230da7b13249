// The datasets of the components: a dataset over one engine cursor, bound
// by name to a database component, and the stream of its BLOB fields.
#pragma once

#include "components/datasets/vortaq_blob_stream.h"
#include "components/datasets/vortaq_dataset.h"
#include "components/datasets/vortaq_db_dataset.h"
