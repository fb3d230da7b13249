// Cached updates of a dataset (datasets/cached_updates.cpp).
//
// BeginCachedUpdates swaps the table cursor (kept in FCachedHandle) for its
// cache cursor, a private copy of the records the table cursor shows; from
// then on every read and write of the dataset goes to the copy and the
// table is untouched. Because the copy holds only the records that passed
// the filters, range and master link, those settings are put aside
// (SaveCursorSettings) while caching and come back when it ends. A failure
// while switching leaves the dataset whole: on the table cursor, not
// caching, with its settings restored.
//
// ApplyCachedUpdates replays the copy's changes on the table cursor, with
// OnCachedUpdateError (when assigned) deciding per failing record, and
// then ends caching in every case; CancelCachedUpdates ends it and
// discards the changes. Refresh while caching fills the copy anew.
#pragma once

#include <exception>
#include <functional>

#include "db/classes/object.h"
#include "db/fields/field_types.h"

namespace vortaq::components {

class TVORTAQRecord;

enum TUpdateType { utInsert, utUpdate, utDelete };

using TCachedUpdateErrorEvent =
    std::function<void(db::TObject* Sender, TVORTAQRecord* CurrentRecord, const std::exception& E,
                       TUpdateType UpdateType, db::TUpdateAction& Action)>;

}  // namespace vortaq::components
