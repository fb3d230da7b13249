// Controls that hold other controls: panel, group box, page control with
// its pages (tab sheets; page controls nest). Pages are switched by the
// user's tab or by code (ActivePage); OnChange runs for the user's switch.
#pragma once

#include <string>
#include <vector>

#include "ui/forms/control.h"

class QFrame;
class QGroupBox;
class QTabWidget;

namespace vortaq::ui {

// Unscoped: these names enter vortaq::ui directly and must not clash with other enumerators there.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  std::string ClassName() const override { return "TPanel"; }

  // A reference to the member, so it must not outlive the panel; copy the string to keep it.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  void SetBevelOuter(TBevelCut bevel);

 private:
  std::string caption_;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner);
  std::string ClassName() const override { return "TGroupBox"; }
  void SetCaption(const std::string& caption);
};

class TPageControl;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  std::string ClassName() const override { return "TTabSheet"; }

  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pageControl);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool visible);
  int PageIndex() const;

 private:
  friend class TPageControl;
  // Plain pointer, null until a page control is set. It and the control's pages_ refer to each
  // other without owning, so neither may be left pointing at a destroyed object.
  TPageControl* pageControl_ = nullptr;
  std::string caption_;
  bool tabVisible_ = true;
};

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  std::string ClassName() const override { return "TPageControl"; }

  // The cast makes the count signed: with no pages, PageCount() - 1 is -1 and a loop down to 0
  // ends at once, where size() - 1 would wrap to a huge number.
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);

  TNotifyEvent OnChange;

  bool TakesFocus() const override { return true; }
  // Empty on purpose: it replaces the inherited reaction to a mouse click.
  void MouseClicked() override {}

 private:
  // Gives a sheet access to the private AddPage, RemovePage and ShowTab.
  friend class TTabSheet;
  QTabWidget* Tabs() const;
  void AddPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void ShowTab(TTabSheet* page);
  // Destroying this vector deletes no sheet.
  std::vector<TTabSheet*> pages_;
  bool switching_ = false;
};

}  // namespace vortaq::ui
