#pragma once
// Raster operations of a brush and the destination alone (no source picture), as the
// drawing surfaces can carry them out: the brush put with a blend, the destination
// inverted before or after.

#include <optional>

#include "platform/rtl/Types.h"

namespace velmora::graphics {

struct TPatternOperation {
  enum Blend { Keep, Copy, Multiply, Lighten, Difference };
  // What is put: the brush itself (its hatch or bitmap included, copied only), its
  // colour, its colour inverted, black or white.
  enum Ink { WholeBrush, BrushColor, InvertedBrushColor, Black, White };
  Blend blend = Keep;
  Ink ink = BrushColor;
  bool invertBefore = false, invertAfter = false;
};

// Each of the sixteen operations of brush and destination, from the operation's index
// byte; nullopt for one that reads a source. Multiply, lighten and difference are the
// bitwise and, or and exclusive-or for black, white and the pure colours.
std::optional<TPatternOperation> PatternOperationOf(rtl::Cardinal rasterOperation);

}  // namespace velmora::graphics
