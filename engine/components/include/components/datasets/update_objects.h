// Update objects: what a dataset hands a provider's changes to when its
// own OnUpdateRecord handler does not apply them.
//
// TVORTAQDataSetUpdateObject serves at most one dataset. The dataset's
// UpdateObject keeps the two sides consistent: setting it detaches the old
// object (when it served this dataset), takes the new one away from any
// other dataset it served and attaches it here; a dataset being destroyed
// detaches its object, and an object being destroyed is cleared from its
// dataset (free notifications both ways).
//
// TVORTAQUpdateSQL supplies one SQL text per kind of update. Its
// parameters are named after the fields of the changed record: "OLD_x"
// (any case) takes x's value before the change, any other name the
// field's new value, or its old one when the change left it unassigned
// (TVORTAQDBDataSet::PSUpdateRecord, datasets/provider_support.cpp).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "db/classes/component.h"
#include "db/datasets/data_set.h"
#include "db/fields/field_types.h"

namespace vortaq::components {

class TVORTAQDataSet;

using TUpdateRecordEvent = std::function<void(db::TDataSet* DataSet, db::TUpdateKind UpdateKind,
                                              db::TUpdateAction& UpdateAction)>;

class TVORTAQDataSetUpdateObject : public db::TComponent {
 public:
  explicit TVORTAQDataSetUpdateObject(db::TComponent* Owner) : db::TComponent(Owner) {}
  std::string ClassName() const override { return "TVORTAQDataSetUpdateObject"; }

  // The dataset served, or nullptr.
  virtual TVORTAQDataSet* GetDataSet() const = 0;
  // Only the dataset's UpdateObject setter calls it.
  virtual void SetDataSet(TVORTAQDataSet* Value) = 0;
  // Applies the served dataset's current record as a change of that kind.
  virtual void Apply(db::TUpdateKind UpdateKind) = 0;
};

class TVORTAQUpdateSQL : public TVORTAQDataSetUpdateObject {
 public:
  explicit TVORTAQUpdateSQL(db::TComponent* Owner) : TVORTAQDataSetUpdateObject(Owner) {}
  std::string ClassName() const override { return "TVORTAQUpdateSQL"; }

  TVORTAQDataSet* GetDataSet() const override { return FDataSet; }
  void SetDataSet(TVORTAQDataSet* Value) override { FDataSet = Value; }
  // Runs the kind's SQL with the served dataset as the changed record;
  // nothing without a database dataset or a text.
  void Apply(db::TUpdateKind UpdateKind) override;

  const std::string& SQL(db::TUpdateKind UpdateKind) const { return FSQL[UpdateKind]; }
  void SetSQL(db::TUpdateKind UpdateKind, const std::string& Value) { FSQL[UpdateKind] = Value; }
  const std::string& ModifySQL() const { return FSQL[db::ukModify]; }
  void SetModifySQL(const std::string& Value) { FSQL[db::ukModify] = Value; }
  const std::string& InsertSQL() const { return FSQL[db::ukInsert]; }
  void SetInsertSQL(const std::string& Value) { FSQL[db::ukInsert] = Value; }
  const std::string& DeleteSQL() const { return FSQL[db::ukDelete]; }
  void SetDeleteSQL(const std::string& Value) { FSQL[db::ukDelete] = Value; }

 private:
  TVORTAQDataSet* FDataSet = nullptr;
  std::array<std::string, 3> FSQL;
};

}  // namespace vortaq::components
