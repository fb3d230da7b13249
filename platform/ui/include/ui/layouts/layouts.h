// Saved grid column layouts (the ".cnf" files of the working directory):
// their file form, reading and writing. Uses only the standard library;
// the data grid (data/) applies them to its columns.
#pragma once

#include "ui/layouts/grid_layout.h"
