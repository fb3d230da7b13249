// TClientDataSet: records in memory, their orders and view, searches, BLOB
// streams and the file (client_data_set.h).
#include "db/memory/client_data_set.h"

#include <algorithm>
#include <cstring>

#include "db/classes/messages.h"
#include "db/classes/streams.h"
#include "db/fields/binary_fields.h"
#include "db/fields/string_fields.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"

namespace vortaq::db {

struct TClientDataSet::Rec {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;  // the record part of a buffer
  std::vector<std::string> blobs;
  int viewPos = -1;
};

struct TClientDataSet::Index {
  std::string name;  // empty for the IndexFieldNames order
  std::vector<KeyPart> key;
  bool unique = false;
  bool adHoc = false;
  std::vector<Rec*> sorted;
};

// A stream over one BLOB of the active record. Writing needs an edit; what
// was written becomes the record's pending value when the stream goes.
class TClientDataSet::BlobStream : public TMemoryStream {
 public:
  BlobStream(TClientDataSet* owner, int blob, TField* field, bool writable, bool written)
      : owner_(owner), blob_(blob), field_(field), writable_(writable), written_(written) {
    owner_->streams_.push_back(this);
  }
  ~BlobStream() override {
    if (owner_ == nullptr) return;
    auto& s = owner_->streams_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    if (written_) owner_->BlobWritten(blob_, DataString(), field_);
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (!writable_ || count <= 0) return 0;
    written_ = true;
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(std::int64_t size) override {
    if (!writable_ || size < 0) return;
    written_ = true;
    TMemoryStream::SetSize(size);
  }
  void Load(const std::string& bytes) {
    if (!bytes.empty()) TMemoryStream::Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Seek(0, soBeginning);
  }
  void Detach() { owner_ = nullptr; }

 private:
  TClientDataSet* owner_;
  int blob_;
  TField* field_;
  bool writable_;
  bool written_;
};

namespace {

constexpr int kInfoSize = 9;  // int32 record number, u8 flag, u32 id

bool IsStringType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int Sign(int r) {
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool InNames(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameFieldName(n, name); });
}

}  // namespace

TClientDataSet::TClientDataSet(TComponent* owner) : TDataSet(owner) {
  SetBookmarkSize(4);
  masterLink_.OnMasterChange = [this](TObject*) { MasterChanged(); };
  masterLink_.OnMasterDisable = [this](TObject*) { MasterChanged(); };
}

TClientDataSet::~TClientDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
  DetachStreams();
  masterLink_.SetDataSource(nullptr);
}

// ---- creation and the file ------------------------------------------------

void TClientDataSet::CreateDataSet() {
  CheckInactive();
  if (fieldDefs_.Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* f = Fields()[i];
      if (f->FieldKind() != fkData) continue;
      TFieldDef* def = fieldDefs_.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
      if (auto* s = dynamic_cast<TStringField*>(f); s != nullptr && s->FixedChar)
        def->SetAttributes(def->Attributes() + TFieldAttributes{faFixed});
    }
  }
  if (fieldDefs_.Count() == 0) DatabaseError(std::string(msg::kNoFieldDefs), this);
  Open();
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  CheckBrowseMode();
  for (auto& index : indexes_) index->sorted.clear();
  for (Rec* r : physical_) delete r;
  physical_.clear();
  byId_.clear();
  view_.clear();
  autoInc_ = 0;
  cursor_ = -1;
  First();
}

TDataFileContents TClientDataSet::SaveDefinitions() const {
  TDataFileContents c;
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TFieldDef* d = fieldDefs_.Items(i);
    c.Fields.push_back({d->Name(), d->DataType(), d->Size(), d->Precision(), d->Attributes()});
  }
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    TIndexDef* x = indexDefs_.Items(i);
    c.Indexes.push_back({x->Name(), x->Fields, x->DescFields, x->CaseInsFields, x->Options});
  }
  return c;
}

void TClientDataSet::LoadDefinitions(const TDataFileContents& contents) {
  fieldDefs_.Clear();
  for (const TDataFileField& f : contents.Fields) {
    TFieldDef* d = fieldDefs_.AddFieldDef();
    d->SetName(f.Name);
    d->SetDataType(f.DataType);
    d->SetSize(f.Size);
    d->SetPrecision(f.Precision);
    d->SetAttributes(f.Attributes);
  }
  indexDefs_.Clear();
  for (const TDataFileIndex& x : contents.Indexes) {
    TIndexDef* d = indexDefs_.AddIndexDef();
    d->SetName(x.Name);
    d->Fields = x.Fields;
    d->DescFields = x.DescFields;
    d->CaseInsFields = x.CaseInsFields;
    d->Options = x.Options;
  }
}

TDataFileContents TClientDataSet::SaveContents() {
  TDataFileContents c = SaveDefinitions();
  // Values go by definition; a definition without a bound field is null.
  std::vector<const Slot*> bySlot;
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TField* f = FindField(fieldDefs_.Items(i)->Name());
    bySlot.push_back(f != nullptr && f->FieldKind() == fkData ? SlotOf(f) : nullptr);
  }
  for (Rec* rec : physical_) {
    TDataFileRow row(bySlot.size());
    for (std::size_t i = 0; i < bySlot.size(); ++i) {
      const Slot* s = bySlot[i];
      if (s == nullptr) continue;
      if (s->blob >= 0) {
        const std::string& b = rec->blobs[static_cast<std::size_t>(s->blob)];
        if (!b.empty()) row[i] = b;
      } else if (rec->data[static_cast<std::size_t>(s->offset)] != 0) {
        const auto* p = rec->data.data() + s->offset + 1;
        row[i] = std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(s->size));
      }
    }
    c.Rows.push_back(std::move(row));
  }
  return c;
}

