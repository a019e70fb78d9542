#pragma once
// Small helpers the report object classes share in their sources: rounding to device
// pixels, difference-text attributes, the alias types of published properties and a cast
// through the class registry.

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"

namespace velmora::report::detail {

// Halves to even, as every drawing computation rounds.
inline rtl::Integer rnd(rtl::Extended value) { return static_cast<rtl::Integer>(rtl::Round(value)); }

// " name=\"value\"": one attribute of a difference text; the value is already escaped.
inline rtl::String attribute(const rtl::String& name, const rtl::String& value) {
  return u" " + name + u"=\"" + value + u"\"";
}

inline rtl::String floatText(rtl::Extended value) { return rtl::FloatToPropText(value, rtl::ftExtended); }

inline const rtl::TTypeInfo* colorType() { return rtl::AliasType(u"TColor", rtl::TypeInfoOf<rtl::Integer>()); }
using rtl::asClass;

inline const rtl::TTypeInfo* cursorType() { return rtl::AliasType(u"TCursor", rtl::TypeInfoOf<rtl::Integer>()); }

}  // namespace velmora::report::detail
