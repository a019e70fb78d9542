#pragma once
// Drives a form as a user would, through the same entry points a window system feeds:
// taps and clicks at points or on controls, keys and typed text. Tests use it headless;
// it needs no display.

#include "platform/ui/Forms.h"

namespace velmora::ui {

// The key code of a typed character: letters and digits by their upper-case code, the
// control characters by their keys; 0 for characters without a key of their own.
Word KeyForChar(Char typed);

class TInputDriver {
 public:
  explicit TInputDriver(TCustomForm& form) : form_(form) {}

  // A press and release of the left button at a point of the form's client area; a tap
  // carries ssTouch.
  void ClickAt(Integer x, Integer y);
  // The same with keys held (Shift, Ctrl, Alt).
  void ClickAt(Integer x, Integer y, TShiftState shift);
  // The left button pressed at one point, moved there in a few steps with the keys held
  // and released at the other.
  void Drag(Integer fromX, Integer fromY, Integer toX, Integer toY, TShiftState shift = {});
  void TapAt(Integer x, Integer y);
  // At the middle of a control (it need not be the one that gets the input).
  void Click(const TControl& control);
  void Tap(const TControl& control);
  // Wheel notches at a point of the client area: positive away from the user, each ±120.
  bool Wheel(Integer x, Integer y, Integer notches, TShiftState shift = {});
  // Key down, its character (when it has one), key up.
  void Key(Word key, TShiftState shift = {});
  // Each character as its key (with Shift for upper-case letters) and the character.
  void Type(const String& text);

 private:
  void press(Integer x, Integer y, TShiftState extra);
  void stroke(Word key, TShiftState shift, Char typed);
  TPoint middle(const TControl& control) const;

  TCustomForm& form_;
};

}  // namespace velmora::ui
