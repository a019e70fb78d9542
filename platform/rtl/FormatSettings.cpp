/*
 * Holds the one shared settings object, built on first call.
 */
#include "platform/rtl/FormatSettings.h"

namespace velmora::rtl {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace velmora::rtl
