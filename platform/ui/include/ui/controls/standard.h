// The plain controls: label, edit, memo, buttons and check box.
//
// Edits swallow the double quote as they are typed (SwallowQuote), as the
// program's edits all do; an upper-case edit raises what is typed and what
// is set. Text-taking controls (edit, memo) keep plain letters for
// themselves; elsewhere a plain letter may press a button's "&" letter.
// Captions may mark an accelerator with "&" ("&&" is a plain "&").
#pragma once

#include <string>

#include "db/classes/strings.h"
#include "ui/forms/control.h"
#include "ui/forms/form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;

namespace vortaq::ui {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  std::string ClassName() const override { return "TLabel"; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  void SetWordWrap(bool wrap);
  // Transparent: the parent shows through (the default); otherwise Color.
  void SetTransparent(bool transparent);
  void SetColor(TColor color) override;
  void SetFont(const TFont& font) override;

 private:
  QLabel* Label() const;
  void Fit();
  std::string caption_;
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
  bool transparent_ = true;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner);
  std::string ClassName() const override { return "TEdit"; }

  virtual std::string Text() const;
  virtual void SetText(const std::string& text);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase charCase);
  // 0: shown as typed; otherwise hidden behind the character.
  void SetPasswordChar(char ch);
  char PasswordChar() const { return passwordChar_; }
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);
  void SelectAll();
  void Clear() { SetText(""); }

  bool SwallowQuote = true;
  TNotifyEvent OnChange;

  bool TakesFocus() const override { return true; }
  bool WantsChars() const override { return true; }
  bool UsesFocusColors() const override { return true; }
  void FilterChar(TKeyChar& ch) override;

 protected:
  // For the masked and data-aware edits, which are edits too.
  TEdit(TComponent* owner, QLineEdit* widget);
  QLineEdit* Line() const;

 private:
  void Connect();
  int maxLength_ = 0;
  TEditCharCase charCase_ = ecNormal;
  char passwordChar_ = 0;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* owner);
  std::string ClassName() const override { return "TMemo"; }

  // The lines; changing them shows them, typing changes them.
  db::TStringList& Lines();
  std::string Text() const;
  void SetText(const std::string& text);
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);
  void SetWordWrap(bool wrap);
  void Clear() { SetText(""); }

  bool SwallowQuote = true;
  TNotifyEvent OnChange;

  bool TakesFocus() const override { return true; }
  bool WantsChars() const override { return true; }
  bool UsesFocusColors() const override { return true; }
  void FilterChar(TKeyChar& ch) override;

 private:
  QPlainTextEdit* Plain() const;
  db::TStringList lines_;
  bool syncing_ = false;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner);
  std::string ClassName() const override { return "TButton"; }

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // A click sets the form's ModalResult when not mrNone.
  TModalResult ModalResult = mrNone;

  bool TakesFocus() const override { return takesFocus_; }
  TKeyChar Accelerator() const override { return AcceleratorOf(caption_); }
  void MouseClicked() override {}
  void Click() override;

 protected:
  bool takesFocus_ = true;

 private:
  QPushButton* Button() const;
  std::string caption_;
};

// A flat button that never takes the focus.
class TSpeedButton : public TButton {
 public:
  explicit TSpeedButton(TComponent* owner);
  std::string ClassName() const override { return "TSpeedButton"; }
  void SetFlat(bool flat);
};

class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TComponent* owner);
  std::string ClassName() const override { return "TCheckBox"; }

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  // A change runs OnClick, as a click does.
  void SetChecked(bool checked);

  bool TakesFocus() const override { return true; }
  TKeyChar Accelerator() const override { return AcceleratorOf(caption_); }
  void MouseClicked() override {}
  void AcceleratorPressed() override { Toggle(); }
  // As a click by the user: toggles it, which runs OnClick.
  void Toggle();

 private:
  QCheckBox* Box() const;
  std::string caption_;
};

}  // namespace vortaq::ui
