// The in-memory dataset (TClientDataSet): records held in memory with
// declared fields, indexes for ordering and searching, filters, a master
// link, and a file of our own format; and that format's reader and writer
// and the filter texts it evaluates. Uses classes, values, fields and
// datasets; nothing of the engine or of Qt.
#pragma once

#include "db/memory/client_data_set.h"
#include "db/memory/data_file.h"
#include "db/memory/filter_expression.h"
