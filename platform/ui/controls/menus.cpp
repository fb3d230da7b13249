// Popup menus over QMenu (see menus.h).
#include "ui/controls/menus.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "ui/forms/application.h"

namespace vortaq::ui {

// Wraps QAction and QMenu as menu items and popup menus. An item owns its action and a menu owns
// its QMenu, while the links between the two, items_ and menu_, are plain pointers that own
// nothing. Whichever side is destroyed first therefore clears the other's pointer. A triggered
// action and a direct Click() take the same path to OnClick, inside Guard().
TMenuItem::TMenuItem(db::TComponent* owner) : TComponent(owner), action_(new QAction) {
  QObject::connect(action_, &QAction::triggered, action_, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
  // Must come before the delete: Removed() still uses action_.
  if (menu_ != nullptr) menu_->Removed(this);
  delete action_;
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  action_->setText(QString::fromStdString(caption));
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  action_->setVisible(visible);
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  action_->setEnabled(enabled);
}

void TMenuItem::Click() {
  if (OnClick) Application().Guard([this] { OnClick(this); });
}

TPopupMenu::TPopupMenu(db::TComponent* owner) : TComponent(owner), menu_(new QMenu) {}

TPopupMenu::~TPopupMenu() {
  // Items may outlive the menu; their destructors must not call back into it.
  for (TMenuItem* i : items_) i->menu_ = nullptr;
  delete menu_;
}

void TPopupMenu::Add(TMenuItem* item) {
  items_.push_back(item);
  item->menu_ = this;
  menu_->addAction(item->action_);
}

void TPopupMenu::Removed(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  menu_->removeAction(item->action_);
}

TMenuItem* TPopupMenu::Items(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

TMenuItem* TPopupMenu::Find(const std::string& caption) const {
  for (TMenuItem* i : items_) {
    if (i->Caption() == caption) return i;
  }
  return nullptr;
}

void TPopupMenu::Popup(int x, int y) {
  popped_ = true;
  point_ = QPoint(x, y);
  // QMenu::popup() returns at once; the choice arrives later as the action's triggered signal.
  menu_->popup(point_);
}

}  // namespace vortaq::ui
