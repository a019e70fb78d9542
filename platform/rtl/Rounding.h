#pragma once
// Rounding to a 32-bit Integer, beside Round of Numbers.h.

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Round for a coordinate or a size: halves to the even neighbour, as Round, to a 32-bit
// Integer; raises EInvalidOp for NaN, infinities and values whose nearest integer does not
// fit.
Integer RoundInt(long double value);

}  // namespace velmora::rtl
