/*
 * Turns UTF-16 text into glyphs with advances and offsets, using ICU to split it and HarfBuzz to
 * shape it. Text is cut in logical order into runs of one direction level and one script, the runs
 * are put in display order, and each is shaped with the whole text as context; positions in runs
 * and glyphs count UTF-16 units of that whole text. A TShapingCache keeps two HarfBuzz fonts over
 * one face: one at a fixed scale for layout, the other in the face's own units for advances and
 * outlines. NeedsShaping tells beforehand whether a text holds characters that call for this work.
 */
#include "platform/graphics/Shaping.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>

#include "platform/graphics/TextUnits.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// Layout measures are thousandths of an em whatever the face's own units: an advance of 1024 in a
// face of 2048 units per em comes out as 500.
constexpr int kUnitsPerEm = 1000;

}  // namespace

TShapingCache::TShapingCache(std::shared_ptr<TFontFace> face) : face_(std::move(face)) {
  // Read through face_, since the parameter has been moved from.
  const auto& bytes = face_->FileBytes();
  // The blob refers to the file's bytes without copying them, so they must outlive both fonts.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(face_->FaceIndex()));
  font_ = hb_font_create(hbFace);
  hb_font_set_scale(font_, kUnitsPerEm, kUnitsPerEm);
  hb_font_make_immutable(font_);
  // A new font's scale is the face's units per em.
  unitsFont_ = hb_font_create(hbFace);
  hb_font_make_immutable(unitsFont_);
  // Each font holds its own reference to the face, and the face to the blob, so these calls give
  // up only the constructor's references.
  hb_face_destroy(hbFace);
  hb_blob_destroy(blob);
}

TShapingCache::~TShapingCache() {
  // The destructor's body runs before the members go, so the fonts are released while face_ is
  // still held.
  hb_font_destroy(font_);
  hb_font_destroy(unitsFont_);
}

// Keyed by the face's address. Each cache holds its face and entries are not removed, so an
// address in the map cannot come back as a different face. The lock also covers construction, so
// two threads asking for a new face get the same cache.
std::shared_ptr<TShapingCache> ShapingCacheFor(const std::shared_ptr<TFontFace>& face) {
  static std::mutex lock;
  static std::map<const TFontFace*, std::shared_ptr<TShapingCache>> caches;
  std::lock_guard<std::mutex> guard(lock);
  auto& cache = caches[face.get()];
  if (!cache) cache = std::make_shared<TShapingCache>(face);
  return cache;
}

// Glyph numbers run from 0 to the count less one. GlyphAdvanceUnits and GlyphOutline ask here
// first and answer 0 or an empty outline for a number outside that.
bool HasGlyph(const TShapingCache& cache, Cardinal glyph) {
  return glyph < hb_face_get_glyph_count(hb_font_get_face(cache.UnitsFont()));
}

int GlyphAdvanceUnits(const TShapingCache& cache, Cardinal glyph) {
  return HasGlyph(cache, glyph) ? hb_font_get_glyph_h_advance(cache.UnitsFont(), glyph) : 0;
}

namespace {

using Outline = std::vector<TOutlineStep>;

void outlineMoveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  // A step's end point sits in the third place for moves, lines and curves alike; the first two
  // are control points and stay 0 here.
  static_cast<Outline*>(data)->push_back(TOutlineStep{TOutlineStep::MoveTo, {0, 0, x}, {0, 0, y}});
}

void outlineLineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<Outline*>(data)->push_back(TOutlineStep{TOutlineStep::LineTo, {0, 0, x}, {0, 0, y}});
}

// A quadratic curve as the cubic that draws it.
void outlineQuadraticTo(hb_draw_funcs_t*, void* data, hb_draw_state_t* st, float cx, float cy, float x, float y, void*) {
  // Each control point of the cubic lies two thirds of the way from an end towards the quadratic's
  // one. From 0 with control 30 to 90, they fall at 20 and 50.
  const double x0 = st->current_x, y0 = st->current_y;
  static_cast<Outline*>(data)->push_back(TOutlineStep{TOutlineStep::CurveTo,
                                                      {x0 + 2 * (cx - x0) / 3, x + 2 * (cx - x) / 3, x},
                                                      {y0 + 2 * (cy - y0) / 3, y + 2 * (cy - y) / 3, y}});
}

void outlineCubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
                    float y, void*) {
  static_cast<Outline*>(data)->push_back(TOutlineStep{TOutlineStep::CurveTo, {c1x, c2x, x}, {c1y, c2y, y}});
}

void outlineClose(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  static_cast<Outline*>(data)->push_back(TOutlineStep{TOutlineStep::Close, {}, {}});
}

