/*
 * Turns simple gestures into the series of events a form receives for them. Clicks and taps go
 * through press, while keys and typed text go through stroke; Drag and Wheel dispatch on their
 * own. Gestures on a control are first reduced to a point in form coordinates, so the form decides
 * what receives them. The driver keeps only a reference to the form, which must outlive it.
 */
#include "platform/ui/InputDriver.h"

namespace velmora::ui {

using namespace velmora::rtl;

Word KeyForChar(Char typed) {
  if (typed >= u'a' && typed <= u'z') return static_cast<Word>(typed - u'a' + u'A');
  if ((typed >= u'A' && typed <= u'Z') || (typed >= u'0' && typed <= u'9')) return static_cast<Word>(typed);
  switch (typed) {
    case u'\b':
      return VK_BACK;
    case u'\t':
      return VK_TAB;
    case u'\r':
      return VK_RETURN;
    case u'\x1b':
      return VK_ESCAPE;
    case u' ':
      return VK_SPACE;
    // Punctuation such as u'.' ends here; Type still sends it, with key code 0 and the character
    // in the key press.
    default:
      return 0;
  }
}

namespace {
// The character a key types, for the keys Key sends on their own; with Ctrl or Alt held a
// letter or digit types none, as on a keyboard.
Char charForKey(Word key, TShiftState shift) {
  const bool command = shift.Contains(ssCtrl) || shift.Contains(ssAlt);
  if (command && ((key >= u'A' && key <= u'Z') || (key >= u'0' && key <= u'9'))) return 0;
  if (key >= u'A' && key <= u'Z') return shift.Contains(ssShift) ? key : static_cast<Char>(key - u'A' + u'a');
  // Shift makes no difference to a digit: Shift with u'1' still types u'1'.
  if (key >= u'0' && key <= u'9') return key;
  switch (key) {
    case VK_BACK:
      return u'\b';
    case VK_TAB:
      return u'\t';
    case VK_RETURN:
      return u'\r';
    case VK_ESCAPE:
      return u'\x1b';
    case VK_SPACE:
      return u' ';
    default:
      return 0;
  }
}
}  // namespace

void TInputDriver::press(Integer x, Integer y, TShiftState extra) {
  form_.DispatchMouseMove(extra, x, y);
  // ssLeft is in the state while the button goes down but not in the release that follows, when it
  // is no longer held.
  form_.DispatchMouseDown(mbLeft, extra + TShiftState{ssLeft}, x, y);
  form_.DispatchMouseUp(mbLeft, extra, x, y);
}

bool TInputDriver::Wheel(Integer x, Integer y, Integer notches, TShiftState shift) {
  bool handled = false;
  const Integer step = notches < 0 ? -1 : 1;
  // One event per notch: -3 sends three of -120, and 0 sends none and returns false. The dispatch
  // stands before the ||, so later notches are sent even after one was handled.
  for (Integer i = 0; i != notches; i += step) handled = form_.DispatchMouseWheel(shift, step * 120, x, y) || handled;
  return handled;
}

void TInputDriver::ClickAt(Integer x, Integer y) { press(x, y, {}); }

void TInputDriver::ClickAt(Integer x, Integer y, TShiftState shift) { press(x, y, shift); }

void TInputDriver::Drag(Integer fromX, Integer fromY, Integer toX, Integer toY, TShiftState shift) {
  form_.DispatchMouseMove(shift, fromX, fromY);
  form_.DispatchMouseDown(mbLeft, shift + TShiftState{ssLeft}, fromX, fromY);
  constexpr Integer kSteps = 4;
  for (Integer i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing spreads the rounding: from 10 to 20 the moves go to 12, 15, 17
    // and 20. The last step lands exactly on the target, where the button is then released.
    form_.DispatchMouseMove(shift + TShiftState{ssLeft}, fromX + (toX - fromX) * i / kSteps,
                            fromY + (toY - fromY) * i / kSteps);
  }
  form_.DispatchMouseUp(mbLeft, shift, toX, toY);
}

void TInputDriver::TapAt(Integer x, Integer y) { press(x, y, {ssTouch}); }

TPoint TInputDriver::middle(const TControl& control) const {
  return control.ClientToForm({control.Width() / 2, control.Height() / 2});
}

void TInputDriver::Click(const TControl& control) {
  const TPoint point = middle(control);
  ClickAt(point.X, point.Y);
}

void TInputDriver::Tap(const TControl& control) {
  const TPoint point = middle(control);
  TapAt(point.X, point.Y);
}

void TInputDriver::stroke(Word key, TShiftState shift, Char typed) {
  form_.DispatchKeyDown(key, shift);
  // A key without a character, such as an arrow, sends only its down and up events.
  if (typed != 0) form_.DispatchKeyPress(typed);
  form_.DispatchKeyUp(key, shift);
}

void TInputDriver::Key(Word key, TShiftState shift) { stroke(key, shift, charForKey(key, shift)); }

void TInputDriver::Type(const String& text) {
  for (const Char typed : text) {
    const TShiftState shift = typed >= u'A' && typed <= u'Z' ? TShiftState{ssShift} : TShiftState{};
    stroke(KeyForChar(typed), shift, typed);
  }
}

}  // namespace velmora::ui
