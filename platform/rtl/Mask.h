#pragma once
// Edit masks: laying a value out by a mask of the form "mask;save-literals;blank".

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// The value placed into the mask's input positions, literals in between and the blank
// character where the value runs out. With save-literals "0" the value holds only the
// input characters; otherwise it holds the literals too, and a value character equal to the
// literal at its place is taken as that literal. ">" and "<" switch to upper and lower case,
// "<>" back to as typed, "\" makes the next mask character a literal.
String FormatMaskText(const String& editMask, const String& value);

}  // namespace velmora::rtl
