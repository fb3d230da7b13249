// Keys as handlers see them: virtual-key codes with the shift state for
// key-down, and the character for key-press, which a handler swallows by
// setting it to 0 or rewrites by assigning another. Enter, Esc, Backspace and
// Tab are characters (13, 27, 8, 9), and so is Ctrl with a letter (Ctrl+I is
// 9, Ctrl+P 16); Alt with a key gives no character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/classes/object.h"
#include "db/classes/sets.h"

class QKeyEvent;

namespace vortaq::ui {

using db::TObject;
using Word = std::uint16_t;
using TKeyChar = char32_t;

enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = db::TSet<TShiftStateFlag>;

constexpr Word VK_BACK = 8;
constexpr Word VK_TAB = 9;
constexpr Word VK_RETURN = 13;
constexpr Word VK_SHIFT = 16;
constexpr Word VK_CONTROL = 17;
constexpr Word VK_MENU = 18;
constexpr Word VK_ESCAPE = 27;
constexpr Word VK_SPACE = 32;
constexpr Word VK_PRIOR = 33;
constexpr Word VK_NEXT = 34;
constexpr Word VK_END = 35;
constexpr Word VK_HOME = 36;
constexpr Word VK_LEFT = 37;
constexpr Word VK_UP = 38;
constexpr Word VK_RIGHT = 39;
constexpr Word VK_DOWN = 40;
constexpr Word VK_INSERT = 45;
constexpr Word VK_DELETE = 46;
constexpr Word VK_F1 = 112;
constexpr Word VK_F2 = 113;
constexpr Word VK_F3 = 114;
constexpr Word VK_F4 = 115;
constexpr Word VK_F5 = 116;
constexpr Word VK_F6 = 117;
constexpr Word VK_F7 = 118;
constexpr Word VK_F8 = 119;
constexpr Word VK_F9 = 120;
constexpr Word VK_F10 = 121;
constexpr Word VK_F11 = 122;
constexpr Word VK_F12 = 123;
// Letters and figures are their capital ASCII codes ('A' .. 'Z', '0' .. '9').
// Other characters are the key they sit on, never a character's code: a
// key-down compares key codes only, and "(" (code 40) is not Down.
constexpr Word VK_OEM_1 = 0xBA;  // ; :
constexpr Word VK_OEM_PLUS = 0xBB;
constexpr Word VK_OEM_COMMA = 0xBC;
constexpr Word VK_OEM_MINUS = 0xBD;
constexpr Word VK_OEM_PERIOD = 0xBE;
constexpr Word VK_OEM_2 = 0xBF;  // / ?
constexpr Word VK_OEM_3 = 0xC0;  // ` ~
constexpr Word VK_OEM_4 = 0xDB;  // [ {
constexpr Word VK_OEM_5 = 0xDC;  // \ |
constexpr Word VK_OEM_6 = 0xDD;  // ] }
constexpr Word VK_OEM_7 = 0xDE;  // ' "
constexpr Word VK_OEM_8 = 0xDF;  // any character off the US keyboard

using TKeyEvent = std::function<void(TObject* sender, Word& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, TKeyChar& key)>;

// One key stroke as the framework names it. ch is 0 for a key that types no
// character.
struct TKeyStroke {
  Word key = 0;
  TShiftState shift;
  TKeyChar ch = 0;
};

TKeyStroke KeyStrokeFromQt(const QKeyEvent& event);

// The Qt key, modifiers and text of a stroke, to synthesize events.
struct QtKey {
  int key = 0;
  int modifiers = 0;
  std::u32string text;
};
QtKey QtKeyFromStroke(Word key, TShiftState shift);

// The letter that a single "&" marks in a caption, upper case, or 0 ("&&"
// is a plain "&").
TKeyChar AcceleratorOf(const std::string& caption);
// The caption as shown: "&&" becomes "&", a marking "&" goes.
std::string StripAccelerator(const std::string& caption);

// A character in UTF-8, as edits take it.
std::string KeyCharToUtf8(TKeyChar ch);

}  // namespace vortaq::ui