hb_draw_funcs_t* outlineFuncs() {
  // Built once and then immutable, so all calls can share it. The outline being filled travels as
  // the draw data, not in here.
  static hb_draw_funcs_t* const funcs = [] {
    hb_draw_funcs_t* made = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(made, outlineMoveTo, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(made, outlineLineTo, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(made, outlineQuadraticTo, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(made, outlineCubicTo, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(made, outlineClose, nullptr, nullptr);
    hb_draw_funcs_make_immutable(made);
    return made;
  }();
  return funcs;
}

}  // namespace

std::vector<TOutlineStep> GlyphOutline(const TShapingCache& cache, Cardinal glyph) {
  Outline outline;
  // An empty result also comes from a glyph that exists but has no contours, such as a space.
  if (HasGlyph(cache, glyph)) hb_font_get_glyph_shape(cache.UnitsFont(), glyph, outlineFuncs(), &outline);
  return outline;
}

bool NeedsShaping(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto codePoint = detail::CodePointAt(text, i);
    // Steps by the code point's length, so a surrogate pair is judged as one character.
    i += codePoint.length;
    // Nothing below the combining marks shapes or changes direction.
    if (codePoint.value < 0x0300) continue;
    const auto c = static_cast<UChar32>(codePoint.value);
    switch (u_charDirection(c)) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        return true;
      default: break;
    }
    // Combining marks and joiners have to be placed or merged with their neighbours, in
    // left-to-right text too.
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
      case U_GCB_EXTEND:
      case U_GCB_SPACING_MARK:
      case U_GCB_ZWJ:
        return true;
      default: break;
    }
    // Catches cursive scripts that run left to right, such as Mongolian, which the direction test
    // lets through.
    switch (u_getIntPropertyValue(c, UCHAR_JOINING_TYPE)) {
      case U_JT_DUAL_JOINING:
      case U_JT_RIGHT_JOINING:
      case U_JT_LEFT_JOINING:
      case U_JT_JOIN_CAUSING:
        return true;
      default: break;
    }
  }
  return false;
}

std::vector<TShapedRun> ItemizeRuns(std::u16string_view text, bool rightToLeft) {
  std::vector<TShapedRun> runs;
  if (text.empty()) return runs;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status);
  // The level 0 or 1 fixes the base direction, rather than letting ICU derive it from the first
  // strong character.
  ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), rightToLeft ? 1 : 0, nullptr, &status);
  if (U_FAILURE(status)) {
    ubidi_close(bidi);
    throw EConvertError(u"Text cannot be split into directional runs");
  }
  int32_t position = 0;
  while (position < static_cast<int32_t>(text.size())) {
    int32_t limit = 0;
    UBiDiLevel level = 0;
    ubidi_getLogicalRun(bidi, position, &limit, &level);
    // Within a level, a new script starts a run; common and inherited characters
    // (spaces, digits, punctuation, marks) stay with the script before them.
    UScriptCode current = USCRIPT_COMMON;
    int32_t start = position;
    for (int32_t i = position; i < limit;) {
      const char32_t codePoint = detail::CodePointAt(text, static_cast<std::size_t>(i)).value;
      UErrorCode scriptStatus = U_ZERO_ERROR;
      const UScriptCode script = uscript_getScript(static_cast<UChar32>(codePoint), &scriptStatus);
      const bool neutral = script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
      // While current is still common, no script has been met, so leading spaces or punctuation
      // join the first script that follows. Two Latin letters, a comma, a space and three Cyrillic
      // letters give a run at 0 of length 4 and one at 4 of length 3.
      if (!neutral && current != USCRIPT_COMMON && script != current) {
        // ICU's short name is the four-letter script code HarfBuzz reads; -1 says the string ends
        // at its null.
        runs.push_back(TShapedRun{start, i - start, level, hb_script_from_string(uscript_getShortName(current), -1), {}});
        start = i;
      }
      if (!neutral) current = script;
      i += codePoint > 0xFFFF ? 2 : 1;
    }
    // A run with nothing but neutral characters counts as Latin, and so also gets the Latin
    // feature settings in shapeRunWith.
    const char* name = uscript_getShortName(current == USCRIPT_COMMON ? USCRIPT_LATIN : current);
    runs.push_back(TShapedRun{start, limit - start, level, hb_script_from_string(name, -1), {}});
    position = limit;
  }
  ubidi_close(bidi);
  return runs;
}

std::vector<TShapedRun> ReorderRuns(std::vector<TShapedRun> runs) {
  std::vector<UBiDiLevel> levels;
  for (const auto& run : runs) levels.push_back(static_cast<UBiDiLevel>(run.Level));
  std::vector<int32_t> visual(runs.size());
  // visual[i] becomes the logical index of the run shown at place i: levels 0, 1, 1, 0 give 0, 2,
  // 1, 3. Each index occurs once, so every run is moved from just once below.
  if (!runs.empty()) ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), visual.data());
  std::vector<TShapedRun> ordered;
  ordered.reserve(runs.size());
  for (int32_t index : visual) ordered.push_back(std::move(runs[static_cast<std::size_t>(index)]));
  return ordered;
}