void TClientDataSet::SaveToStream(TStream& stream) {
  CheckActive();
  CheckBrowseMode();
  const std::string bytes = WriteDataFile(SaveContents());
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TClientDataSet::SaveToFile(const std::string& fileName) {
  CheckActive();
  CheckBrowseMode();
  const std::string bytes = WriteDataFile(SaveContents());
  const std::string temporary = fileName + ".tmp";
  try {
    TFileStream file(temporary, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw EFCreateError(Fmt(msg::kFCreateError, {fileName, "The file could not be replaced"}));
  }
}

void TClientDataSet::LoadContents(TDataFileContents contents) {
  // The file's definitions are sound (ReadDataFile); what can still fail is
  // opening its records under the bound fields. Then the dataset is left
  // closed, without records, with the definitions it had.
  Close();
  const TDataFileContents previous = SaveDefinitions();
  const bool updated = fieldDefs_.Updated;
  try {
    LoadDefinitions(contents);
    fieldDefs_.Updated = true;
    pending_ = std::make_unique<TDataFileContents>(std::move(contents));
    Open();
  } catch (...) {
    pending_.reset();
    Close();
    LoadDefinitions(previous);
    fieldDefs_.Updated = updated;
    throw;
  }
  pending_.reset();
}

void TClientDataSet::LoadFromStream(TStream& stream) {
  TMemoryStream m;
  m.LoadFromStream(stream);
  try {
    LoadContents(ReadDataFile(std::string_view(reinterpret_cast<const char*>(m.Memory()),
                                               static_cast<std::size_t>(m.Size()))));
  } catch (const EDataFileError& e) {
    DatabaseErrorFmt(msg::kBadDataFile, {"(stream)", e.what()}, this);
  }
}

void TClientDataSet::LoadFromFile(const std::string& fileName) {
  TMemoryStream m;
  m.LoadFromFile(fileName);
  try {
    LoadContents(ReadDataFile(std::string_view(reinterpret_cast<const char*>(m.Memory()),
                                               static_cast<std::size_t>(m.Size()))));
  } catch (const EDataFileError& e) {
    DatabaseErrorFmt(msg::kBadDataFile, {fileName, e.what()}, this);
  }
}

// ---- open and close ---------------------------------------------------------

void TClientDataSet::InternalOpen() {
  if (fieldDefs_.Count() == 0) DatabaseError(std::string(msg::kNoFieldDefs), this);
  cursorOpen_ = true;
  fieldDefs_.Updated = true;
  if (DefaultFields()) CreateFields();
  BindFields(true);

  // The record part: a null byte and the native value of each data field.
  slots_.clear();
  slotOfFieldNo_.assign(static_cast<std::size_t>(fieldDefs_.Count()) + 1, -1);
  recordSize_ = 0;
  blobCount_ = 0;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    if (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc) continue;
    if (f->FieldNo() <= 0 || f->FieldNo() > fieldDefs_.Count()) continue;
    Slot s{f, recordSize_, f->IsBlob() ? 0 : f->DataSize(), f->IsBlob() ? blobCount_++ : -1};
    slotOfFieldNo_[static_cast<std::size_t>(f->FieldNo())] = static_cast<int>(slots_.size());
    slots_.push_back(s);
    recordSize_ += 1 + s.size;
  }
  bufferSize_ = InfoOffset() + kInfoSize;
  oldBuffer_.assign(static_cast<std::size_t>(bufferSize_), 0);
  filterScratch_.assign(static_cast<std::size_t>(bufferSize_), 0);

  const std::uint32_t firstLoaded = nextId_ + 1;
  if (pending_) {
    // Values by definition position; each must fit its field.
    const auto& c = *pending_;
    for (const TDataFileRow& row : c.Rows) {
      auto rec = std::make_unique<Rec>();
      rec->id = ++nextId_;
      rec->data.assign(static_cast<std::size_t>(recordSize_), 0);
      rec->blobs.resize(static_cast<std::size_t>(blobCount_));
      for (std::size_t i = 0; i < row.size() && i < c.Fields.size(); ++i) {
        if (!row[i]) continue;
        const TField* f = FindField(c.Fields[i].Name);
        const Slot* s = f != nullptr ? SlotOf(f) : nullptr;
        if (s == nullptr) continue;
        const std::string& v = *row[i];
        if (s->blob >= 0) {
          rec->blobs[static_cast<std::size_t>(s->blob)] = v;
          continue;
        }
        auto* p = rec->data.data() + s->offset;
        if (IsStringType(f->DataType()) || f->DataType() == ftBytes ||
            f->DataType() == ftVarBytes) {
          // Texts and bytes are cut to the field; a text keeps its zero.
          std::size_t n = std::min(v.size(), static_cast<std::size_t>(s->size));
          if (IsStringType(f->DataType()) && n == static_cast<std::size_t>(s->size) && n > 0) --n;
          std::memcpy(p + 1, v.data(), n);
        } else if (v.size() == static_cast<std::size_t>(s->size)) {
          std::memcpy(p + 1, v.data(), v.size());
        } else {
          throw EDataFileError("a value of field '" + f->FieldName() + "' has the wrong size");
        }
        p[0] = 1;
        if (f->DataType() == ftAutoInc)
          autoInc_ = std::max<std::int64_t>(autoInc_, Load<std::int32_t>(p + 1));
      }
      physical_.push_back(rec.get());
      byId_.emplace(rec->id, rec.get());
      rec.release();
    }
  }
  BuildIndexes();
  if (pending_) CheckLoadedKeys(firstLoaded);
  if (Filtered() && !Filter().empty())
    expression_ = std::make_unique<TFilterExpression>(Filter(), *this, FilterOptions());
  RebuildView();
  cursor_ = -1;
}

void TClientDataSet::InternalClose() {
  DetachStreams();
  editBlobs_.clear();
  editing_ = inserting_ = false;
  indexes_.clear();
  order_ = nullptr;
  for (Rec* r : physical_) delete r;
  physical_.clear();
  byId_.clear();
  view_.clear();
  expression_.reset();
  slots_.clear();
  slotOfFieldNo_.clear();
  oldBuffer_.clear();
  filterScratch_.clear();
  rangeKey_.clear();
  rangeActive_ = false;
  autoInc_ = 0;
  cursor_ = -1;
  cursorOpen_ = false;
}

TRecordBuffer TClientDataSet::AllocRecordBuffer() {
  return new std::uint8_t[static_cast<std::size_t>(bufferSize_)]();
}

void TClientDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

std::vector<std::uint8_t> TClientDataSet::NewBuffer() const {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(bufferSize_), 0);
}

