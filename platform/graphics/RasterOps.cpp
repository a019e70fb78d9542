#include "platform/graphics/RasterOps.h"

namespace velmora::graphics {

std::optional<TPatternOperation> PatternOperationOf(rtl::Cardinal rasterOperation) {
  // The index byte is the operation's truth table over brush (0xF0), source (0xCC) and
  // destination (0xAA); one without a source gives the same bits whatever the source.
  const unsigned table = (rasterOperation >> 16) & 0xFF;
  if (((table >> 2) & 0x33) != (table & 0x33)) return std::nullopt;
  using B = TPatternOperation;
  switch (table) {
    case 0x00: return B{B::Copy, B::Black};
    case 0xFF: return B{B::Copy, B::White};
    case 0xF0: return B{B::Copy, B::WholeBrush};
    case 0x0F: return B{B::Copy, B::InvertedBrushColor};
    case 0xAA: return B{};                                            // the destination as it is
    case 0x55: return B{B::Keep, B::BrushColor, true};                // the inverted destination
    case 0x5A: return B{B::Difference};                               // brush xor destination
    case 0xA5: return B{B::Difference, B::InvertedBrushColor};        // not (brush xor destination)
    case 0xA0: return B{B::Multiply};                                 // brush and destination
    case 0x0A: return B{B::Multiply, B::InvertedBrushColor};          // not brush and destination
    case 0x50: return B{B::Multiply, B::BrushColor, true};            // brush and not destination
    case 0x5F: return B{B::Multiply, B::BrushColor, false, true};     // not (brush and destination)
    case 0xFA: return B{B::Lighten};                                  // brush or destination
    case 0xAF: return B{B::Lighten, B::InvertedBrushColor};           // not brush or destination
    case 0xF5: return B{B::Lighten, B::BrushColor, true};             // brush or not destination
    default: return B{B::Lighten, B::BrushColor, false, true};        // 0x05: not (brush or destination)
  }
}

}  // namespace velmora::graphics
