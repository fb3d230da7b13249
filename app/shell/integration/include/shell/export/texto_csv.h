// The CSV text of a grid: a line of the columns' titles, then one line per
// row of the dataset from its first row to its end, of every column's
// field as its edit text (the field's own text handler when it has one,
// never its display format); each title and value followed by ";", each
// line by CR LF, all in the workstation's 8-bit code page (Windows-1252,
// "?" for what it cannot hold). Values are written as they are: no quotes,
// so a ";" or a line break in a value moves the columns after it, as the
// shop's spreadsheets have always read these files. A column whose field
// the dataset lacks is written empty. The dataset is left on its last row.
#pragma once

#include <string>
#include <vector>

#include "db/datasets/data_set.h"

namespace vortaq::shell {

struct ColunaCsv {
  std::string titulo;
  std::string campo;
};

std::string texto_csv(db::TDataSet& dados, const std::vector<ColunaCsv>& colunas);

}  // namespace vortaq::shell
