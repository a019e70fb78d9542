/*
 * Checks that the version 0 part is present and reads two fields that came with version 2.
 */
#include "report/pdf/frxOS2WindowsMetricsClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kVersionZeroSize = 78;
constexpr std::size_t kVersionTwoSize = 96;
}  // namespace

void OS2WindowsMetricsClass::Load() { TTF_Helpers::Slice(Bytes(), 0, kVersionZeroSize); }

// The length is tested too: a table claiming version 2 with 78 bytes gives 0.
std::uint16_t OS2WindowsMetricsClass::DefaultChar() const {
  return U16(0) >= 2 && length() >= kVersionTwoSize ? U16(88) : 0;
}

std::uint16_t OS2WindowsMetricsClass::BreakChar() const {
  return U16(0) >= 2 && length() >= kVersionTwoSize ? U16(90) : 32;
}

}  // namespace velmora::report
