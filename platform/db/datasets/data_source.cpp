// Data sources and data links: the passing on of a dataset's data events
// and the window each link keeps on the buffer ring (data_source.h).
#include "db/datasets/data_source.h"

#include <algorithm>

#include "db/classes/messages.h"

namespace vortaq::db {

// ---- TDataSource -------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Each link detaches itself through RemoveLink, which shrinks links_ and so ends the loop.
// Destroying() comes first so that UpdateState, reached from SetDataSet(nullptr), skips the event
// handlers.
TDataSource::~TDataSource() {
  Destroying();
  while (!links_.empty()) links_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Tested before anything changes, so a refused dataset leaves the old connection as it was.
  if (dataSet != nullptr && IsLinkedTo(dataSet))
    DatabaseError(std::string(msg::kCircularDataLink), this);
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

// Walks from the dataset to its master source, then to that source's dataset, and so on. If detail
// D takes its master from this source, the first step finds it, and SetDataSet(D) is refused.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  int guard = 0;
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    dataSet = source->DataSet();
    if (++guard > 100000) return true;  // a loop that does not pass here
  }
  return false;
}

void TDataSource::Edit() {
  if (AutoEdit && dataSet_ != nullptr && state_ == dsBrowse) dataSet_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

// A disabled source reports dsInactive just as a closed dataset does, so links need no separate
// test for it.
void TDataSource::UpdateState() {
  const TDataSetState state =
      enabled_ && dataSet_ != nullptr && dataSet_->Active() ? dataSet_->State() : dsInactive;
  if (state == state_) return;
  const TDataSetState prior = state_;
  // Stored before the links are told, because UpdateLinkState reads it back through State().
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (ComponentState().Contains(csDestroying)) return;
  if (OnStateChange) OnStateChange(this);
  // Leaving dsInactive also counts as a data change; the null field stands for the whole record.
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled ahead of the inactive test below, or a source in dsInactive could not leave that state
  // through this event.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
  // As the dataset's own list: one link is called without a copy.
  if (links_.size() == 1) {
    links_.front()->DataEvent(event, info);
    return;
  }
  // A called link may detach or destroy others. The loop walks a copy, and looks each pointer up
  // in the current list before using it; links added meanwhile miss this event.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

// ---- TDataLink ---------------------------------------------------------------

TDataLink::TDataLink() = default;

// The flags are cleared directly rather than through SetActive, since virtual calls made here no
// longer reach a derived class.
TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) {
    TDataSource* source = dataSource_;
    dataSource_ = nullptr;
    active_ = false;
    editing_ = false;
    source->RemoveLink(this);
  }
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  if (const auto* detail = dynamic_cast<const TDetailDataLink*>(this);
      detail != nullptr && dataSource != nullptr && detail->DetailDataSet() != nullptr &&
      detail->DetailDataSet()->IsLinkedTo(dataSource))
    DatabaseError(std::string(msg::kCircularDataLink), detail->DetailDataSet());
  if (dataSource_ != nullptr) {
    TDataSource* old = dataSource_;
    // Done while dataSource_ is still set, so an ActiveChanged override can still reach the old
    // dataset.
    SetActive(false);
    SetEditing(false);
    dataSource_ = nullptr;
    old->RemoveLink(this);
  }
  dataSource_ = dataSource;
  if (dataSource_ != nullptr) {
    // The link must be in the source's list before UpdateLinkState, which may activate it and have
    // the dataset count its buffers.
    dataSource_->AddLink(this);
    UpdateLinkState();
  }
}

// Turning this on during an edit ends editing for this link at once; the dataset's own state is
// left alone.
void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  UpdateLinkState();
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == bufferCount_) return;
  bufferCount_ = count;
  if (active_ && DataSet() != nullptr) {
    DataSet()->UpdateBufferCount();
    firstRecord_ = ClampedFirst(firstRecord_);
  }
}

