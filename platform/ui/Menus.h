#pragma once
// Keyboard shortcuts: a key code with modifier bits in one word, and its text form
// ("Ctrl+A", "Shift+Ctrl+F1", "Alt+BkSp") as menus and property editors show it.

#include "platform/ui/Controls.h"

namespace velmora::ui {

using TShortCut = Word;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The key with the modifier bits of shift (ssShift, ssCtrl, ssAlt).
TShortCut ShortCut(Word key, TShiftState shift);
// Modifiers in the order "Shift+", "Ctrl+", "Alt+", then the key's name; an empty text for
// a key without a name (0 among them).
String ShortCutToText(TShortCut shortCut);
// Modifiers in any order and the key's name, ignoring case; 0 for a text that names no key.
TShortCut TextToShortCut(const String& text);

}  // namespace velmora::ui
