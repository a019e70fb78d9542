#pragma once
// The dataset's field-encryption settings. A dataset owns one when its CreateEncryption makes
// it; until then its record set encrypts nothing.

#include "platform/rtl/Persistent.h"

namespace velmora::dac {

class TDAEncryption : public rtl::TPersistent {
  VELMORA_CLASS(TDAEncryption, rtl::TPersistent)
};

}  // namespace velmora::dac