// ---- record buffers ----------------------------------------------------------

const TClientDataSet::Slot* TClientDataSet::SlotOf(const TField* field) const {
  const int no = field->FieldNo();
  if (no <= 0 || static_cast<std::size_t>(no) >= slotOfFieldNo_.size()) return nullptr;
  const int i = slotOfFieldNo_[static_cast<std::size_t>(no)];
  if (i < 0 || slots_[static_cast<std::size_t>(i)].field != field) return nullptr;
  return &slots_[static_cast<std::size_t>(i)];
}

std::uint32_t TClientDataSet::RecordId(TRecordBuffer buffer) const {
  return Load<std::uint32_t>(buffer + InfoOffset() + 5);
}

TClientDataSet::Rec* TClientDataSet::FindRec(std::uint32_t id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

TClientDataSet::Rec* TClientDataSet::RecOf(TRecordBuffer buffer) const {
  return FindRec(RecordId(buffer));
}

void TClientDataSet::FillBuffer(TRecordBuffer buffer, const Rec* rec, int position) {
  std::memcpy(buffer, rec->data.data(), rec->data.size());
  const std::int32_t recNo = position + 1;
  std::memcpy(buffer + InfoOffset(), &recNo, 4);
  buffer[InfoOffset() + 4] = bfCurrent;
  std::memcpy(buffer + InfoOffset() + 5, &rec->id, 4);
}

void TClientDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const {
  const std::uint8_t* p = buffer + InfoOffset() + 5;
  bookmark.assign(p, p + 4);
}

void TClientDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  std::uint8_t* p = buffer + InfoOffset() + 5;
  if (bookmark.size() == 4)
    std::memcpy(p, bookmark.data(), 4);
  else
    std::memset(p, 0, 4);
}

TBookmarkFlag TClientDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4] & 3);
}

void TClientDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[InfoOffset() + 4] = static_cast<std::uint8_t>(flag);
}

bool TClientDataSet::ReadRecordField(TRecordBuffer record, TField* field, void* buffer) {
  const Slot* s = SlotOf(field);
  if (s == nullptr) return false;
  if (s->blob >= 0) {
    const std::string* b = BlobOf(record, *s);
    return b != nullptr && !b->empty();
  }
  const std::uint8_t* p = record + s->offset;
  if (p[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<std::size_t>(s->size));
  return true;
}

void TClientDataSet::WriteRecordField(TRecordBuffer record, TField* field, const void* buffer) {
  const Slot* s = SlotOf(field);
  if (s == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {field->DisplayName()}, this);
  if (s->blob >= 0) {
    if (buffer == nullptr) BlobWritten(s->blob, std::string(), field);
    return;
  }
  std::uint8_t* p = record + s->offset;
  p[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr)
    std::memcpy(p + 1, buffer, static_cast<std::size_t>(s->size));
  else
    std::memset(p + 1, 0, static_cast<std::size_t>(s->size));
}

TRecordBuffer TClientDataSet::GetOldRecBuf() {
  if (editing_) return oldBuffer_.data();
  if (inserting_) return nullptr;
  return IsEmpty() ? nullptr : ActiveBuffer();
}

// ---- the cursor --------------------------------------------------------------

TGetResult TClientDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int size = static_cast<int>(view_.size());
  switch (mode) {
    case gmCurrent:
      if (cursor_ < 0 || cursor_ >= size) return cursor_ < 0 ? grBOF : grEOF;
      break;
    case gmNext:
      if (cursor_ < size) ++cursor_;
      if (cursor_ >= size) return grEOF;
      break;
    case gmPrior:
      if (cursor_ >= 0) --cursor_;
      if (cursor_ < 0) return grBOF;
      break;
  }
  FillBuffer(buffer, view_[static_cast<std::size_t>(cursor_)], cursor_);
  GetCalcFields(buffer);
  return grOK;
}

void TClientDataSet::InternalRefresh() {
  // The filter and the master range are worked out again.
  const Rec* current = cursor_ >= 0 && cursor_ < static_cast<int>(view_.size())
                           ? view_[static_cast<std::size_t>(cursor_)]
                           : nullptr;
  RebuildView();
  if (current != nullptr)
    PositionOn(current);
  else
    cursor_ = std::min(cursor_, static_cast<int>(view_.size()));
}

void TClientDataSet::InternalLast() {
  cursor_ = static_cast<int>(view_.size());
}

void TClientDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const Rec* rec = RecOf(buffer);
  if (rec == nullptr) {
    cursor_ = GetBookmarkFlag(buffer) == bfEOF ? static_cast<int>(view_.size()) : -1;
    return;
  }
  PositionOn(rec);
}

void TClientDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  const Rec* rec = bookmark.size() == 4 ? FindRec(Load<std::uint32_t>(bookmark.data())) : nullptr;
  if (rec == nullptr || rec->viewPos < 0) DatabaseError(std::string(msg::kRecordNotFound), this);
  cursor_ = rec->viewPos;
}

void TClientDataSet::PositionOn(const Rec* rec) {
  if (rec->viewPos >= 0) {
    cursor_ = rec->viewPos;
    return;
  }
  // The place the record would take: before the next visible record.
  int count = 0;
  for (const Rec* r : Order()) {
    if (r == rec) break;
    if (r->viewPos >= 0) ++count;
  }
  cursor_ = count;
}

int TClientDataSet::GetRecNo() const {
  const_cast<TClientDataSet*>(this)->CheckActive();
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (b == nullptr) return 0;
  return Load<std::int32_t>(b + InfoOffset());
}

void TClientDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (view_.empty() || value == RecNo()) return;
  value = std::clamp(value, 1, static_cast<int>(view_.size()));
  DoBeforeScroll();
  cursor_ = value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

