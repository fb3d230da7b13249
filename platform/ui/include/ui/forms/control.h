// TControl: one named control of a window over one Qt widget.
//
// A control is a component: its owner (normally the form) frees it and
// finds it by name; its parent (a TWinControl: the form, a panel, a page)
// is where it sits on the screen, at Left/Top in its parent's client area,
// as the windows are designed, without layouts. The control owns its
// widget and deletes it when it goes; a widget deleted first by its Qt
// parent is noticed and not deleted twice.
//
// Every event of a control reaches its handlers through its form's key
// pipeline and the application's guard (see form.h); handlers are
// std::function members, empty meaning not assigned.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "db/classes/component.h"
#include "db/classes/object.h"
#include "ui/forms/graphics.h"
#include "ui/forms/keys.h"

namespace vortaq::ui {

using db::TComponent;
using db::TNotifyEvent;

class TForm;
class TWinControl;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TControl : public TComponent {
 public:
  // widget: the control's widget, taken over.
  TControl(TComponent* owner, QWidget* widget);
  ~TControl() override;
  std::string ClassName() const override { return "TControl"; }

  QWidget* Widget() const { return widget_; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible with every parent visible.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TColor Color() const { return color_; }
  virtual void SetColor(TColor color);
  const TFont& Font() const { return font_; }
  virtual void SetFont(const TFont& font);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);

  // Focus. CanFocus: a control that takes the focus, shown and enabled.
  virtual bool TakesFocus() const { return false; }
  bool CanFocus() const;
  void SetFocus();
  bool Focused() const;

  // Plain letters typed into it are its own (an edit); elsewhere they may
  // press a button's accelerator.
  virtual bool WantsChars() const { return false; }
  // Edits and grids take the window colour while focused and the inactive
  // border colour once left.
  virtual bool UsesFocusColors() const { return false; }

  // The form this control belongs to (its owner chain), or nullptr.
  TForm* Form() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // The control gets the focus (before OnEnter).
  virtual void Entering() {}
  // The control loses the focus (before OnExit): data-aware edits write
  // their pending change here.
  virtual void Exiting() {}

  // Runs OnClick (as a click by the user does) under the guard.
  virtual void Click();

  // The control's own rules for a typed character after the handlers
  // (edits swallow the double quote, upper-case edits raise it). Set ch to 0
  // to swallow it.
  virtual void FilterChar(TKeyChar& ch);
  // The letter a "&" in the caption marks (upper case), or 0.
  virtual TKeyChar Accelerator() const { return 0; }
  // What its accelerator does: a click (a check box toggles).
  virtual void AcceleratorPressed() { Click(); }
  // A left click released over the control: Click, unless the widget
  // reports its clicks itself (buttons).
  virtual void MouseClicked();

 protected:
  // Colours and fonts onto the widget.
  virtual void ApplyColor();
  virtual void ApplyFont();
  // Runs a handler of this control under the guard.
  void Fire(const TNotifyEvent& event);

 private:
  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool colorSet_ = false;
  TFont font_;
  std::string hint_;
};

// A control that holds other controls (form, panel, page, group).
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  std::string ClassName() const override { return "TWinControl"; }
  // Where children's widgets go.
  virtual QWidget* ClientWidget() const { return Widget(); }
};

}  // namespace vortaq::ui
