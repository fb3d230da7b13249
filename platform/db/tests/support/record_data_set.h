// A one-record dataset for the field tests: it holds each bound field's
// native buffer and null flag, and its BLOBs in memory, and keeps the
// dataset side of the field contract (validate before storing, OnChange
// after, a bmWrite BLOB stream starts empty and marks the field modified).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/fields/fields.h"

namespace vortaq::db::testing {

class RecordDataSet : public TComponent, public IFieldDataSet {
 public:
  explicit RecordDataSet(TComponent* owner = nullptr);
  ~RecordDataSet() override;

  TComponent* DataSetComponent() override { return this; }
  TFields& Fields() override { return fields_; }
  TDataSetState State() const override { return state; }
  bool Active() const override { return active; }
  bool CanModify() const override { return canModify; }
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // Adds a field of the class for type, named name, bound to this dataset.
  template <class F>
  F* Add(const std::string& name, int size = -1) {
    auto* f = new F(this);
    if (size >= 0) f->SetSize(size);
    f->SetFieldName(name);
    f->SetDataSet(this);
    return f;
  }

  // The raw native buffer of a field (empty when null).
  std::vector<std::uint8_t>& Raw(TField* field) { return values_[field]; }
  void SetRaw(TField* field, std::vector<std::uint8_t> bytes);
  std::string& Blob(TField* field) { return blobs_[field]; }

  TDataSetState state = dsEdit;
  bool active = false;
  bool canModify = true;
  int changes = 0;

 private:
  TFields fields_{this};
  std::map<TField*, std::vector<std::uint8_t>> values_;
  std::map<TField*, std::string> blobs_;
};

}  // namespace vortaq::db::testing
