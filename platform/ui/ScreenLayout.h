#pragma once
// How the desktop wants windows laid out: its reading direction and the pixel density of
// its fonts. A backend reports both from the desktop; headless (and until a backend does)
// the layout runs left to right at 96 pixels per inch. Forms whose controls are placed in
// fixed pixels mirror and scale themselves from these.

#include "platform/rtl/Types.h"

namespace velmora::ui {

class TWinControl;

enum TBiDiMode { bdLeftToRight, bdRightToLeft };

TBiDiMode ApplicationBiDiMode();
void SetApplicationBiDiMode(TBiDiMode mode);
// True when controls are laid out right to left.
bool UseRightToLeftAlignment();

rtl::Integer ScreenPixelsPerInch();
// Values below 1 are refused with EInvalidOperation "Invalid pixels per inch %d".
void SetScreenPixelsPerInch(rtl::Integer value);

// Mirrors the children of control inside its client width: a child's left edge moves to
// where its right edge stood, measured from the other side, and left and right alignment
// and anchors change places. With allLevels the children's own children follow.
void FlipChildren(TWinControl& control, bool allLevels);

// Multiplies control's size and the bounds of everything inside it by multiplier /
// divisor, rounded (MulDiv); fonts keep their point size, which the desktop scales itself.
void ScaleControl(TWinControl& control, rtl::Integer multiplier, rtl::Integer divisor);

}  // namespace velmora::ui
