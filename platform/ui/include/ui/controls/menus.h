// TPopupMenu: a menu of items shown at a point of the screen (Popup); an
// item chosen runs its OnClick under the error guard. The point of the last
// popup is kept, so that callers and tests can see where it went.
#pragma once

#include <QPoint>
#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/classes/object.h"

class QAction;
class QMenu;

namespace vortaq::ui {

class TPopupMenu;

class TMenuItem : public db::TComponent {
 public:
  explicit TMenuItem(db::TComponent* owner);
  ~TMenuItem() override;
  std::string ClassName() const override { return "TMenuItem"; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  db::TNotifyEvent OnClick;
  // As choosing it.
  void Click();

 private:
  friend class TPopupMenu;
  QAction* action_;
  TPopupMenu* menu_ = nullptr;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
};

class TPopupMenu : public db::TComponent {
 public:
  explicit TPopupMenu(db::TComponent* owner);
  ~TPopupMenu() override;
  std::string ClassName() const override { return "TPopupMenu"; }

  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* Find(const std::string& caption) const;

  // Shows the menu at the screen point (x, y) without waiting.
  void Popup(int x, int y);
  bool Popped() const { return popped_; }
  QPoint PopupPoint() const { return point_; }
  QMenu* Menu() const { return menu_; }

 private:
  friend class TMenuItem;
  void Removed(TMenuItem* item);
  QMenu* menu_;
  std::vector<TMenuItem*> items_;
  bool popped_ = false;
  QPoint point_;
};

}  // namespace vortaq::ui
