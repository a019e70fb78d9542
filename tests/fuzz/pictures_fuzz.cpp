// Picture decoders: typing by content and the BMP, PNG, JPEG and GIF readers. The first
// byte picks the entry point, so each reader also sees data another signature would
// have sent elsewhere.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"

using namespace velmora::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  velmora::rtl::TMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<velmora::rtl::Integer>(size - 1));
  stream.SetPosition(0);
  try {
    switch (data[0] % 5) {
      case 0: {
        TPicture picture;
        picture.LoadFromStream(stream);
        break;
      }
      case 1: TBitmap().LoadFromStream(stream); break;
      case 2: TPngImage().LoadFromStream(stream); break;
      case 3: TJPEGImage().LoadFromStream(stream); break;
      default: TGIFImage().LoadFromStream(stream); break;
    }
  } catch (const EInvalidGraphic&) {
    // The expected outcome for bad data.
  }
  return 0;
}
