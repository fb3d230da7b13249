// Key strokes between Qt's key events and the framework's key codes and
// characters.
#include "ui/forms/keys.h"

#include <QKeyEvent>
#include <QList>
#include <QString>

namespace vortaq::ui {

namespace {

struct KeyPair {
  int qt;
  Word vk;
};

// Searched in both directions, and the first match wins. Going back to Qt, VK_TAB must find
// Key_Tab before Key_Backtab and VK_RETURN must find Key_Return before Key_Enter, so keep that
// order.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},
};

// Used only from Qt to key codes; several characters share one key, so there is no single way
// back.
constexpr KeyPair kCharKeys[] = {
    {'!', '1'},         {'@', '2'},         {'#', '3'},           {'$', '4'},
    {'%', '5'},         {'^', '6'},         {'&', '7'},           {'*', '8'},
    {'(', '9'},         {')', '0'},         {';', VK_OEM_1},      {':', VK_OEM_1},
    {'=', VK_OEM_PLUS}, {'+', VK_OEM_PLUS}, {',', VK_OEM_COMMA},  {'<', VK_OEM_COMMA},
    {'-', VK_OEM_MINUS}, {'_', VK_OEM_MINUS}, {'.', VK_OEM_PERIOD}, {'>', VK_OEM_PERIOD},
    {'/', VK_OEM_2},    {'?', VK_OEM_2},    {'`', VK_OEM_3},      {'~', VK_OEM_3},
    {'[', VK_OEM_4},    {'{', VK_OEM_4},    {'\\', VK_OEM_5},     {'|', VK_OEM_5},
    {']', VK_OEM_6},    {'}', VK_OEM_6},    {'\'', VK_OEM_7},     {'"', VK_OEM_7},
};

Word VirtualKey(int qtKey) {
  for (const KeyPair& p : kKeys) {
    if (p.qt == qtKey) return p.vk;
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    // Both sets of function keys run without gaps, so F5 is VK_F1 + 4.
    return static_cast<Word>(VK_F1 + (qtKey - Qt::Key_F1));
  }
  // Letters and digits have the same code on both sides, and Qt reports the capital for either
  // case.
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
    return static_cast<Word>(qtKey);
  }
  // Any other character's Qt key is its code, and the codes of "!" to "."
  // are those of PageUp .. Delete ("(" is Down) and "{" is F12: a key-down
  // sees the key the character sits on instead, as on a US keyboard, and
  // one code for any character off it.
  if (qtKey >= 0x20 && qtKey < 0x7F) {
    for (const KeyPair& p : kCharKeys) {
      if (p.qt == qtKey) return p.vk;
    }
  }
  // A key such as "É" (0xC9) ends up here. Qt's codes for non-character keys lie above the Unicode
  // range and give 0 unless the table names them.
  if (qtKey > 0x7F && qtKey < 0x110000) return VK_OEM_8;
  return 0;
}

int QtKeyOf(Word vk) {
  for (const KeyPair& p : kKeys) {
    if (p.vk == vk) return p.qt;
  }
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
  return vk;
}

}  // namespace

// Splits one Qt event into a key, its modifiers and the character it types; ch stays as it was set
// up when nothing is typed.
TKeyStroke KeyStrokeFromQt(const QKeyEvent& event) {
  TKeyStroke s;
  s.key = VirtualKey(event.key());
  const Qt::KeyboardModifiers m = event.modifiers();
  if (m & Qt::ShiftModifier) s.shift.Include(ssShift);
  if (m & Qt::AltModifier) s.shift.Include(ssAlt);
  if (m & Qt::ControlModifier) s.shift.Include(ssCtrl);

  if (s.shift.Contains(ssAlt)) return s;  // Alt keys type nothing
  // These characters come from the key, not the event's text, and before the Ctrl test, so
  // Ctrl+Enter still gives 13.
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      s.ch = 13;
      return s;
    case Qt::Key_Escape:
      s.ch = 27;
      return s;
    case Qt::Key_Backspace:
      s.ch = 8;
      return s;
    case Qt::Key_Tab:
      s.ch = 9;
      return s;
    default:
      break;
  }
  if (s.shift.Contains(ssCtrl)) {
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
      // Ctrl with a letter gives its control character: Ctrl+C is 2 + 1 = 3. Other Ctrl keys type
      // nothing.
      s.ch = static_cast<TKeyChar>(event.key() - Qt::Key_A + 1);
    }
    return s;
  }
  const QList<uint> text = event.text().toUcs4();
  // Control codes that Qt puts in the text, such as 0x7F for Delete, are not typed characters.
  // Only the first code point is taken.
  if (!text.isEmpty() && text.front() >= 0x20 && text.front() != 0x7F) s.ch = text.front();
  return s;
}

// The reverse of KeyStrokeFromQt, used by SendKey. The text must be filled in as well, because
// ordinary characters are read back from it, not from the key.
QtKey QtKeyFromStroke(Word key, TShiftState shift) {
  QtKey k;
  k.key = QtKeyOf(key);
  int m = Qt::NoModifier;
  if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
  if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
  k.modifiers = m;
  if (shift.Contains(ssAlt)) return k;
  if (shift.Contains(ssCtrl)) {
    if (key >= 'A' && key <= 'Z') k.text = std::u32string(1, static_cast<char32_t>(key - 'A' + 1));
    return k;
  }
  switch (key) {
    case VK_RETURN:
      k.text = U"\r";
      break;
    case VK_ESCAPE:
      k.text = U"\x1b";
      break;
    case VK_BACK:
      k.text = U"\b";
      break;
    case VK_TAB:
      k.text = U"\t";
      break;
    case VK_SPACE:
      k.text = U" ";
      break;
    default:
      if (key >= 'A' && key <= 'Z') {
        // Key codes are capitals, so without Shift the letter is lowered: 'A' types "a".
        k.text = std::u32string(
            1, static_cast<char32_t>(shift.Contains(ssShift) ? key : key - 'A' + 'a'));
      } else if (key >= '0' && key <= '9') {
        k.text = std::u32string(1, static_cast<char32_t>(key));
      }
  }
  return k;
}

// Finds the letter after the first single "&", in upper case; "&&" is a literal ampersand. "Save
// && &Close" gives "C". A trailing "&" marks nothing, and 0 means no accelerator.
TKeyChar AcceleratorOf(const std::string& caption) {
  const QList<uint> text = QString::fromStdString(caption).toUcs4();
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    const char32_t c = text[i + 1];
    // Upper-casing can lengthen the text, as "ß" becomes "SS"; the first character is taken.
    return QString::fromUcs4(&c, 1).toUpper().toUcs4().front();
  }
  return 0;
}

std::string StripAccelerator(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Drops the "&" and copies the byte after it unexamined, so "&&" leaves one "&" and a lone one
    // at the end stays. Working on bytes is sound, since "&" does not occur inside a UTF-8
    // sequence.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

std::string KeyCharToUtf8(TKeyChar ch) {
  const char32_t c = ch;
  return QString::fromUcs4(&c, 1).toStdString();
}

}  // namespace vortaq::ui
