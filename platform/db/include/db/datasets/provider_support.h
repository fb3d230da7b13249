// The framework's side of the provider slots: what a dataset answers a
// dataset provider when it has nothing of its own to say. The component
// datasets fall back on these where they defer to the framework; a
// dataset that overrides nothing answers no attributes, no order and no
// update of its own.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/classes/exceptions.h"
#include "db/fields/field_types.h"
#include "db/values/variant.h"

namespace vortaq::db {

class TDataSet;
class TIndexDefs;

// One attribute a dataset adds to the packets a provider sends.
struct TPacketAttribute {
  std::string Name;
  Variant Value;
  bool IncludeInDelta = false;
};
using TPacketAttributeList = std::vector<TPacketAttribute>;

// The update error for E: E's message, no context, error code 0, Prev's
// error code (0 without Prev), and E itself as the original exception.
std::unique_ptr<EUpdateError> PSDefaultUpdateException(std::exception_ptr E,
                                                       const EUpdateError* Prev);

// The names of the dataset's fields flagged pfInKey, joined by ";".
std::string PSFlaggedKeyFields(const TDataSet& DataSet);

// Keeps in Defs only the indexes with at least one of IndexTypes among
// their options; an empty IndexTypes keeps every index.
void PSReduceIndexDefs(TIndexDefs& Defs, TIndexOptions IndexTypes);

}  // namespace vortaq::db
