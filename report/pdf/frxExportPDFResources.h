#pragma once
// The PDF/A resources' bytes, compiled in from report/pdf's resource files:
// the XMP template and the sRGB ICC profile of the output intent.

#include <span>

#include "platform/rtl/Types.h"

namespace velmora::report {

std::span<const rtl::Byte> PDFMetafileResource();
std::span<const rtl::Byte> PDFProfileResource();

}  // namespace velmora::report
