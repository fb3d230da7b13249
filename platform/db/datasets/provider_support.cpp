// The framework's answers to the provider slots (provider_support.h).
#include "db/datasets/provider_support.h"

#include "db/datasets/data_set.h"
#include "db/fields/definitions.h"
#include "db/fields/field.h"

namespace vortaq::db {

std::unique_ptr<EUpdateError> PSDefaultUpdateException(std::exception_ptr E,
                                                       const EUpdateError* Prev) {
  std::string message;
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  return std::make_unique<EUpdateError>(message, std::string(), 0,
                                        Prev != nullptr ? Prev->ErrorCode() : 0, E);
}

std::string PSFlaggedKeyFields(const TDataSet& DataSet) {
  std::string names;
  const TFields& fields = DataSet.Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    const TField* field = fields[i];
    if (!field->ProviderFlags.Contains(pfInKey)) continue;
    if (!names.empty()) names += ';';
    names += field->FieldName();
  }
  return names;
}

void PSReduceIndexDefs(TIndexDefs& Defs, TIndexOptions IndexTypes) {
  if (IndexTypes.Empty()) return;
  for (int i = Defs.Count() - 1; i >= 0; --i)
    if ((Defs.Items(i)->Options * IndexTypes).Empty()) Defs.Delete(i);
}

}  // namespace vortaq::db
