#pragma once
// Text from a pattern and its arguments: %[index:][-][width][.precision]type with the types
// d u e f g n m p s x X, "*" for a number taken from the arguments, and "%%".

#include <initializer_list>
#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::rtl {

// Only the pattern is read for directives; argument texts are copied as they are. A directive
// whose argument is missing or of another kind raises EConvertError.
String Format(const String& format, std::initializer_list<Variant> args);
String Format(const String& format, std::initializer_list<Variant> args, const TFormatSettings& settings);
// For argument lists built at run time.
String Format(const String& format, const std::vector<Variant>& args);
String Format(const String& format, const std::vector<Variant>& args, const TFormatSettings& settings);

}  // namespace velmora::rtl
