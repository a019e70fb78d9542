#pragma once
// Shaping for the PDF writer: the text is split into runs of one bidirectional level and
// one script, the runs are put in visual order, and each is shaped to glyph ids with
// clusters, offsets and advances at 1000 units per em. Latin runs are shaped without
// ligatures and kerning, so each character keeps its own glyph; digits are never
// substituted.

#include <memory>
#include <vector>

#include "platform/graphics/FontFaces.h"

struct hb_font_t;

namespace velmora::graphics {

// The per-font shaping state; made once per face and shared, safe to use from several
// threads.
class TShapingCache {
 public:
  explicit TShapingCache(std::shared_ptr<TFontFace> face);
  ~TShapingCache();
  TShapingCache(const TShapingCache&) = delete;
  TShapingCache& operator=(const TShapingCache&) = delete;

  const TFontFace& Face() const { return *face_; }
  hb_font_t* Font() const { return font_; }
  // The same font in the face's own units.
  hb_font_t* UnitsFont() const { return unitsFont_; }

 private:
  std::shared_ptr<TFontFace> face_;
  hb_font_t* font_ = nullptr;
  hb_font_t* unitsFont_ = nullptr;
};

std::shared_ptr<TShapingCache> ShapingCacheFor(const std::shared_ptr<TFontFace>& face);

struct TShapedGlyph {
  Cardinal Glyph = 0;
  // The characters (UTF-16 units of the whole text) the glyph stands for.
  Integer Cluster = 0;
  Integer ClusterLength = 0;
  // 1000 units per em.
  Integer Advance = 0;
  Integer OffsetX = 0;
  Integer OffsetY = 0;
  // A mark in the font's GDEF table, or a combining mark without an advance.
  bool Diacritic = false;
};

struct TShapedRun {
  Integer Start = 0;   // first UTF-16 unit
  Integer Length = 0;  // units
  Integer Level = 0;   // bidirectional embedding level; odd runs right to left
  Cardinal Script = 0;  // ISO 15924 tag as HarfBuzz gives it
  std::vector<TShapedGlyph> Glyphs;  // in visual order
};

// Whether the face has a glyph of that number, and a glyph's advance by its number in font
// units (0 for a number past the face's glyphs).
bool HasGlyph(const TShapingCache& cache, Cardinal glyph);
int GlyphAdvanceUnits(const TShapingCache& cache, Cardinal glyph);

// One step of a glyph's outline in font units, y upwards: the end point last, a curve's
// two control points before it.
struct TOutlineStep {
  enum Kind { MoveTo, LineTo, CurveTo, Close };
  Kind Step = MoveTo;
  double X[3] = {}, Y[3] = {};
};
// The outline of a glyph by its number (curves all cubic); empty for a glyph without ink
// or a number past the face's glyphs.
std::vector<TOutlineStep> GlyphOutline(const TShapingCache& cache, Cardinal glyph);

// Whether a text needs the bidirectional algorithm and the shaper: it holds a combining or
// spacing mark, a joiner, a letter of a joining script, a right-to-left letter or a
// direction override, in any plane. Other text draws one glyph per character.
bool NeedsShaping(std::u16string_view text);

// Runs in logical order; rightToLeft starts the paragraph at level 1.
std::vector<TShapedRun> ItemizeRuns(std::u16string_view text, bool rightToLeft);
// The same runs in visual order.
std::vector<TShapedRun> ReorderRuns(std::vector<TShapedRun> runs);
// Fills the run's glyphs.
void ShapeRun(const TShapingCache& cache, std::u16string_view text, TShapedRun& run);
// All three steps; an empty text gives no runs.
std::vector<TShapedRun> ShapeText(const TShapingCache& cache, std::u16string_view text, bool rightToLeft);
// The width each UTF-16 unit of the text takes once shaped, in font units and logical
// order: a cluster's advance on its first unit, 0 on the others. Joined letters take the
// widths of their joined forms, which are not those of the letters alone.
std::vector<int> ShapedAdvanceUnits(const TShapingCache& cache, std::u16string_view text);

}  // namespace velmora::graphics
