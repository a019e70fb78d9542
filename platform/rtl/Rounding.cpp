#include "platform/rtl/Rounding.h"

#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {

Integer RoundInt(long double value) {
  // Beyond these the nearest even integer no longer fits: 2^31 - 0.5 rounds up to 2^31,
  // -2^31 - 0.5 to -2^31 (the even one), anything below it further down.
  if (!(value >= -2147483648.5L && value < 2147483647.5L)) {
    throw EInvalidOp(u"Invalid floating point operation");
  }
  // The conversion rounds in the current mode, halves to even by default, as Round does.
  return static_cast<Integer>(std::llrint(value));
}

}  // namespace velmora::rtl
