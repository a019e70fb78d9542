// The metafile readers and player: a placeable WMF or an EMF (each target seeds its own
// format), every record the player knows drawn into a metafile and then replayed on a
// small bitmap.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"

using namespace velmora::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  velmora::rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<velmora::rtl::Integer>(size));
  stream.SetPosition(0);
  try {
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.SetSize(32, 32);
    bitmap.Canvas().StretchDraw(TRect{0, 0, 32, 32}, metafile);
  } catch (const EInvalidGraphic&) {
    // The expected outcome for bad data.
  }
  return 0;
}
