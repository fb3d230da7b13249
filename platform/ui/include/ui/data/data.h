// The data-aware controls: the read-only data grid (rows fetched a screen
// at a time through its data link, column layouts in ".cnf" files) and the
// label, edit, memo and image bound to one field. Uses forms, controls,
// layouts and the dataset framework (datasets, data sources, links).
#pragma once

#include "ui/data/db_controls.h"
#include "ui/data/db_grid.h"
