// Datasets of the framework: TDataSet with its buffer ring, states, edit
// cycle, calculated and lookup fields, bookmarks, filters and searches;
// TDataSource and the data links through which controls and detail
// datasets follow a dataset; TCustomConnection; and the application hooks
// the framework calls. Uses classes, values and fields; nothing of the
// engine, of Qt or of the in-memory dataset, which builds on it.
#pragma once

#include "db/datasets/application.h"
#include "db/datasets/connection.h"
#include "db/datasets/data_set.h"
#include "db/datasets/data_source.h"
#include "db/datasets/provider_support.h"
