// TrueType reader and subset packing: the buffer is recognised, each face chosen by name
// and by index is prepared, its lookups asked, and the first face packed to a few glyphs
// the input picks. The seeds are the report faces and the test fixtures.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "report/pdf/frxTrueTypeCollection.h"

using namespace velmora::report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (4 << 20)) return 0;
  std::vector<Byte> bytes(data, data + size);
  velmora::graphics::TFont font;
  font.SetName(u"Liberation Sans");
  try {
    TrueTypeCollection collection;
    collection.Initialize(bytes);
    const std::size_t faces = collection.FontCollection().size();
    for (std::size_t i = 0; i < faces && i < 4; ++i) {
      TrueTypeFont* face = collection.LoadFont(font, static_cast<int>(i));
      face->GetGlyphIndex(0x41);
      face->GetGlyphIndex(0x219);
      face->AdvanceWidth(size > 0 ? data[0] : 0);
      face->FamilyName();
    }
    if (TrueTypeFont* face = collection.LoadFont(font)) {
      std::vector<std::uint16_t> glyphs = {0, 1, 3};
      if (size > 7) glyphs.push_back(static_cast<std::uint16_t>(data[5] | data[7] << 8));
      collection.PackFont(*face, glyphs);
    }
  } catch (const velmora::rtl::Exception&) {
    // The expected outcome for a damaged font.
  }
  return 0;
}
