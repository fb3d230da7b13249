// Field-bound label, edit, memo and image (see db_controls.h).
#include "ui/data/db_controls.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "db/fields/binary_fields.h"
#include "ui/forms/application.h"

namespace vortaq::ui {

// ---- TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  fieldName_ = name;
  Resolve();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::Resolve() {
  db::TDataSet* d = DataSet();
  // Field() is null while the link is inactive, has no data set or no field name, or when
  // FindField() finds nothing. The pointer belongs to the data set, so it is looked up again at
  // each active or layout change.
  field_ = Active() && d != nullptr && !fieldName_.empty() ? d->FindField(fieldName_) : nullptr;
}

void TFieldDataLink::ActiveChanged() {
  // Resolved first, because the handlers below read Field().
  Resolve();
  if (OnActiveChange) OnActiveChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::LayoutChanged() {
  ActiveChanged();
}

void TFieldDataLink::RecordChanged(db::TField* field) {
  // A null field means the whole record changed; otherwise a change to another field is ignored.
  if ((field == nullptr || field == field_) && OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}

// ---- TDBText

TDBText::TDBText(db::TComponent* owner) : TLabel(owner), link_(std::make_unique<TFieldDataLink>()) {
  // The label keeps its given size while the records, and so the text lengths, change.
  SetAutoSize(false);
  link_->OnDataChange = [this] { Refresh(); };
}

TDBText::~TDBText() {
  // Detached while the control is still whole, since the link's callbacks capture it. The other
  // controls here do the same.
  link_->SetDataSource(nullptr);
}

void TDBText::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Refresh();
}

void TDBText::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
}

void TDBText::Refresh() {
  db::TField* f = link_->Field();
  std::string text;
  if (f != nullptr) Application().Guard([&] { text = f->DisplayText(); });
  SetCaption(text);
}

// ---- TDBEdit

TDBEdit::TDBEdit(db::TComponent* owner) : TEdit(owner), link_(std::make_unique<TFieldDataLink>()) {
  link_->OnDataChange = [this] { Refresh(); };
  link_->OnUpdateData = [this] {
    // Only text the user typed is written; an edit that merely shows the record leaves the field
    // alone.
    if (!modified_ || link_->Field() == nullptr) return;
    modified_ = false;
    link_->Field()->SetText(Text());
  };
  // Unlike textChanged, textEdited is not raised by setText(), so showing a record does not count
  // as typing.
  QObject::connect(Line(), &QLineEdit::textEdited, Line(),
                   [this](const QString&) { UserEdited(); });
}

TDBEdit::~TDBEdit() {
  link_->SetDataSource(nullptr);
}

void TDBEdit::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Refresh();
}

void TDBEdit::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
}

void TDBEdit::Refresh() {
  refreshing_ = true;
  db::TField* f = link_->Field();
  std::string text;
  if (f != nullptr) Application().Guard([&] { text = f->Text(); });
  SetText(text);
  // What was typed and not yet written is given up: the edit shows the field's value again.
  modified_ = false;
  refreshing_ = false;
}

void TDBEdit::UserEdited() {
  if (refreshing_) return;
  // Entering edit mode shows the record again: what the user typed is put
  // back over it.
  const QString typed = Line()->text();
  const int cursor = Line()->cursorPosition();
  bool editing = link_->Editing();
  if (!editing && !ReadOnly() && link_->Field() != nullptr) {
    // Edit() may notify the link and so run Refresh(), which replaces the text and clears
    // modified_. With "abc" in the field and "abcd" typed, the edit can be back at "abc" here, so
    // "abcd" and its cursor position are restored below.
    Application().Guard([&] { editing = link_->Edit(); });
  }
  if (!editing) {
    Refresh();  // the field cannot change: show it as it is
    return;
  }
  refreshing_ = true;
  if (Line()->text() != typed) Line()->setText(typed);
  // Needed after setText(), which leaves the cursor at the end.
  Line()->setCursorPosition(cursor);
  refreshing_ = false;
  // Set last, as a Refresh() during Edit() has cleared it.
  modified_ = true;
}

void TDBEdit::UpdateRecord() {
  if (modified_) Application().Guard([&] { link_->UpdateRecord(); });
}

// ---- TDBMemo

TDBMemo::TDBMemo(db::TComponent* owner) : TMemo(owner), link_(std::make_unique<TFieldDataLink>()) {
  link_->OnDataChange = [this] { Refresh(); };
  link_->OnUpdateData = [this] {
    if (!modified_ || link_->Field() == nullptr) return;
    modified_ = false;
    link_->Field()->SetText(Text());
  };
  auto* plain = static_cast<QPlainTextEdit*>(Widget());
  QObject::connect(plain, &QPlainTextEdit::textChanged, plain, [this, plain] {
    // QPlainTextEdit has no signal for typing alone, so refreshing_ is what tells the control's
    // own changes, in Refresh() and in the put-back below, from the user's.
    if (refreshing_) return;
    const QString typed = plain->toPlainText();
    const int cursor = plain->textCursor().position();
    bool editing = link_->Editing();
    if (!editing && !ReadOnly() && link_->Field() != nullptr) {
      Application().Guard([&] { editing = link_->Edit(); });
    }
    if (!editing) {
      Refresh();
      return;
    }
    refreshing_ = true;
    // Put back only if Edit() replaced it, for setPlainText() resets the cursor and the undo
    // history.
    if (plain->toPlainText() != typed) {
      plain->setPlainText(typed);
      // textCursor() returns a copy; the new position takes effect only through setTextCursor().
      QTextCursor c = plain->textCursor();
      c.setPosition(cursor);
      plain->setTextCursor(c);
    }
    refreshing_ = false;
    modified_ = true;
  });
}

TDBMemo::~TDBMemo() {
  link_->SetDataSource(nullptr);
}

void TDBMemo::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Refresh();
}

void TDBMemo::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
}

void TDBMemo::Refresh() {
  refreshing_ = true;
  db::TField* f = link_->Field();
  std::string text;
  if (f != nullptr) Application().Guard([&] { text = f->AsString(); });
  SetText(text);
  modified_ = false;
  refreshing_ = false;
}

void TDBMemo::UpdateRecord() {
  // Without a typed change there is nothing to hand over, and the link is not asked.
  if (modified_) Application().Guard([&] { link_->UpdateRecord(); });
}

// ---- TDBImage

TDBImage::TDBImage(db::TComponent* owner)
    : TImage(owner), link_(std::make_unique<TFieldDataLink>()) {
  link_->OnDataChange = [this] { Refresh(); };
}

TDBImage::~TDBImage() {
  link_->SetDataSource(nullptr);
}

void TDBImage::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Refresh();
}

void TDBImage::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
}

void TDBImage::Refresh() {
  // A missing field, a field that is not a blob and a null value all leave the image null, so the
  // previous record's picture is cleared.
  auto* f = dynamic_cast<db::TBlobField*>(link_->Field());
  QImage image;
  if (f != nullptr && !f->IsNull()) {
    std::string bytes;
    Application().Guard([&] { bytes = f->AsBytes(); });
    // No format is given, so Qt detects it from the data; bytes it cannot decode give a null
    // image.
    image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  }
  SetPicture(image);
}

}  // namespace vortaq::ui