int TClientDataSet::GetRecordCount() const {
  const_cast<TClientDataSet*>(this)->CheckActive();
  return static_cast<int>(view_.size());
}

int TClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  const Rec* x = a.size() == 4 ? FindRec(Load<std::uint32_t>(a.data())) : nullptr;
  const Rec* y = b.size() == 4 ? FindRec(Load<std::uint32_t>(b.data())) : nullptr;
  if (x == nullptr || y == nullptr || x->viewPos < 0 || y->viewPos < 0) return 0;
  return Cmp(x->viewPos, y->viewPos);
}

bool TClientDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.size() != 4) return false;
  const Rec* rec = FindRec(Load<std::uint32_t>(bookmark.data()));
  return rec != nullptr && rec->viewPos >= 0;
}

// ---- editing -----------------------------------------------------------------

void TClientDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<std::size_t>(bufferSize_));
  ClearEdit();
}

void TClientDataSet::InternalEdit() {
  TRecordBuffer b = ActiveBuffer();
  if (RecOf(b) == nullptr) DatabaseError(std::string(msg::kRecordNotFound), this);
  ClearEdit();
  std::memcpy(oldBuffer_.data(), b, oldBuffer_.size());
  editing_ = true;
}

void TClientDataSet::InternalInsert() {
  ClearEdit();
  inserting_ = true;
}

void TClientDataSet::InternalCancel() {
  ClearEdit();
}

void TClientDataSet::ClearEdit() {
  DetachStreams();
  editBlobs_.clear();
  editing_ = inserting_ = false;
}

void TClientDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer b = ActiveBuffer();
  std::vector<std::uint8_t> data(b, b + recordSize_);
  Rec* rec = nullptr;
  std::size_t physicalAt = physical_.size();  // a new record's place, for the view
  if (State() == dsEdit) {
    rec = RecOf(b);
    if (rec == nullptr) DatabaseError(std::string(msg::kRecordNotFound), this);
    CheckUnique(data, rec);
    IndexUpdate(rec, std::move(data));
    for (auto& [blob, bytes] : editBlobs_) rec->blobs[static_cast<std::size_t>(blob)] = bytes;
  } else {
    // Auto-increment fields left empty take the next number.
    for (const Slot& s : slots_) {
      if (s.field->DataType() != ftAutoInc) continue;
      std::uint8_t* p = data.data() + s.offset;
      if (p[0] != 0) {
        autoInc_ = std::max<std::int64_t>(autoInc_, Load<std::int32_t>(p + 1));
        continue;
      }
      if (autoInc_ >= 0x7FFFFFFF) DatabaseError(std::string(msg::kKeyViolation), this);
      const auto next = static_cast<std::int32_t>(autoInc_ + 1);
      p[0] = 1;
      std::memcpy(p + 1, &next, 4);
      autoInc_ = next;
    }
    CheckUnique(data, nullptr);
    auto owned = std::make_unique<Rec>();
    owned->id = ++nextId_;
    owned->data = std::move(data);
    owned->blobs.resize(static_cast<std::size_t>(blobCount_));
    for (auto& [blob, bytes] : editBlobs_) owned->blobs[static_cast<std::size_t>(blob)] = bytes;
    // Insert puts the record before the one it was inserted at.
    auto at = physical_.end();
    if (GetBookmarkFlag(b) == bfInserted) {
      if (const Rec* next = RecOf(b)) at = std::find(physical_.begin(), physical_.end(), next);
    } else if (GetBookmarkFlag(b) == bfBOF) {
      at = physical_.begin();
    }
    rec = owned.get();
    physicalAt = static_cast<std::size_t>(at - physical_.begin());
    physical_.insert(at, rec);
    byId_.emplace(rec->id, rec);
    owned.release();
    for (auto& index : indexes_) IndexInsert(*index, rec);
  }
  ClearEdit();
  cursor_ = ViewPost(rec, physicalAt);
}

void TClientDataSet::InternalDelete() {
  ClearEdit();
  Rec* rec = RecOf(ActiveBuffer());
  if (rec == nullptr) DatabaseError(std::string(msg::kRecordNotFound), this);
  const int position = rec->viewPos;
  for (auto& index : indexes_) IndexErase(*index, rec);
  physical_.erase(std::find(physical_.begin(), physical_.end(), rec));
  byId_.erase(rec->id);
  if (position >= 0) {
    view_.erase(view_.begin() + position);
    Renumber(position, static_cast<int>(view_.size()) - 1);
  }
  delete rec;
  cursor_ = std::clamp(position, -1, static_cast<int>(view_.size()));
}

void TClientDataSet::DoOnNewRecord() {
  if (rangeActive_) {
    const auto& masters = masterLink_.Fields();
    for (std::size_t i = 0; i < rangeParts_.size() && i < masters.size(); ++i)
      slots_[static_cast<std::size_t>(rangeParts_[i].slot)].field->SetValue(masters[i]->Value());
  }
  TDataSet::DoOnNewRecord();
}

// ---- BLOBs -----------------------------------------------------------------

const std::string* TClientDataSet::BlobOf(TRecordBuffer record, const Slot& slot) const {
  if (record == ActiveBuffer() && (editing_ || inserting_)) {
    const auto it = editBlobs_.find(slot.blob);
    if (it != editBlobs_.end()) return &it->second;
  }
  if (inserting_ && record == ActiveBuffer()) return nullptr;
  if (GetBookmarkFlag(record) != bfCurrent && record != oldBuffer_.data()) return nullptr;
  const Rec* rec = RecOf(record);
  return rec != nullptr ? &rec->blobs[static_cast<std::size_t>(slot.blob)] : nullptr;
}

std::unique_ptr<TStream> TClientDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  const Slot* s = SlotOf(field);
  if (s == nullptr || s->blob < 0)
    DatabaseErrorFmt(msg::kFieldAccessError, {field->DisplayName(), "Blob"}, this);
  const bool editState = State() == dsEdit || State() == dsInsert;
  if (mode != bmRead && !editState) DatabaseError(std::string(msg::kNotEditing), this);
  auto stream = std::make_unique<BlobStream>(this, s->blob, field, mode != bmRead, mode == bmWrite);
  if (mode == bmWrite) {
    if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetModified(true);
  } else if (TRecordBuffer record = GetActiveRecBuf()) {
    if (const std::string* bytes = BlobOf(record, *s)) stream->Load(*bytes);
  }
  return stream;
}

