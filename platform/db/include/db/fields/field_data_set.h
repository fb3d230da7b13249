// IFieldDataSet: what fields and definitions need of their dataset. The
// dataset class of the next layer implements it; until then it is the seam
// through which tests give fields a record.
//
// Contract:
// - GetFieldData copies the field's value in its native buffer form (the
//   engine's encoding, DataSize bytes) into buffer and returns true, or
//   returns false when the value is null or there is no current record;
//   with a null buffer it only answers whether the value is not null.
// - SetFieldData stores buffer (nullptr: null). The dataset checks its
//   state and the field's ReadOnly, runs the field's Validate(buffer)
//   before storing, and afterwards calls the field's Change (OnChange).
// - CreateBlobStream opens the BLOB of the current record; a bmWrite
//   stream starts empty. Writing through it marks the field Modified.
// - Fields is the dataset's list of field objects; a field joins it when
//   its DataSet is set and leaves it when unset or destroyed.
#pragma once

#include <memory>

#include "db/fields/field_types.h"
#include "db/values/variant.h"

namespace vortaq::db {

class TComponent;
class TDefCollection;
class TField;
class TFields;
class TStream;
struct TFieldClass;

class IFieldDataSet {
 public:
  virtual ~IFieldDataSet() = default;

  // The dataset as a component: the name in messages and the target of
  // free notifications.
  virtual TComponent* DataSetComponent() = 0;
  virtual TFields& Fields() = 0;
  virtual TDataSetState State() const = 0;
  virtual bool Active() const = 0;
  virtual bool CanModify() const = 0;

  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) = 0;

  // OldValue, NewValue and CurValue of a field; the default reads the
  // current value for every state.
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // The class of field the dataset creates for a type; the default is the
  // framework's default class (nullptr for a type without one).
  virtual const TFieldClass* GetFieldClass(TFieldType type) const;

  // Definitions: reload them (FieldDefs.Update, IndexDefs.Update) and hear
  // of a change to them.
  virtual void UpdateFieldDefs() {}
  virtual void UpdateIndexDefs() {}
  virtual void DefChanged(TDefCollection* /*defs*/) {}
};

}  // namespace vortaq::db