// Moves a window start so that the window holds the active record and, where enough records are
// buffered, has no empty rows at its end. With 10 buffered, a window of 4 and active record 7, a
// start of 2 becomes 4 and a start of 8 becomes 6.
int TDataLink::ClampedFirst(int first) const {
  const TDataSet* ds = DataSet();
  if (ds == nullptr) return 0;
  const int active = ds->ActiveRecord();
  const int count = ds->BufferedRecordCount();
  first = std::min(first, std::max(0, count - bufferCount_));
  first = std::min(first, active);
  first = std::max(first, active - bufferCount_ + 1);
  return std::max(first, 0);
}

int TDataLink::First() const {
  const TDataSet* ds = DataSet();
  if (ds == nullptr) return 0;
  return std::clamp(firstRecord_, 0, std::max(0, ds->BufferedRecordCount() - 1));
}

void TDataLink::RingMoved(int shift) {
  if (active_) firstRecord_ = ClampedFirst(firstRecord_ + shift);
}

// Rows actually filled: 10 buffered records, a start of 8 and a window of 4 give 2.
int TDataLink::RecordCount() const {
  if (!active_ || DataSet() == nullptr) return 0;
  return std::clamp(DataSet()->BufferedRecordCount() - First(), 0, bufferCount_);
}

int TDataLink::ActiveRecord() const {
  if (!active_ || DataSet() == nullptr) return 0;
  return DataSet()->ActiveRecord() - First();
}

// The index counts from the window's start, the inverse of ActiveRecord.
void TDataLink::SetActiveRecord(int index) {
  if (!active_ || DataSet() == nullptr) return;
  DataSet()->SetActiveRecordIndex(First() + index);
}

bool TDataLink::Bof() const {
  return DataSet() == nullptr || DataSet()->Bof();
}

bool TDataLink::Eof() const {
  return DataSet() == nullptr || DataSet()->Eof();
}

int TDataLink::MoveBy(int distance) {
  return DataSet() != nullptr ? DataSet()->MoveBy(distance) : 0;
}

// The result is right only after the state change has come back through DataEvent, which sets
// editing_. With AutoEdit off, a browsing link gets false.
bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  return editing_;
}

// While updating_ is set, DataEvent also holds back RecordChanged, so writing the data does not
// trigger a reread halfway. It is reset on an exception too, or later updates would be ignored.
void TDataLink::UpdateRecord() {
  if (updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    // The buffer count is settled first, because ClampedFirst works from the records the ring
    // holds.
    if (DataSet() != nullptr) DataSet()->UpdateBufferCount();
    firstRecord_ = ClampedFirst(0);
  } else {
    firstRecord_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateLinkState() {
  const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
  SetActive(state != dsInactive);
  SetEditing((state == dsEdit || state == dsInsert || state == dsSetKey) && !readOnly_);
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateLinkState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int advance = 0;
      // In dsSetKey the window stays where it is and advance remains 0.
      if (dataSource_->State() != dsSetKey) {
        const int shift = event == deDataSetScroll ? static_cast<int>(info) : 0;
        const int first = ClampedFirst(firstRecord_ + shift);
        // How far the window moved over the records, with the ring's own shift taken out. From
        // start 3, a shift of -1 that ends at 2 gives 0: the same records are shown.
        advance = first - shift - firstRecord_;
        firstRecord_ = first;
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(advance);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink -------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  ActiveChanged();
}

// Looks the master fields up again and tells the detail. An active link without fields counts as
// disabled, so OnMasterDisable runs.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && DataSet() != nullptr) {
    try {
      DataSet()->GetFieldList(fields_, fieldNames_);
    } catch (...) {
      // A partly filled list must not outlive the error, since RecordChanged takes a non-empty
      // list as usable.
      fields_.clear();
      throw;
    }
  }
  if (detail_->Active() && !detail_->ComponentState().Contains(csDestroying)) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

// A new layout may replace field objects, so the stored pointers are looked up afresh.
void TMasterDataLink::LayoutChanged() {
  ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey || !detail_->Active() ||
      fields_.empty())
    return;
  // A null field means the whole record and passes; a change to a field outside the master list
  // does not disturb the detail.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

}  // namespace vortaq::db
