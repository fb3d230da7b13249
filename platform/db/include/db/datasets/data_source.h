// TDataSource and the data links: how controls, detail datasets and
// queries follow a dataset.
//
// A data source stands between one dataset and any number of links. It
// passes the dataset's data events on to its links while it is enabled and
// its dataset open, keeps the state it last saw (State), and raises
// OnStateChange and OnDataChange (field: the changed field, or nullptr for
// a whole-record change, a scroll or a reload). A dataset that is (through
// its masters) linked to a data source cannot become that source's
// dataset: "Circular data links are not allowed".
//
// A link sees a window of BufferCount records of the dataset's buffer ring
// (the dataset's ring is as large as its largest link wants). Its first
// record follows the dataset's scrolls so that rows keep their place, and
// is moved just enough to keep the active record in the window:
//   first' = clamp(first + distance moved) with
//   active - BufferCount + 1 <= first' <= active, 0 <= first' <=
//   max(0, buffered records - BufferCount).
// ActiveRecord and RecordCount are relative to that window, which moves
// only when the dataset announces a change or resizes its ring. A grid
// shows the other rows by setting ActiveRecord, reading the fields, and
// putting it back; no event runs in between.
//
// Links are not components: their owner (a control, a detail dataset)
// deletes them; a link leaves its data source when deleted, and a data
// source being deleted detaches its links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/datasets/data_set.h"

namespace vortaq::db {

class TDataLink;

using TDataChangeEvent = std::function<void(TObject* sender, TField* field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;
  std::string ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular data links are not allowed" when dataSet follows this
  // source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Whether a data-aware control may put the dataset into edit mode.
  bool AutoEdit = true;
  // The dataset's state as the links see it (dsInactive when disabled).
  TDataSetState State() const { return state_; }
  // True when dataSet follows this source, directly or through masters.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  // Edit through AutoEdit: a browsing dataset goes into edit mode.
  void Edit();

  int DataLinkCount() const { return static_cast<int>(links_.size()); }
  TDataLink* DataLinks(int index) const { return links_.at(static_cast<std::size_t>(index)); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void NotifyLinks(TDataEvent event, std::intptr_t info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink : public TPersistent {
 public:
  TDataLink();
  ~TDataLink() override;
  std::string ClassName() const override { return "TDataLink"; }

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const;
  // Attached to an enabled source whose dataset is open.
  bool Active() const { return active_; }
  // The dataset is in edit or insert mode (and the link not read-only).
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // Records of the window that hold data.
  int RecordCount() const;
  // The active record within the window (0 when inactive).
  int ActiveRecord() const;
  void SetActiveRecord(int index);
  bool Bof() const;
  bool Eof() const;
  int MoveBy(int distance);
  // Puts the dataset into edit mode through the source (AutoEdit); Editing.
  bool Edit();
  // Has UpdateData write pending edits, once at a time.
  void UpdateRecord();

 protected:
  friend class TDataSource;
  friend class TDataSet;
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateLinkState();
  void SetActive(bool value);
  void SetEditing(bool value);
  // first, moved just enough to keep the active record in the window.
  int ClampedFirst(int first) const;
  // The buffered records moved by shift without an event (the ring was
  // resized): the window follows them.
  void RingMoved(int shift);
  // The window's first buffer, within the ring.
  int First() const;

  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

// A link through which a dataset follows another: DetailDataSet names it.
class TDetailDataLink : public TDataLink {
 public:
  std::string ClassName() const override { return "TDetailDataLink"; }
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: the master fields named in
// FieldNames (";" between names) and the events that keep the detail on the
// master's current record. OnMasterChange runs when the link becomes active
// with fields, when the master moves or reloads, and when one of the master
// fields changes; OnMasterDisable when the link becomes inactive or has no
// fields. A master field name the master lacks raises "Field '%s' not
// found" when the link becomes active.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
  std::string ClassName() const override { return "TMasterDataLink"; }

  TDataSet* DetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return fields_; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace vortaq::db
