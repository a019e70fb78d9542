#pragma once

#include <cairo.h>

#include <vector>

namespace velmora::graphics {

// Shows glyphs of font, the context's selected one, where they are placed, also between
// whole pixels, on a surface that would draw each glyph's image at the nearest pixel (an
// image, a window), in the context's source, clip and operator. Each glyph's coverage is
// made once for each quarter pixel it can stand at and kept, so a run costs about what
// cairo's own glyph drawing does rather than filling every outline anew. Returns false,
// drawing nothing, where the context's transformation scales or turns: the caller then
// fills the outlines. The caller holds the font face's lock.
bool ShowGlyphsBetweenPixels(cairo_t* cr, cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs);

}  // namespace velmora::graphics
