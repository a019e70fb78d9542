// The icon reader: directory entries, BMP images with their AND mask and PNG images.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"

using namespace velmora::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  velmora::rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<velmora::rtl::Integer>(size));
  stream.SetPosition(0);
  try {
    TIcon().LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    // The expected outcome for bad data.
  }
  return 0;
}
