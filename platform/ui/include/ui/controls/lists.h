// Controls that offer a list of items: radio group, combo box, list box.
// Items is a string list; changing it rebuilds the control. ItemIndex -1
// means no item chosen.
//
// OnClick of a radio group runs when its choice changes, by the user or by
// ItemIndex; OnChange of a combo box runs only for the user's choice or
// typing; OnClick of a list box for the user's choice.
#pragma once

#include <string>
#include <vector>

#include "db/classes/strings.h"
#include "ui/forms/control.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QListWidget;

namespace vortaq::ui {

class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TComponent* owner);
  ~TRadioGroup() override;
  std::string ClassName() const override { return "TRadioGroup"; }

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  db::TStringList& Items() { return items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int columns);

  bool TakesFocus() const override { return true; }
  TKeyChar Accelerator() const override { return 0; }
  void MouseClicked() override {}

 private:
  QGroupBox* Box() const;
  void Rebuild();
  std::string caption_;
  db::TStringList items_;
  int itemIndex_ = -1;
  int columns_ = 1;
  QButtonGroup* group_ = nullptr;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
 public:
  explicit TComboBox(TComponent* owner);
  std::string ClassName() const override { return "TComboBox"; }

  db::TStringList& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::string Text() const;
  void SetText(const std::string& text);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  int DropDownCount = 8;

  TNotifyEvent OnChange;

  bool TakesFocus() const override { return true; }
  bool WantsChars() const override { return style_ == csDropDown; }
  void MouseClicked() override {}

 private:
  QComboBox* Combo() const;
  void Rebuild();
  db::TStringList items_;
  TComboBoxStyle style_ = csDropDown;
  bool rebuilding_ = false;
};

class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* owner);
  std::string ClassName() const override { return "TListBox"; }

  db::TStringList& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return items_.Count(); }

  bool TakesFocus() const override { return true; }
  bool UsesFocusColors() const override { return false; }
  void MouseClicked() override {}

 private:
  QListWidget* List() const;
  void Rebuild();
  db::TStringList items_;
  bool rebuilding_ = false;
};

}  // namespace vortaq::ui
