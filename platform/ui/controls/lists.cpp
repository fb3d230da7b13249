// Radio group, combo box and list box (see lists.h).
#include "ui/controls/lists.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "ui/forms/application.h"

namespace vortaq::ui {

// ---- TRadioGroup

TRadioGroup::TRadioGroup(TComponent* owner) : TControl(owner, new QGroupBox) {
  // The layout installs itself on the box, which then owns it. Rebuild gets it back through
  // layout().
  new QGridLayout(Box());
  group_ = new QButtonGroup(Box());
  group_->setExclusive(true);
  // idClicked reports clicks, not setChecked, so SetItemIndex does not come through here. Clicking
  // the button already selected is ignored.
  QObject::connect(group_, &QButtonGroup::idClicked, Box(), [this](int id) {
    if (id == itemIndex_) return;
    // Stored before Click so that a handler reads the new index.
    itemIndex_ = id;
    Click();
  });
  items_.OnChange = [this](TObject*) { Rebuild(); };
}

TRadioGroup::~TRadioGroup() {
  // Detaches the handler so that a change to items_ during destruction cannot start a Rebuild.
  items_.OnChange = nullptr;
}

QGroupBox* TRadioGroup::Box() const {
  return static_cast<QGroupBox*>(Widget());
}

void TRadioGroup::SetCaption(const std::string& caption) {
  caption_ = caption;
  Box()->setTitle(QString::fromStdString(caption));
}

void TRadioGroup::SetColumns(int columns) {
  // At least one column is kept, because Rebuild divides by this value.
  columns_ = columns < 1 ? 1 : columns;
  Rebuild();
}

// Recreates all buttons from items_. The selection is kept by position, not by text, and is
// dropped without a Click when its index no longer exists.
void TRadioGroup::Rebuild() {
  // buttons() returns a copy of the list, so buttons can be removed from the group inside the
  // loop.
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  auto* layout = static_cast<QGridLayout*>(Box()->layout());
  const int n = items_.Count();
  // Rounds up: 5 items in 2 columns give 3 rows, so items 0 to 2 fill the first column and 3 and 4
  // the second.
  const int rows = (n + columns_ - 1) / columns_;
  for (int i = 0; i < n; ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items_.Strings(i)), Box());
    b->setFocusPolicy(Qt::NoFocus);
    // The item index serves as button id, which is what idClicked delivers and group_->button()
    // looks up.
    group_->addButton(b, i);
    // The framework fills a column before the next one.
    layout->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
  }
  if (itemIndex_ >= n) itemIndex_ = -1;
  if (itemIndex_ >= 0) group_->button(itemIndex_)->setChecked(true);
}

void TRadioGroup::SetItemIndex(int index) {
  // An index out of range clears the selection instead of failing.
  if (index < -1 || index >= items_.Count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  if (index < 0) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // are cleared.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
  } else {
    group_->button(index)->setChecked(true);
  }
  // Runs once per actual change, since setChecked above does not emit idClicked.
  Click();
}

// ---- TComboBox

TComboBox::TComboBox(TComponent* owner) : TControl(owner, new QComboBox) {
  Combo()->setEditable(true);
  // Keeps Qt from adding typed text to the list, which would put it out of step with items_.
  Combo()->setInsertPolicy(QComboBox::NoInsert);
  SetColor(clWindow);
  // activated is emitted when the user picks an entry, not by setCurrentIndex.
  QObject::connect(Combo(), &QComboBox::activated, Combo(), [this](int) {
    if (!rebuilding_) Fire(OnChange);
  });
  // textEdited covers typing only, so setEditText does not fire OnChange.
  QObject::connect(Combo()->lineEdit(), &QLineEdit::textEdited, Combo(),
                   [this](const QString&) { Fire(OnChange); });
  items_.OnChange = [this](TObject*) { Rebuild(); };
}

QComboBox* TComboBox::Combo() const {
  return static_cast<QComboBox*>(Widget());
}

void TComboBox::Rebuild() {
  rebuilding_ = true;
  // clear() also empties the edit field, so typed text is saved here and put back below.
  const QString text = Combo()->currentText();
  Combo()->clear();
  for (int i = 0; i < items_.Count(); ++i)
    Combo()->addItem(QString::fromStdString(items_.Strings(i)));
  // Qt selects the first entry added to an empty combo box, so the selection is removed again.
  Combo()->setCurrentIndex(-1);
  if (style_ == csDropDown) Combo()->setEditText(text);
  rebuilding_ = false;
}

int TComboBox::ItemIndex() const {
  const int i = Combo()->currentIndex();
  // The current index can outlive an edit: with "Red" chosen and "Redo" typed, the text no longer
  // matches the entry and the result is -1.
  if (style_ == csDropDown && i >= 0 && Combo()->currentText() != Combo()->itemText(i)) return -1;
  return i;
}

void TComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_.Count()) index = -1;
  rebuilding_ = true;
  Combo()->setCurrentIndex(index);
  // Clearing the selection empties the edit field as well.
  if (index < 0 && style_ == csDropDown) Combo()->setEditText(QString());
  rebuilding_ = false;
}

std::string TComboBox::Text() const {
  return Combo()->currentText().toStdString();
}

void TComboBox::SetText(const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (style_ == csDropDown) {
    const int i = Combo()->findText(t, Qt::MatchExactly);
    Combo()->setCurrentIndex(i);
    // Text that matches no entry is still shown, with the index at -1.
    Combo()->setEditText(t);
  } else {
    // A fixed list can show only its own entries. This match ignores case, so "red" selects "Red",
    // and unknown text clears the selection.
    Combo()->setCurrentIndex(Combo()->findText(t, Qt::MatchFixedString));
  }
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  // Turning editing off destroys the line edit together with its connections, so turning it on
  // again needs a new one to textEdited.
  Combo()->setEditable(style == csDropDown);
  if (style == csDropDown) {
    Combo()->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(Combo()->lineEdit(), &QLineEdit::textEdited, Combo(),
                     [this](const QString&) { Fire(OnChange); });
  }
}

// ---- TListBox

TListBox::TListBox(TComponent* owner) : TControl(owner, new QListWidget) {
  SetColor(clWindow);
  // itemClicked comes from the mouse, so SetItemIndex does not trigger Click.
  QObject::connect(List(), &QListWidget::itemClicked, List(),
                   [this](QListWidgetItem*) { Click(); });
  QObject::connect(List(), &QListWidget::itemDoubleClicked, List(),
                   [this](QListWidgetItem*) { Fire(OnDblClick); });
  items_.OnChange = [this](TObject*) { Rebuild(); };
}

QListWidget* TListBox::List() const {
  return static_cast<QListWidget*>(Widget());
}

// Refills the list from items_. The current row is lost, as clear() deletes the old entries.
void TListBox::Rebuild() {
  rebuilding_ = true;
  List()->clear();
  for (int i = 0; i < items_.Count(); ++i)
    List()->addItem(QString::fromStdString(items_.Strings(i)));
  rebuilding_ = false;
}

int TListBox::ItemIndex() const {
  return List()->currentRow();
}

void TListBox::SetItemIndex(int index) {
  // Anything out of range becomes -1, which leaves no row current.
  if (index < -1 || index >= items_.Count()) index = -1;
  List()->setCurrentRow(index);
}

}  // namespace vortaq::ui
