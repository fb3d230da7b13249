// Edit masks as the windows write them ("99/99/9999",
// "00.000.000/0000-00;1;_"), read once and turned into Qt's input masks.
//
// A mask is "pattern[;save literals[;blank]]". Pattern characters:
//   0 digit, 9 optional digit, # optional digit or sign,
//   L letter, l optional letter, A letter or figure, a optional one,
//   C any character, c optional one,
//   > upper case from here, < lower case from here, <> neither,
//   \x the character x as a literal, ! trim leading blanks (no effect here),
//   _ a blank literal; anything else is a literal.
// Qt's masks give "9" and "0" the opposite meanings (9 required, 0
// optional) and treat more letters as classes, so the pattern is converted
// position by position, never copied. "save literals" (default 1) says
// whether Text keeps the literals; blank (default "_") is shown in the
// empty positions.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace vortaq::ui {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);

  bool Empty() const { return positions_.empty(); }
  // For QLineEdit::setInputMask, blank character included.
  const QString& QtInputMask() const { return qtMask_; }
  bool SaveLiterals() const { return saveLiterals_; }
  char32_t Blank() const { return blank_; }
  int Length() const { return static_cast<int>(positions_.size()); }

  // The text for Text: from the edit's display text (blanks shown as the
  // blank character), each empty position a space, literals kept when
  // saved.
  QString TextFromDisplay(const QString& display) const;
  // The display text for a value given with or without the literals.
  QString DisplayFromText(const QString& text) const;
  // Every required position filled, or nothing typed at all.
  bool Complete(const QString& display) const;

 private:
  struct Position {
    bool literal = false;
    char32_t ch = 0;  // the literal
    bool required = false;
  };
  std::vector<Position> positions_;
  QString qtMask_;
  bool saveLiterals_ = true;
  char32_t blank_ = '_';
};

}  // namespace vortaq::ui
