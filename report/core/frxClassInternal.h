#pragma once
// Small helpers the report object classes share in their sources: rounding to device
// pixels, difference-text attributes, the alias types of published properties and a cast
// through the class registry.

#include <string_view>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"

namespace velmora::report::detail {

// Halves to even, as every drawing computation rounds. Inline: drawing rounds every
// coordinate of every object, and the calls into the runtime and the maths library cost
// more than the rounding. The x87 store rounds in the current mode, halves to even by
// default, as Round does; the values Round refuses are left to it.
inline rtl::Integer rnd(rtl::Extended value) {
#if defined(__x86_64__) || defined(__i386__)
  constexpr rtl::Extended kTwo63 = 9223372036854775808.0L;
  if (value >= -kTwo63 && value < kTwo63 - 0.5L) {
    rtl::Int64 rounded;
    asm("fistpll %0" : "=m"(rounded) : "t"(value) : "st");
    return static_cast<rtl::Integer>(rounded);
  }
#endif
  return static_cast<rtl::Integer>(rtl::Round(value));
}

// Appends " name=\"value\"", one attribute of a difference text; the value is already
// escaped. Appending in place spares the temporaries of a text built piece by piece.
inline void attribute(rtl::String& text, std::u16string_view name, std::u16string_view value) {
  text += u' ';
  text += name;
  text += u"=\"";
  text += value;
  text += u'"';
}

// Whether two texts differ, sizes first: the library compares wide texts character by
// character before their sizes, and a difference text compares dozens of mostly empty ones.
inline bool textsDiffer(std::u16string_view mine, std::u16string_view theirs) { return mine != theirs; }

inline rtl::String floatText(rtl::Extended value) { return rtl::FloatToPropText(value, rtl::ftExtended); }

inline const rtl::TTypeInfo* colorType() { return rtl::AliasType(u"TColor", rtl::TypeInfoOf<rtl::Integer>()); }
using rtl::asClass;

inline const rtl::TTypeInfo* cursorType() { return rtl::AliasType(u"TCursor", rtl::TypeInfoOf<rtl::Integer>()); }

}  // namespace velmora::report::detail