namespace {

void shapeRunWith(hb_font_t* font, std::u16string_view text, TShapedRun& run) {
  // A tab is shaped as a space: it is a blank of a space's width, and fonts have no glyph
  // for it.
  std::u16string blanked;
  // A view, so blanked is declared outside the branch to live until the buffer is filled.
  std::u16string_view shaped = text;
  if (text.substr(static_cast<std::size_t>(run.Start), static_cast<std::size_t>(run.Length)).find(u'\t') !=
      std::u16string_view::npos) {
    // The whole text is copied, not just the run, so that Start and the clusters keep their
    // meaning; tab and space are one unit each.
    blanked.assign(text);
    std::replace(blanked.begin(), blanked.end(), u'\t', u' ');
    shaped = blanked;
  }
  hb_buffer_t* buffer = hb_buffer_create();
  // HarfBuzz gets the whole text and the run's range, so letters at the run's edges can join
  // according to what lies beyond them. Clusters come back as indexes into the whole text.
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(shaped.data()), static_cast<int>(shaped.size()),
                      static_cast<unsigned>(run.Start), run.Length);
  hb_buffer_set_direction(buffer, run.Level % 2 != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.Script));
  // Fills in only what is still unset; direction and script were given above.
  hb_buffer_guess_segment_properties(buffer);
  std::vector<hb_feature_t> features;
  // Latin runs are shaped without standard ligatures and kerning: f and i are not merged by liga,
  // nor A and V drawn together by kern.
  if (run.Script == HB_SCRIPT_LATIN) {
    features.push_back(hb_feature_t{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    features.push_back(hb_feature_t{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  // A cluster runs to the next larger cluster start, or to the end of the run.
  std::vector<unsigned> starts;
  for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster);
  // Right-to-left runs deliver clusters in falling order, and one cluster may have several glyphs,
  // hence the sorting and removal of duplicates.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  hb_face_t* face = hb_font_get_face(font);
  run.Glyphs.clear();
  for (unsigned i = 0; i < count; ++i) {
    TShapedGlyph glyph;
    glyph.Glyph = infos[i].codepoint;
    glyph.Cluster = static_cast<Integer>(infos[i].cluster);
    // With starts 0, 2, 3 in a run ending at 5, a glyph of cluster 0 gets length 2, and one of
    // cluster 3 also 2. Glyphs sharing a cluster get the same length.
    const auto next = std::upper_bound(starts.begin(), starts.end(), infos[i].cluster);
    glyph.ClusterLength = static_cast<Integer>((next != starts.end() ? *next : static_cast<unsigned>(run.Start + run.Length)) -
                                               infos[i].cluster);
    glyph.Advance = positions[i].x_advance;
    glyph.OffsetX = positions[i].x_offset;
    glyph.OffsetY = positions[i].y_offset;
    const int8_t category = u_charType(static_cast<UChar32>(detail::CodePointAt(text, infos[i].cluster).value));
    const bool combining = category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK;
    // The font's own glyph class decides first. The second test serves fonts that do not class
    // their marks, and looks at the first character of the cluster only.
    glyph.Diacritic = hb_ot_layout_get_glyph_class(face, glyph.Glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK ||
                      (combining && glyph.Advance == 0);
    run.Glyphs.push_back(glyph);
  }
  hb_buffer_destroy(buffer);
}

}  // namespace

void ShapeRun(const TShapingCache& cache, std::u16string_view text, TShapedRun& run) {
  shapeRunWith(cache.Font(), text, run);
}

std::vector<TShapedRun> ShapeText(const TShapingCache& cache, std::u16string_view text, bool rightToLeft) {
  // The result is in display order from left to right, while each run's Start still points into
  // the logical text.
  auto runs = ReorderRuns(ItemizeRuns(text, rightToLeft));
  for (auto& run : runs) ShapeRun(cache, text, run);
  return runs;
}

std::vector<int> ShapedAdvanceUnits(const TShapingCache& cache, std::u16string_view text) {
  std::vector<int> units(text.size(), 0);
  // Display order is not needed here, because the sums are filed by text position.
  for (auto& run : ItemizeRuns(text, false)) {
    shapeRunWith(cache.UnitsFont(), text, run);
    // A cluster's whole advance lands on its first UTF-16 unit and its other units stay 0: a
    // letter 600 wide with a zero-width mark in its cluster gives 600, 0.
    for (const TShapedGlyph& glyph : run.Glyphs) units[static_cast<std::size_t>(glyph.Cluster)] += glyph.Advance;
  }
  return units;
}

}  // namespace velmora::graphics