void TClientDataSet::BlobWritten(int blob, std::string bytes, TField* field) {
  if (!(State() == dsEdit || State() == dsInsert)) return;
  editBlobs_[blob] = std::move(bytes);
  if (auto* f = dynamic_cast<TBlobField*>(field)) f->SetModified(true);
  try {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    field->Change();
  } catch (...) {
    InternalHandleException();
  }
}

void TClientDataSet::DetachStreams() {
  for (BlobStream* s : streams_) s->Detach();
  streams_.clear();
}

// ---- comparisons and indexes --------------------------------------------------

int TClientDataSet::CompareSlot(const std::uint8_t* a, const std::uint8_t* b, const Slot& slot,
                                bool caseInsensitive, int partialLength) const {
  if (slot.blob >= 0) return 0;
  const bool an = a[slot.offset] != 0, bn = b[slot.offset] != 0;
  if (!an || !bn) return an == bn ? 0 : (an ? 1 : -1);
  const std::uint8_t* x = a + slot.offset + 1;
  const std::uint8_t* y = b + slot.offset + 1;
  const auto size = static_cast<std::size_t>(slot.size);
  switch (slot.field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      std::string_view sx(reinterpret_cast<const char*>(x),
                          strnlen(reinterpret_cast<const char*>(x), size));
      std::string_view sy(reinterpret_cast<const char*>(y),
                          strnlen(reinterpret_cast<const char*>(y), size));
      if (partialLength >= 0 && sx.size() > static_cast<std::size_t>(partialLength))
        sx = sx.substr(0, static_cast<std::size_t>(partialLength));
      return Sign(caseInsensitive ? AnsiCompareText(sx, sy) : AnsiCompareStr(sx, sy));
    }
    case ftSmallint:
    case ftBoolean:
      return Cmp(Load<std::int16_t>(x), Load<std::int16_t>(y));
    case ftWord:
      return Cmp(Load<std::uint16_t>(x), Load<std::uint16_t>(y));
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return Cmp(Load<std::int32_t>(x), Load<std::int32_t>(y));
    case ftLargeint:
      return Cmp(Load<std::int64_t>(x), Load<std::int64_t>(y));
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return Cmp(Load<double>(x), Load<double>(y));
    case ftBCD: {
      TBcd bx, by;
      std::memcpy(&bx, x, sizeof bx);
      std::memcpy(&by, y, sizeof by);
      Currency cx, cy;
      if (BCDToCurr(bx, cx) && BCDToCurr(by, cy)) return Cmp(cx, cy);
      return Sign(std::memcmp(x, y, size));
    }
    default:
      return Sign(std::memcmp(x, y, size));
  }
}

int TClientDataSet::CompareKey(const std::uint8_t* a, const std::uint8_t* b,
                               const std::vector<KeyPart>& key) const {
  for (const KeyPart& k : key) {
    int r = CompareSlot(a, b, slots_[static_cast<std::size_t>(k.slot)], k.caseInsensitive);
    if (r != 0) return k.descending ? -r : r;
  }
  return 0;
}

std::vector<TClientDataSet::KeyPart> TClientDataSet::ParseKey(const std::string& fields,
                                                              const std::string& descFields,
                                                              const std::string& caseInsFields,
                                                              TIndexOptions options) const {
  const auto desc = SplitFieldNames(descFields);
  const auto caseIns = SplitFieldNames(caseInsFields);
  std::vector<KeyPart> key;
  for (const std::string& name : SplitFieldNames(fields)) {
    const Slot* s = SlotOf(FieldByName(name));
    if (s == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {name}, this);
    key.push_back({static_cast<int>(s - slots_.data()),
                   options.Contains(ixDescending) || InNames(desc, name),
                   options.Contains(ixCaseInsensitive) || InNames(caseIns, name)});
  }
  return key;
}

bool TClientDataSet::IndexLess(const Index& index, const Rec* x, const Rec* y) const {
  const int r = CompareKey(x->data.data(), y->data.data(), index.key);
  return r != 0 ? r < 0 : x->id < y->id;
}

void TClientDataSet::SortIndex(Index& index) const {
  index.sorted = physical_;
  std::sort(index.sorted.begin(), index.sorted.end(),
            [&](const Rec* x, const Rec* y) { return IndexLess(index, x, y); });
}

void TClientDataSet::BuildIndexes() {
  indexes_.clear();
  order_ = nullptr;
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    TIndexDef* d = indexDefs_.Items(i);
    if (d->Options.Contains(ixExpression)) continue;
    // An index over fields this dataset does not show cannot be kept.
    const auto names = SplitFieldNames(d->Fields);
    if (names.empty() || std::any_of(names.begin(), names.end(), [this](const std::string& n) {
          const TField* f = FindField(n);
          return f == nullptr || SlotOf(f) == nullptr;
        }))
      continue;
    auto index = std::make_unique<Index>();
    index->name = d->Name();
    index->key = ParseKey(d->Fields, d->DescFields, d->CaseInsFields, d->Options);
    index->unique = d->Options.Contains(ixUnique) || d->Options.Contains(ixPrimary);
    SortIndex(*index);
    if (!indexFieldNames_.empty()) {
    } else if (!indexName_.empty() && SameFieldName(d->Name(), indexName_)) {
      order_ = index.get();
    }
    indexes_.push_back(std::move(index));
  }
  if (!indexName_.empty() && indexFieldNames_.empty() && order_ == nullptr)
    DatabaseErrorFmt(msg::kIndexNotFound, {indexName_}, this);
  if (!indexFieldNames_.empty()) {
    auto index = std::make_unique<Index>();
    index->key = ParseKey(indexFieldNames_, "", "", {});
    index->adHoc = true;
    SortIndex(*index);
    order_ = index.get();
    indexes_.push_back(std::move(index));
  }
}

