// Edit masks to Qt input masks (see mask.h).
#include "ui/controls/mask.h"

#include <QList>

namespace vortaq::ui {

namespace {

// Translates an edit mask into a Qt input mask and converts text between its stored and displayed
// forms. The constructor parses the mask once, filling positions_ with one entry per displayed
// character and building qtMask_ beside it. The other methods then walk positions_ by index
// against the text. They work on UCS-4 code points, so an index stands for one character even
// outside the basic plane. Case switches go into qtMask_ but take no position.
bool QtMeta(char32_t c) {
  switch (c) {
    case 'A':
    case 'a':
    case 'N':
    case 'n':
    case 'X':
    case 'x':
    case '9':
    case '0':
    case 'D':
    case 'd':
    case '#':
    case 'H':
    case 'h':
    case 'B':
    case 'b':
    case '>':
    case '<':
    case '!':
    case '\\':
    case '[':
    case ']':
    case '{':
    case '}':
    case ';':
      return true;
    default:
      return false;
  }
}

}  // namespace

TEditMask::TEditMask(const std::string& mask) {
  const QList<uint> all = QString::fromStdString(mask).toUcs4();
  // The fields are split at the last two unescaped ";".
  std::vector<qsizetype> seps;
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (all[i] == '\\') {
      ++i;
    } else if (all[i] == ';') {
      seps.push_back(i);
    }
  }
  qsizetype end = all.size();
  // For "00/00;1;_" the separators are at 5 and 7: the field between them is "1", so literals are
  // saved, '_' becomes the blank, and the mask proper ends at 5. It yields the Qt mask "99/99;_".
  if (seps.size() >= 2) {
    const qsizetype s1 = seps[seps.size() - 2];
    const qsizetype s2 = seps.back();
    saveLiterals_ = !(s2 > s1 + 1 && all[s1 + 1] == '0');
    if (s2 + 1 < all.size()) blank_ = all[s2 + 1];
    end = s1;
  } else if (seps.size() == 1) {
    const qsizetype s1 = seps.front();
    saveLiterals_ = !(s1 + 1 < all.size() && all[s1 + 1] == '0');
    end = s1;
  }

  QString qt;
  auto literal = [&](char32_t c) {
    positions_.push_back({true, c, false});
    // A literal that Qt would read as a mask character needs a backslash, or it would become an
    // input position.
    if (QtMeta(c)) qt += '\\';
    qt += QString::fromUcs4(&c, 1);
  };
  auto cls = [&](char qtClass, bool required) {
    positions_.push_back({false, 0, required});
    qt += QChar(qtClass);
  };
  for (qsizetype i = 0; i < end; ++i) {
    const char32_t c = all[i];
    switch (c) {
      // The two notations use these digits the opposite way round: here '0' is a required digit
      // and '9' an optional one, in Qt '9' is required and '0' optional.
      case '0':
        cls('9', true);
        break;
      case '9':
        cls('0', false);
        break;
      case '#':
        cls('#', false);
        break;
      case 'L':
        cls('A', true);
        break;
      case 'l':
        cls('a', false);
        break;
      case 'A':
        cls('N', true);
        break;
      case 'a':
        cls('n', false);
        break;
      case 'C':
        cls('X', true);
        break;
      case 'c':
        cls('x', false);
        break;
      case '>':
        qt += '>';
        break;
      case '<':
        // "<>" ends case conversion, which Qt writes as '!'; both characters are consumed
        // together.
        if (i + 1 < end && all[i + 1] == '>') {
          qt += '!';
          ++i;
        } else {
          qt += '<';
        }
        break;
      case '!':
        break;
      case '_':
        literal(' ');
        break;
      case '\\':
        if (i + 1 < end) literal(all[++i]);
        break;
      default:
        literal(c);
    }
  }
  // A mask without positions, such as one of case switches alone, leaves qtMask_ unset.
  if (positions_.empty()) return;
  qt += ';';
  qt += QString::fromUcs4(&blank_, 1);
  qtMask_ = qt;
}

QString TEditMask::TextFromDisplay(const QString& display) const {
  const QList<uint> d = display.toUcs4();
  QString out;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const Position& p = positions_[i];
    const qsizetype at = static_cast<qsizetype>(i);
    if (p.literal) {
      // Literals come from the mask, not from the display. With "00/00", the display "12/3_" gives
      // "12/3 " when they are saved and "123 " when not.
      if (saveLiterals_) out += QString::fromUcs4(&p.ch, 1);
      continue;
    }
    char32_t c = at < d.size() ? d[at] : ' ';
    if (c == blank_) c = ' ';
    out += QString::fromUcs4(&c, 1);
  }
  return out;
}

QString TEditMask::DisplayFromText(const QString& text) const {
  const QList<uint> t = text.toUcs4();
  // A text as long as the whole mask carries the literals.
  const bool withLiterals = t.size() == static_cast<qsizetype>(positions_.size());
  QString out;
  qsizetype k = 0;
  for (const Position& p : positions_) {
    if (p.literal) {
      out += QString::fromUcs4(&p.ch, 1);
      // The text index passes over a literal only if the text holds it: "1234" and "12/34" both
      // show as "12/34".
      if (withLiterals) ++k;
      continue;
    }
    char32_t c = k < t.size() ? t[k] : ' ';
    ++k;
    if (c == ' ') c = blank_;
    out += QString::fromUcs4(&c, 1);
  }
  return out;
}

bool TEditMask::Complete(const QString& display) const {
  const QList<uint> d = display.toUcs4();
  bool any = false;
  bool missing = false;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const Position& p = positions_[i];
    if (p.literal) continue;
    const qsizetype at = static_cast<qsizetype>(i);
    const bool filled = at < d.size() && d[at] != blank_ && d[at] != ' ';
    any = any || filled;
    missing = missing || (p.required && !filled);
  }
  // An edit with nothing entered counts as complete; once one position is filled, each required
  // one must be. "__/__" passes, "12/__" does not.
  return !any || !missing;
}

}  // namespace vortaq::ui
