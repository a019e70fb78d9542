// A picture reader, its result then drawn stretched on a small bitmap so that what it read
// is used too. VELMORA_FUZZ_GRAPHIC names the graphic class: TIcon for the icon reader
// (directory entries, BMP images with their AND mask and PNG images), TMetafile for the
// metafile readers and player (a placeable WMF or an EMF, every record the player knows
// drawn into a metafile and then replayed). Each target seeds its own format.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"

using namespace velmora::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  velmora::rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<velmora::rtl::Integer>(size));
  stream.SetPosition(0);
  try {
    VELMORA_FUZZ_GRAPHIC graphic;
    graphic.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.SetSize(32, 32);
    bitmap.Canvas().StretchDraw(TRect{0, 0, 32, 32}, graphic);
  } catch (const EInvalidGraphic&) {
    // The expected outcome for bad data.
  }
  return 0;
}