void TClientDataSet::IndexInsert(Index& index, Rec* rec) const {
  const auto it =
      std::lower_bound(index.sorted.begin(), index.sorted.end(), rec,
                       [&](const Rec* x, const Rec* y) { return IndexLess(index, x, y); });
  index.sorted.insert(it, rec);
}

void TClientDataSet::IndexErase(Index& index, Rec* rec) const {
  // rec still holds the values it was sorted by.
  auto& sorted = index.sorted;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), rec,
                             [&](const Rec* x, const Rec* y) { return IndexLess(index, x, y); });
  if (it == sorted.end() || *it != rec) it = std::find(sorted.begin(), sorted.end(), rec);
  if (it != sorted.end()) sorted.erase(it);
}

void TClientDataSet::IndexUpdate(Rec* rec, std::vector<std::uint8_t> data) {
  // An index whose key the edit leaves equal keeps the record where it is.
  std::vector<Index*> moved;
  for (auto& index : indexes_)
    if (CompareKey(rec->data.data(), data.data(), index->key) != 0) moved.push_back(index.get());
  for (Index* index : moved) IndexErase(*index, rec);
  rec->data = std::move(data);
  for (Index* index : moved) IndexInsert(*index, rec);
}

void TClientDataSet::CheckUnique(const std::vector<std::uint8_t>& data, const Rec* self) const {
  for (const auto& index : indexes_) {
    if (!index->unique) continue;
    const auto range = std::equal_range(
        index->sorted.begin(), index->sorted.end(), data.data(), [&](const auto& x, const auto& y) {
          const std::uint8_t* px;
          const std::uint8_t* py;
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Rec*>)
            px = x->data.data();
          else
            px = x;
          if constexpr (std::is_same_v<std::decay_t<decltype(y)>, Rec*>)
            py = y->data.data();
          else
            py = y;
          return CompareKey(px, py, index->key) < 0;
        });
    for (auto it = range.first; it != range.second; ++it)
      if (*it != self) DatabaseError(std::string(msg::kKeyViolation), this);
  }
}

void TClientDataSet::CheckLoadedKeys(std::uint32_t firstLoaded) const {
  // Equal keys lie side by side, the earlier record first.
  for (const auto& index : indexes_) {
    if (!index->unique) continue;
    const auto& sorted = index->sorted;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (CompareKey(sorted[i - 1]->data.data(), sorted[i]->data.data(), index->key) != 0) continue;
      throw EDataFileError("the unique index '" + index->name + "' holds the key of record " +
                           std::to_string(sorted[i - 1]->id - firstLoaded + 1) +
                           " again in record " + std::to_string(sorted[i]->id - firstLoaded + 1));
    }
  }
}

const std::vector<TClientDataSet::Rec*>& TClientDataSet::Order() const {
  return order_ != nullptr ? order_->sorted : physical_;
}

// ---- the view ------------------------------------------------------------------

bool TClientDataSet::PassesRange(const Rec* rec) const {
  if (!rangeActive_) return true;
  for (const KeyPart& k : rangeParts_) {
    const Slot& s = slots_[static_cast<std::size_t>(k.slot)];
    if (CompareSlot(rec->data.data(), rangeKey_.data(), s, k.caseInsensitive) != 0) return false;
  }
  return true;
}

bool TClientDataSet::PassesFilter(const Rec* rec, bool filtered) {
  if (!filtered || (!expression_ && !OnFilterRecord())) return true;
  std::memcpy(filterScratch_.data(), rec->data.data(), rec->data.size());
  filterScratch_[static_cast<std::size_t>(InfoOffset()) + 4] = bfCurrent;
  std::memcpy(filterScratch_.data() + InfoOffset() + 5, &rec->id, 4);
  const TRecordBuffer savedBuffer = filterBuffer_;
  filterBuffer_ = filterScratch_.data();
  const TDataSetState saved = SetTempState(dsFilter);
  bool accept = true;
  try {
    if (expression_) accept = expression_->Evaluate();
    if (accept && OnFilterRecord()) {
      try {
        OnFilterRecord()(this, accept);
      } catch (...) {
        // Shown; the record keeps the answer it had.
        InternalHandleException();
      }
    }
  } catch (...) {
    RestoreState(saved);
    filterBuffer_ = savedBuffer;
    throw;
  }
  RestoreState(saved);
  filterBuffer_ = savedBuffer;
  return accept;
}

