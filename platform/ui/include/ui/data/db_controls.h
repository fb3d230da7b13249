// Controls bound to one field of a data source's dataset: label (TDBText),
// edit (TDBEdit), memo (TDBMemo) and image (TDBImage). Each follows its
// field through a field data link: it shows the field's text (the display
// text in the label, the edit text in edits) whenever the data source
// reports a data change, and nothing while the dataset is closed or the
// field is missing. TDBEdit and TDBMemo write what the user typed back
// into the field when the record is posted or the control is left, after
// putting the dataset into edit mode through the data source (AutoEdit);
// a read-only one, or one whose dataset will not edit, keeps the field's
// text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db/datasets/data_source.h"
#include "ui/controls/graphic.h"
#include "ui/controls/standard.h"

namespace vortaq::ui {

// A data link to one field, by name.
class TFieldDataLink : public db::TDataLink {
 public:
  std::string ClassName() const override { return "TFieldDataLink"; }

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The field of the open dataset, or nullptr.
  db::TField* Field() const { return field_; }

  std::function<void()> OnDataChange;
  std::function<void()> OnActiveChange;
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(db::TField* field) override;
  void UpdateData() override;

 private:
  void Resolve();
  std::string fieldName_;
  db::TField* field_ = nullptr;
};

class TDBText : public TLabel {
 public:
  explicit TDBText(db::TComponent* owner);
  ~TDBText() override;
  std::string ClassName() const override { return "TDBText"; }

  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* source);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& name);
  db::TField* Field() const { return link_->Field(); }

 private:
  void Refresh();
  std::unique_ptr<TFieldDataLink> link_;
};

class TDBEdit : public TEdit {
 public:
  explicit TDBEdit(db::TComponent* owner);
  ~TDBEdit() override;
  std::string ClassName() const override { return "TDBEdit"; }

  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* source);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& name);
  db::TField* Field() const { return link_->Field(); }

  // Writes a pending change into the field now.
  void UpdateRecord();
  void Exiting() override { UpdateRecord(); }

 private:
  void Refresh();
  void UserEdited();
  std::unique_ptr<TFieldDataLink> link_;
  bool modified_ = false;
  bool refreshing_ = false;
};

class TDBMemo : public TMemo {
 public:
  explicit TDBMemo(db::TComponent* owner);
  ~TDBMemo() override;
  std::string ClassName() const override { return "TDBMemo"; }

  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* source);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& name);
  db::TField* Field() const { return link_->Field(); }

  void UpdateRecord();
  void Exiting() override { UpdateRecord(); }

 private:
  void Refresh();
  std::unique_ptr<TFieldDataLink> link_;
  bool modified_ = false;
  bool refreshing_ = false;
};

// Shows the picture stored in a BLOB field; a value that is not a picture
// shows nothing.
class TDBImage : public TImage {
 public:
  explicit TDBImage(db::TComponent* owner);
  ~TDBImage() override;
  std::string ClassName() const override { return "TDBImage"; }

  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* source);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& name);

 private:
  void Refresh();
  std::unique_ptr<TFieldDataLink> link_;
};

}  // namespace vortaq::ui