void TClientDataSet::RebuildView() {
  // The master range: the master's values in the leading fields of the
  // order, or, without an order, in the fields named as the master's.
  rangeActive_ = false;
  rangeParts_.clear();
  const auto& masters = masterLink_.Fields();
  if (masterLink_.Active() && !masters.empty()) {
    if (order_ != nullptr) {
      const std::size_t n = std::min(masters.size(), order_->key.size());
      rangeParts_.assign(order_->key.begin(), order_->key.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      for (const TField* master : masters) {
        const Slot* s = SlotOf(FieldByName(master->FieldName()));
        if (s == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {master->FieldName()}, this);
        rangeParts_.push_back({static_cast<int>(s - slots_.data()), false, false});
      }
    }
    rangeKey_ = NewBuffer();
    const TRecordBuffer savedBuffer = filterBuffer_;
    filterBuffer_ = rangeKey_.data();
    const TDataSetState saved = SetTempState(dsFilter);
    try {
      for (std::size_t i = 0; i < rangeParts_.size(); ++i)
        slots_[static_cast<std::size_t>(rangeParts_[i].slot)].field->SetValue(masters[i]->Value());
    } catch (...) {
      RestoreState(saved);
      filterBuffer_ = savedBuffer;
      throw;
    }
    RestoreState(saved);
    filterBuffer_ = savedBuffer;
    rangeActive_ = true;
  }
  for (Rec* r : physical_) r->viewPos = -1;
  view_.clear();
  for (Rec* r : Order()) {
    if (!PassesRange(r) || !PassesFilter(r, Filtered())) continue;
    r->viewPos = static_cast<int>(view_.size());
    view_.push_back(r);
  }
}

void TClientDataSet::Renumber(int from, int to) {
  for (int i = std::max(from, 0); i <= to; ++i) view_[static_cast<std::size_t>(i)]->viewPos = i;
}

int TClientDataSet::ViewPost(Rec* rec, std::size_t physicalAt) {
  // The posted record alone is asked whether it passes: the others have
  // not changed. Invariant kept: the view is Order() less the records that
  // fail the range or the filter, and viewPos is each one's index in it.
  const bool shown = PassesRange(rec) && PassesFilter(rec, Filtered());
  const int old = rec->viewPos;
  const int size = static_cast<int>(view_.size());
  const auto less = [&](const Rec* x, const Rec* y) { return IndexLess(*order_, x, y); };
  // Where the record goes among the other shown records.
  int place = 0;
  if (order_ == nullptr) {
    if (old >= 0) {
      place = old;  // an edit leaves the order of addition as it was
    } else {
      // Before the next shown record in the order of addition.
      if (physicalAt >= physical_.size() || physical_[physicalAt] != rec)
        physicalAt = static_cast<std::size_t>(std::find(physical_.begin(), physical_.end(), rec) -
                                              physical_.begin());
      place = size;
      for (std::size_t i = physicalAt + 1; i < physical_.size(); ++i) {
        if (physical_[i]->viewPos >= 0) {
          place = physical_[i]->viewPos;
          break;
        }
      }
    }
  } else if (old < 0) {
    place =
        static_cast<int>(std::lower_bound(view_.begin(), view_.end(), rec, less) - view_.begin());
  } else if (old > 0 && less(rec, view_[static_cast<std::size_t>(old - 1)])) {
    place = static_cast<int>(std::lower_bound(view_.begin(), view_.begin() + old, rec, less) -
                             view_.begin());
  } else {
    // Counted without the record itself.
    place = static_cast<int>(std::lower_bound(view_.begin() + old + 1, view_.end(), rec, less) -
                             view_.begin()) -
            1;
  }

  if (old >= 0 && shown) {
    const auto first = view_.begin();
    if (place < old)
      std::rotate(first + place, first + old, first + old + 1);
    else if (place > old)
      std::rotate(first + old, first + old + 1, first + place + 1);
    Renumber(std::min(old, place), std::max(old, place));
  } else if (old >= 0) {
    view_.erase(view_.begin() + old);
    rec->viewPos = -1;
    Renumber(old, size - 2);
  } else if (shown) {
    view_.insert(view_.begin() + place, rec);
    Renumber(place, size);
  }
  return place;
}

void TClientDataSet::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  RebuildView();
  First();
}

void TClientDataSet::SetMasterSource(TDataSource* source) {
  masterLink_.SetDataSource(source);
}

void TClientDataSet::SetMasterFields(const std::string& names) {
  masterLink_.SetFieldNames(names);
}

void TClientDataSet::ChangeOrder() {
  if (!Active()) return;
  CheckBrowseMode();
  const Rec* current = IsEmpty() ? nullptr : RecOf(ActiveBuffer());
  BuildIndexes();
  RebuildView();
  if (current != nullptr && current->viewPos >= 0) {
    cursor_ = current->viewPos;
    Resync({rmCenter});
  } else {
    First();
  }
}

void TClientDataSet::SetIndexName(const std::string& name) {
  if (name == indexName_ && indexFieldNames_.empty()) return;
  indexName_ = name;
  indexFieldNames_.clear();
  ChangeOrder();
}

void TClientDataSet::SetIndexFieldNames(const std::string& names) {
  if (names == indexFieldNames_ && indexName_.empty()) return;
  indexFieldNames_ = names;
  indexName_.clear();
  ChangeOrder();
}

void TClientDataSet::DefChanged(TDefCollection* defs) {
  if (defs == &indexDefs_ && Active()) {
    CheckBrowseMode();
    ChangeOrder();
  }
}

// ---- filtering -----------------------------------------------------------------

void TClientDataSet::ApplyFilterChange(bool rebuildExpression) {
  if (rebuildExpression) {
    expression_.reset();
    if (!Filter().empty())
      expression_ = std::make_unique<TFilterExpression>(Filter(), *this, FilterOptions());
  }
  RebuildView();
  First();
}

void TClientDataSet::SetFilterText(const std::string& text) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    // Parsed before it is kept: a bad text changes nothing.
    auto expression =
        text.empty() ? nullptr : std::make_unique<TFilterExpression>(text, *this, FilterOptions());
    TDataSet::SetFilterText(text);
    expression_ = std::move(expression);
    ApplyFilterChange(false);
    return;
  }
  TDataSet::SetFilterText(text);
}

void TClientDataSet::SetFilteredValue(bool value) {
  if (!Active()) {
    TDataSet::SetFilteredValue(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    if (value && !Filter().empty())
      expression_ = std::make_unique<TFilterExpression>(Filter(), *this, FilterOptions());
    TDataSet::SetFilteredValue(value);
    RebuildView();
  }
  First();
}

void TClientDataSet::SetFilterOptionsValue(TFilterOptions options) {
  TDataSet::SetFilterOptionsValue(options);
  if (Active() && Filtered()) {
    CheckBrowseMode();
    ApplyFilterChange(true);
  }
}

void TClientDataSet::SetOnFilterRecordValue(TFilterRecordEvent handler) {
  if (Active() && Filtered()) CheckBrowseMode();
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  if (Active() && Filtered()) ApplyFilterChange(false);
}

bool TClientDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // Unfiltered, the filter is used for this search only.
  std::unique_ptr<TFilterExpression> temporary;
  const bool filtered = Filtered();
  if (!filtered) {
    if (!Filter().empty())
      temporary = std::make_unique<TFilterExpression>(Filter(), *this, FilterOptions());
    std::swap(temporary, expression_);
  }
  const int size = static_cast<int>(view_.size());
  int position = restart ? (goForward ? -1 : size) : cursor_;
  int found = -1;
  try {
    for (;;) {
      position += goForward ? 1 : -1;
      if (position < 0 || position >= size) break;
      if (filtered || PassesFilter(view_[static_cast<std::size_t>(position)], true)) {
        found = position;
        break;
      }
    }
  } catch (...) {
    if (!filtered) std::swap(temporary, expression_);
    throw;
  }
  if (!filtered) std::swap(temporary, expression_);
  if (found >= 0) {
    cursor_ = found;
    Resync({rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
  }
  return Found();
}

// ---- searching -------------------------------------------------------------------

std::vector<std::uint8_t> TClientDataSet::BuildKeyBuffer(const std::vector<TField*>& fields,
                                                         const Variant& keyValues) {
  std::vector<std::uint8_t> key = NewBuffer();
  const TRecordBuffer savedBuffer = filterBuffer_;
  filterBuffer_ = key.data();
  const TDataSetState saved = SetTempState(dsFilter);
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Variant v = keyValues.IsArray() ? (static_cast<int>(i) < keyValues.ArrayCount()
                                             ? keyValues.Element(static_cast<int>(i))
                                             : Variant::Null())
                                      : (i == 0 ? keyValues : Variant::Null());
      TField* f = fields[i];
      if (v.IsEmptyOrNull())
        f->Clear();
      else if (dynamic_cast<TStringField*>(f) != nullptr)
        f->SetAsString(v.AsString());
      else
        f->SetAsVariant(v);
    }
  } catch (...) {
    RestoreState(saved);
    filterBuffer_ = savedBuffer;
    throw;
  }
  RestoreState(saved);
  filterBuffer_ = savedBuffer;
  return key;
}

TClientDataSet::Rec* TClientDataSet::LocateRecord(const std::string& keyFields,
                                                  const Variant& keyValues, TLocateOptions options,
                                                  bool allRecords) {
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  if (fields.empty()) DatabaseError(std::string(msg::kNoFieldsForLocate));
  std::vector<const Slot*> slots;
  for (TField* f : fields) {
    if (f->IsBlob()) DatabaseErrorFmt(msg::kBlobNotAllowed, {f->DisplayName()});
    const Slot* s = SlotOf(f);
    if (s == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {f->DisplayName()});
    slots.push_back(s);
  }
  const std::vector<std::uint8_t> key = BuildKeyBuffer(fields, keyValues);
  const bool caseInsensitive = options.Contains(loCaseInsensitive);
  int partial = -1;
  if (options.Contains(loPartialKey) && fields.back()->DataType() == ftString) {
    const std::uint8_t* p = key.data() + slots.back()->offset;
    partial = p[0] != 0 ? static_cast<int>(strnlen(reinterpret_cast<const char*>(p + 1),
                                                   static_cast<std::size_t>(slots.back()->size)))
                        : 0;
  }
  auto matches = [&](const Rec* r) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const bool last = i + 1 == slots.size();
      if (CompareSlot(r->data.data(), key.data(), *slots[i], caseInsensitive,
                      last ? partial : -1) != 0)
        return false;
    }
    return true;
  };

  // An index whose leading fields are the key fields, compared the same way.
  if (partial < 0) {
    for (const auto& index : indexes_) {
      if (index->key.size() < slots.size()) continue;
      bool fits = true;
      for (std::size_t i = 0; i < slots.size() && fits; ++i) {
        const KeyPart& k = index->key[i];
        const bool text = IsStringType(slots[i]->field->DataType());
        fits =
            k.slot == slots[i] - slots_.data() && (!text || k.caseInsensitive == caseInsensitive);
      }
      if (!fits) continue;
      std::vector<KeyPart> prefix(index->key.begin(),
                                  index->key.begin() + static_cast<std::ptrdiff_t>(slots.size()));
      auto it = std::lower_bound(index->sorted.begin(), index->sorted.end(), key.data(),
                                 [&](const Rec* r, const std::uint8_t* k) {
                                   return CompareKey(r->data.data(), k, prefix) < 0;
                                 });
      const auto equal = [&](const Rec* r) {
        return CompareKey(r->data.data(), key.data(), prefix) == 0;
      };
      if (allRecords) {
        // The first of the equal records in the current order.
        if (index.get() == order_) return it != index->sorted.end() && equal(*it) ? *it : nullptr;
        if (it == index->sorted.end() || !equal(*it)) return nullptr;
        break;
      }
      Rec* best = nullptr;
      for (; it != index->sorted.end() && equal(*it); ++it)
        if ((*it)->viewPos >= 0 && (best == nullptr || (*it)->viewPos < best->viewPos)) best = *it;
      return best;
    }
  }
  const std::vector<Rec*>& candidates = allRecords ? Order() : view_;
  for (Rec* r : candidates)
    if (matches(r)) return r;
  return nullptr;
}

bool TClientDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                            TLocateOptions options) {
  DoBeforeScroll();
  CheckBrowseMode();
  const Rec* rec = LocateRecord(keyFields, keyValues, options, false);
  if (rec == nullptr) return false;
  cursor_ = rec->viewPos;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TClientDataSet::ResultOf(const Rec* rec, const std::string& resultFields) {
  std::vector<std::uint8_t> buffer = NewBuffer();
  FillBuffer(buffer.data(), rec, rec->viewPos);
  return BufferFieldValues(buffer.data(), resultFields);
}

Variant TClientDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                               const std::string& resultFields) {
  CheckBrowseMode();
  const Rec* rec = LocateRecord(keyFields, keyValues, {}, false);
  return rec != nullptr ? ResultOf(rec, resultFields) : Variant::Null();
}

Variant TClientDataSet::LookupUnfiltered(const std::string& keyFields, const Variant& keyValues,
                                         const std::string& resultFields) {
  if (!Active()) return Variant::Null();
  const Rec* rec = LocateRecord(keyFields, keyValues, {}, true);
  return rec != nullptr ? ResultOf(rec, resultFields) : Variant::Null();
}

}  // namespace vortaq::db
