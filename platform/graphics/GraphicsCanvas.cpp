#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <numbers>
#include <optional>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Graphemes.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PlacedGlyphs.h"
#include "platform/graphics/RasterOps.h"
#include "platform/graphics/Shaping.h"
#include "platform/graphics/SharedBitmap.h"
#include "platform/graphics/TextUnits.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

void setColor(cairo_t* cr, TColor color, bool inverted = false) {
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  const auto channel = [&](int shift) {
    const unsigned value = (rgb >> shift) & 0xFF;
    return (inverted ? 255 - value : value) / 255.0;
  };
  cairo_set_source_rgb(cr, channel(0), channel(8), channel(16));
}

TColor colorOf(unsigned r, unsigned g, unsigned b) { return static_cast<TColor>(r | g << 8 | b << 16); }

// Sets up the pen; false when it draws nothing.
bool applyPen(cairo_t* cr, const TPenValues& pen) {
  if (pen.Style == psClear || pen.Mode == pmNop) return false;
  switch (pen.Mode) {
    case pmBlack: setColor(cr, clBlack); break;
    case pmWhite: setColor(cr, clWhite); break;
    case pmNot: setColor(cr, clWhite); cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;
    case pmNotCopy: setColor(cr, pen.Color, true); break;
    case pmXor: setColor(cr, pen.Color); cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;
    case pmNotXor: setColor(cr, pen.Color, true); cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;
    case pmMask: case pmMaskPenNot: case pmNotMask:
      setColor(cr, pen.Color); cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY); break;
    case pmMaskNotPen: setColor(cr, pen.Color, true); cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY); break;
    case pmMerge: case pmMergePenNot: case pmNotMerge:
      setColor(cr, pen.Color); cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN); break;
    case pmMergeNotPen: setColor(cr, pen.Color, true); cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN); break;
    default: setColor(cr, pen.Color); break;
  }
  const double width = std::max(1, pen.Width);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, pen.EndCap == pecRound ? CAIRO_LINE_CAP_ROUND
                         : pen.EndCap == pecSquare ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
  const TPenJoin join = pen.Join != pjByEndCap ? pen.Join : pen.EndCap == pecRound ? pjRound : pjMiter;
  cairo_set_line_join(cr, join == pjRound ? CAIRO_LINE_JOIN_ROUND
                          : join == pjBevel ? CAIRO_LINE_JOIN_BEVEL
                                            : CAIRO_LINE_JOIN_MITER);
  // Dash and gap lengths of a one-pixel pen, scaled by the width for wider ones.
  std::vector<double> dashes;
  // A user pattern keeps the pen's end caps (round caps on empty dashes make dots); the
  // styles' own patterns have flat ends.
  if (!pen.Dashes.empty() && pen.Style != psSolid && pen.Style != psInsideFrame) {
    for (Integer length : pen.Dashes) dashes.push_back(length);
  } else {
    switch (pen.Style) {
      case psDash: dashes = {18, 6}; break;
      case psDot: dashes = {3, 3}; break;
      case psDashDot: dashes = {9, 6, 3, 6}; break;
      case psDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
      default: break;
    }
    for (double& length : dashes) length *= width;
    if (!dashes.empty()) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  }
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  return true;
}

// An 8 x 8 hatch cell in the brush's colour, clear between the lines, top row first; the
// caller destroys it.
cairo_surface_t* hatchCell(TBrushStyle style, TColor color) {
  cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  const std::uint32_t ink = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  unsigned char* data = cairo_image_surface_get_data(cell);
  const int stride = cairo_image_surface_get_stride(cell);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (style) {
        case bsHorizontal: on = y == 0; break;
        case bsVertical: on = x == 0; break;
        case bsFDiagonal: on = x == y; break;
        case bsBDiagonal: on = x + y == 7; break;
        case bsCross: on = x == 0 || y == 0; break;
        case bsDiagCross: on = x == y || x + y == 7; break;
        default: break;
      }
      reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = on ? ink : 0;
    }
  }
  cairo_surface_mark_dirty(cell);
  return cell;
}

// Fills the current path with the brush, keeping the path. A hatch cell is eight report
// pixels, device pixels at 96 per inch scaled by the canvas's resolution: on paper a
// hatch is as dense as on screen.
void fillWithBrush(cairo_t* cr, const TBrushValues& brush, Integer bkMode, TColor bkColor, double cellScaleX,
                   double cellScaleY) {
  if (brush.Pattern) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.Pattern->Surface());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, pattern);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(pattern);
    return;
  }
  if (brush.Style == bsClear) return;
  if (brush.Style == bsSolid) {
    setColor(cr, brush.Color);
    cairo_fill_preserve(cr);
    return;
  }
  if (bkMode == OPAQUE) {
    setColor(cr, bkColor);
    cairo_fill_preserve(cr);
  }
  // The cell repeats as the fill's source: a vector surface writes it as a tiling pattern
  // under the shape, where a repeating mask was written once at the page's origin.
  cairo_surface_t* cell = hatchCell(brush.Style, brush.Color);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  if (cellScaleX != 1 || cellScaleY != 1) {
    cairo_matrix_t toCell;
    cairo_matrix_init_scale(&toCell, 1 / cellScaleX, 1 / cellScaleY);
    cairo_pattern_set_matrix(pattern, &toCell);
  }
  cairo_set_source(cr, pattern);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(cell);
}

// cairo faces over a shared FreeType face, one per simulated style; they live as long
// as the faces, which live as long as the process.
cairo_font_face_t* cairoFace(const TFontResolution& resolution) {
  using Key = std::tuple<const TFontFace*, bool, bool>;
  const Key key{resolution.Face.get(), resolution.SimulateBold, resolution.SimulateItalic};
  // Runs of one font follow each other; the last face found needs no lock.
  thread_local std::pair<Key, cairo_font_face_t*> last{};
  if (last.second != nullptr && last.first == key) return last.second;
  static std::mutex lock;
  static std::map<Key, cairo_font_face_t*> faces;
  std::lock_guard<std::mutex> guard(lock);
  auto& face = faces[key];
  if (face == nullptr) {
    face = cairo_ft_font_face_create_for_ft_face(resolution.Face->Face(), 0);
    unsigned synthesize = 0;
    if (resolution.SimulateBold) synthesize |= CAIRO_FT_SYNTHESIZE_BOLD;
    if (resolution.SimulateItalic) synthesize |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    cairo_ft_font_face_set_synthesize(face, synthesize);
  }
  last = {key, face};
  return face;
}

std::unique_ptr<TFont> fontOf(const TFontValues& values) {
  auto font = std::make_unique<TFont>();
  font->SetName(values.Name);
  font->SetPixelsPerInch(values.PixelsPerInch);
  font->SetHeight(values.Height);
  font->SetColor(values.Color);
  font->SetStyle(values.Style);
  font->SetPitch(values.Pitch);
  font->SetCharset(values.Charset);
  font->SetOrientation(values.Orientation);
  return font;
}

TFontValues valuesOf(const TFont& font) {
  return TFontValues{font.Name(),  font.Height(), font.PixelsPerInch(), font.Color(),
                     font.Style(), font.Pitch(),  font.Charset(),       font.Orientation()};
}

// Whether a scaled font made for values measures the font: every value but the colour,
// which picks neither face nor size.
bool measuresAlike(const TFontValues& values, const TFont& font) {
  return values.Height == font.Height() && values.PixelsPerInch == font.PixelsPerInch() &&
         values.Style == font.Style() && values.Pitch == font.Pitch() && values.Charset == font.Charset() &&
         values.Orientation == font.Orientation() && values.Name == font.Name();
}
bool measuresAlike(const TFontValues& a, const TFontValues& b) {
  return a.Height == b.Height && a.PixelsPerInch == b.PixelsPerInch && a.Style == b.Style && a.Pitch == b.Pitch &&
         a.Charset == b.Charset && a.Orientation == b.Orientation && a.Name == b.Name;
}

struct FontValuesHash {
  std::size_t operator()(const TFontValues& v) const {
    std::size_t h = std::hash<std::u16string>()(v.Name);
    for (const std::size_t part : {static_cast<std::size_t>(v.Height), static_cast<std::size_t>(v.PixelsPerInch),
                                   static_cast<std::size_t>(v.Style.toInt()), static_cast<std::size_t>(v.Pitch),
                                   static_cast<std::size_t>(v.Charset), static_cast<std::size_t>(v.Orientation)}) {
      h = h * 1000003u ^ part;
    }
    return h;
  }
};

// Scaled fonts by the values that pick them (the colour left out), shared by all canvases
// and threads: making one resolves the family by name, which costs more than drawing a
// run, and text switches between a few fonts all the time. A scaled font does not change
// once made; the cache starts again when it grows past what any report uses.
std::shared_ptr<const TScaledFont> sharedScaledFont(const TFontValues& values) {
  static std::mutex lock;
  static std::unordered_map<TFontValues, std::shared_ptr<const TScaledFont>, FontValuesHash> fonts;
  constexpr std::size_t kMaxFonts = 512;
  TFontValues key = values;
  key.Color = clBlack;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  }
  auto made = std::make_shared<const TScaledFont>(*fontOf(key));
  std::lock_guard<std::mutex> guard(lock);
  if (fonts.size() >= kMaxFonts) fonts.clear();
  return fonts.try_emplace(std::move(key), std::move(made)).first->second;
}

// The measuring font of a text record, valid until the thread's next call. The last few
// are kept per thread (a canvas draws on one thread at a time), so that a run in one of
// the fonts a page switches between takes no lock; the one found last is tried first,
// and a new one takes the place of the one made longest ago. They stay in place: moving
// them would cost more than the search.
const std::shared_ptr<const TScaledFont>& scaledFontFor(const TFontValues& values) {
  struct Recent {
    TFontValues values;
    std::shared_ptr<const TScaledFont> font;
  };
  constexpr std::size_t kRecentFonts = 8;
  thread_local std::array<Recent, kRecentFonts> recent;
  thread_local std::size_t last = 0, oldest = 0;
  if (recent[last].font && measuresAlike(recent[last].values, values)) return recent[last].font;
  for (std::size_t i = 0; i < kRecentFonts && recent[i].font; ++i) {
    if (measuresAlike(recent[i].values, values)) {
      last = i;
      return recent[i].font;
    }
  }
  last = oldest;
  oldest = (oldest + 1) % kRecentFonts;
  recent[last] = Recent{values, sharedScaledFont(values)};
  return recent[last].font;
}

// The ink boxes of one cairo scaled font's glyphs, each measured alone at 0,0 when first
// drawn: a run's ink extents put together from them take no lock and no search of cairo's
// glyph cache for every glyph of every run.
class GlyphInks {
 public:
  // A negative width: not measured yet.
  struct Box {
    double xBearing = 0, yBearing = 0, width = -1, height = 0;
  };

  // The caller holds the face's lock: measuring a glyph reads the face.
  const Box& Of(cairo_scaled_font_t* font, unsigned long glyph) {
    const unsigned long block = glyph / kBlockGlyphs;
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    if (!blocks_[block]) blocks_[block] = std::make_unique<Block>();
    Box& box = (*blocks_[block])[glyph % kBlockGlyphs];
    if (box.width < 0) {
      const cairo_glyph_t alone{glyph, 0, 0};
      cairo_text_extents_t ink;
      cairo_scaled_font_glyph_extents(font, &alone, 1, &ink);
      box = Box{ink.x_bearing, ink.y_bearing, ink.width, ink.height};
    }
    return box;
  }

 private:
  // In blocks, so that a font with glyph numbers in the tens of thousands keeps room only
  // for the ranges a page uses.
  static constexpr unsigned long kBlockGlyphs = 256;
  using Block = std::array<Box, kBlockGlyphs>;
  std::vector<std::unique_ptr<Block>> blocks_;
};

// The scaled fonts cairo made for text in place on a context, kept with the context so
// that a run in a font drawn before takes its scaled font back instead of cairo looking
// one up by face, size and options. They hold for the context they were made on, with
// its target's font options and its transformation's scale and turn (a scaled font leaves
// out the offset); when those change, they are let go.
class KeptFonts {
 public:
  ~KeptFonts() {
    for (const Kept& k : kept_) cairo_scaled_font_destroy(k.made);
  }

  // The context's own, made on first use and freed with it.
  static KeptFonts& Of(cairo_t* cr) {
    static const cairo_user_data_key_t key{};
    if (auto* kept = static_cast<KeptFonts*>(cairo_get_user_data(cr, &key))) return *kept;
    auto made = std::make_unique<KeptFonts>();
    cairo_set_user_data(cr, &key, made.get(), [](void* kept) { delete static_cast<KeptFonts*>(kept); });
    return *made.release();
  }

  struct Kept {
    std::shared_ptr<const TScaledFont> font;
    double glyphScale = 1;
    cairo_scaled_font_t* made = nullptr;
    GlyphInks inks;
  };

  KeptFonts() { kept_.reserve(kMaxKept); }

  // Selects font, its glyphs drawn at glyphScale times its size, in the untransformed
  // context and returns cairo's scaled font for it with its glyphs' ink boxes, valid until
  // the next Select. The caller holds the face's lock: making a scaled font reads the face.
  Kept& Select(cairo_t* cr, const std::shared_ptr<const TScaledFont>& font, double glyphScale);

 private:
  // More fonts than a page switches between; past them the kept ones are let go.
  static constexpr std::size_t kMaxKept = 8;
  std::vector<Kept> kept_;
  cairo_matrix_t madeUnder_{};
};

// Text is drawn unhinted, as it is measured; cairo copies the options it is given.
const cairo_font_options_t* textOptions() {
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* made = cairo_font_options_create();
    cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(made, CAIRO_ANTIALIAS_GRAY);
    return made;
  }();
  return options;
}

// Selects the face and size of a scaled font (its em times glyphScale), and the text
// options, in the context's current state. cairo keeps its scaled font when a value is the
// one selected already; asking it for the face instead would make a default face in a state
// that has none.
void selectFont(cairo_t* cr, const TScaledFont& scaled, double glyphScale = 1) {
  cairo_set_font_face(cr, cairoFace(scaled.Resolution()));
  cairo_set_font_size(cr, scaled.EmPixels() * glyphScale);
  cairo_set_font_options(cr, textOptions());
}

KeptFonts::Kept& KeptFonts::Select(cairo_t* cr, const std::shared_ptr<const TScaledFont>& font, double glyphScale) {
  cairo_matrix_t current;
  cairo_get_matrix(cr, &current);
  if (current.xx != madeUnder_.xx || current.yx != madeUnder_.yx || current.xy != madeUnder_.xy ||
      current.yy != madeUnder_.yy) {
    for (const Kept& k : kept_) cairo_scaled_font_destroy(k.made);
    kept_.clear();
    madeUnder_ = current;
  }
  for (Kept& k : kept_) {
    if (k.font == font && k.glyphScale == glyphScale) {
      cairo_set_scaled_font(cr, k.made);
      return k;
    }
  }
  selectFont(cr, *font, glyphScale);
  if (kept_.size() >= kMaxKept) {
    for (const Kept& k : kept_) cairo_scaled_font_destroy(k.made);
    kept_.clear();
  }
  cairo_scaled_font_t* made = cairo_scaled_font_reference(cairo_get_scaled_font(cr));
  kept_.push_back({font, glyphScale, made, {}});
  return kept_.back();
}

// The context draws in device pixels: no scale, turn or offset.
bool untransformed(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
}

// Whether unturned text can be placed at its origin in the coordinates drawn in rather
// than by moving the transformation there: on a device in its own pixels, and on a PDF
// page under any transformation, as the page keeps the glyphs' positions as numbers and
// shows them where the moved transformation would.
bool placesTextInPlace(cairo_t* cr) {
  return untransformed(cr) || cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_PDF;
}

TRect normalized(Integer x1, Integer y1, Integer x2, Integer y2) {
  return TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A raster operation with a source as cairo draws it: the source (or its inverse) put
// with an operator, the destination inverted before or after where the operation says.
struct RasterOperation {
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  bool invertSource = false, invertBefore = false, invertAfter = false;
};

RasterOperation rasterOperationOf(Cardinal copyMode) {
  switch (copyMode) {
    case NOTSRCCOPY: return {CAIRO_OPERATOR_OVER, true};
    case SRCPAINT: return {CAIRO_OPERATOR_LIGHTEN};
    case MERGEPAINT: return {CAIRO_OPERATOR_LIGHTEN, true};
    case SRCAND: return {CAIRO_OPERATOR_MULTIPLY};
    case SRCINVERT: return {CAIRO_OPERATOR_DIFFERENCE};
    case SRCERASE: return {CAIRO_OPERATOR_MULTIPLY, false, true};
    case NOTSRCERASE: return {CAIRO_OPERATOR_LIGHTEN, false, false, true};
    default: return {};
  }
}

// Combines the current path with the brush by a raster operation of brush and
// destination; one that reads a source draws nothing, as there is none.
void patBlt(cairo_t* cr, const TDrawRecord& record, double cellScaleX, double cellScaleY) {
  const std::optional<TPatternOperation> operation = PatternOperationOf(record.CopyMode);
  if (!operation) return;
  const auto invertUnder = [&] {
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
  };
  if (operation->invertBefore) invertUnder();
  if (operation->blend != TPatternOperation::Keep) {
    switch (operation->blend) {
      case TPatternOperation::Multiply: cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY); break;
      case TPatternOperation::Lighten: cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN); break;
      case TPatternOperation::Difference: cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;
      default: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
    }
    switch (operation->ink) {
      case TPatternOperation::WholeBrush:
        fillWithBrush(cr, record.Brush, record.BkMode, record.BkColor, cellScaleX, cellScaleY);
        break;
      case TPatternOperation::Black: setColor(cr, clBlack); break;
      case TPatternOperation::White: setColor(cr, clWhite); break;
      default: setColor(cr, record.Brush.Color, operation->ink == TPatternOperation::InvertedBrushColor); break;
    }
    if (operation->ink != TPatternOperation::WholeBrush) cairo_fill_preserve(cr);
  }
  if (operation->invertAfter) invertUnder();
}

// Inverts red, green and blue, keeping alpha.
void invertColours(TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf32bit);
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x, p += 4) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(255 - p[c]);
    }
  }
}

bool isStateKind(TDrawKind kind) {
  return kind == TDrawKind::IntersectClipRect || kind == TDrawKind::ExcludeClipRect ||
         kind == TDrawKind::SelectClipRect || kind == TDrawKind::SelectNoClip || kind == TDrawKind::SaveDC ||
         kind == TDrawKind::RestoreDC || kind == TDrawKind::MoveTo || kind == TDrawKind::IntersectClipPolygon ||
         kind == TDrawKind::IntersectClipEllipse || kind == TDrawKind::IntersectClipRoundRect ||
         kind == TDrawKind::UnionClipRect || kind == TDrawKind::XorClipRect;
}

cairo_rectangle_int_t cairoRect(const TRect& rect) {
  return cairo_rectangle_int_t{rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height())};
}

// Wide enough for any device.
constexpr TRect kEverywhere{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};

void ellipsePath(cairo_t* cr, double left, double top, double right, double bottom) {
  cairo_save(cr);
  cairo_translate(cr, (left + right) / 2, (top + bottom) / 2);
  cairo_scale(cr, std::max(0.5, (right - left) / 2), std::max(0.5, (bottom - top) / 2));
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
}

// rx and ry: the radii of the corner ellipse, already kept within half the sides.
void roundRectPath(cairo_t* cr, double left, double top, double right, double bottom, double rx, double ry) {
  const auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
    cairo_arc(cr, 0, 0, 1, from, from + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(right - rx, top + ry, -std::numbers::pi / 2);
  corner(right - rx, bottom - ry, 0);
  corner(left + rx, bottom - ry, std::numbers::pi / 2);
  corner(left + rx, top + ry, std::numbers::pi);
  cairo_close_path(cr);
}

// A shape clip covers the pixels whose centres lie inside the shape, as a region would:
// the path runs on pixel edges and is not antialiased.
void clipToShape(cairo_t* cr, const TDrawRecord& shape) {
  const TRect& r = shape.Rect;
  cairo_new_path(cr);
  switch (shape.Kind) {
    case TDrawKind::IntersectClipPolygon:
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      if (!shape.Points.empty()) cairo_move_to(cr, shape.Points[0].X, shape.Points[0].Y);
      for (std::size_t i = 1; i < shape.Points.size(); ++i) cairo_line_to(cr, shape.Points[i].X, shape.Points[i].Y);
      cairo_close_path(cr);
      break;
    case TDrawKind::IntersectClipEllipse:
      if (r.Width() > 0 && r.Height() > 0) ellipsePath(cr, r.Left, r.Top, r.Right, r.Bottom);
      break;
    default:
      if (r.Width() > 0 && r.Height() > 0) {
        roundRectPath(cr, r.Left, r.Top, r.Right, r.Bottom, std::min(shape.Corner.X / 2.0, r.Width() / 2.0),
                      std::min(shape.Corner.Y / 2.0, r.Height() / 2.0));
      }
      break;
  }
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_clip(cr);
  cairo_set_antialias(cr, antialias);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// Fills a pixel box with an opaque colour straight in an image surface's pixels: what
// cairo's solid fill of a pixel-aligned box does, without its set-up for every call, which
// is most of the cost of a frame line or a background. region: the canvas's clip, nullptr
// for none. False, with nothing drawn, where cairo has to do it: another kind of surface,
// a transformation, an operator other than over.
bool fillImageBox(cairo_t* cr, const cairo_region_t* region, const TRect& box, TColor color) {
  cairo_surface_t* surface = cairo_get_target(cr);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0) return false;
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
  if (offsetX != 0 || offsetY != 0) return false;
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  const std::uint32_t pixel = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto fill = [&](int left, int top, int right, int bottom) {
    left = std::max({left, box.Left, 0}), top = std::max({top, box.Top, 0});
    right = std::min({right, box.Right, width}), bottom = std::min({bottom, box.Bottom, height});
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      std::fill(row + left, row + right, pixel);
    }
  };
  if (region == nullptr) {
    fill(box.Left, box.Top, box.Right, box.Bottom);
  } else {
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      fill(r.x, r.y, r.x + r.width, r.y + r.height);
    }
  }
  cairo_surface_mark_dirty_rectangle(surface, box.Left, box.Top, box.Width(), box.Height());
  return true;
}

// A solid horizontal or vertical line with square or flat ends covers exactly the box
// around its centre line, so it is filled as that box: the same pixels as the stroke,
// without the stroker (frames and rules are nearly all such lines). A box on whole pixels
// drawn in copy mode goes straight into the pixels where fillImageBox can (direct: no
// shape clips). False for any other line, which is then stroked.
bool fillStraightLine(cairo_t* cr, const TDrawRecord& record, const cairo_region_t* region, bool direct) {
  const TPenValues& pen = record.Pen;
  if (record.Points.size() != 2 || pen.EndCap == pecRound) return false;
  if (pen.Style != psSolid && pen.Style != psInsideFrame) return false;
  const TPoint a = record.Points[0], b = record.Points[1];
  if ((a.X != b.X) == (a.Y != b.Y)) return false;  // slanted, or a single point
  const double half = std::max(1, pen.Width) / 2.0;
  const double cap = pen.EndCap == pecSquare ? half : 0;
  const double left = std::min(a.X, b.X) + 0.5, right = std::max(a.X, b.X) + 0.5;
  const double top = std::min(a.Y, b.Y) + 0.5, bottom = std::max(a.Y, b.Y) + 0.5;
  const bool across = a.Y == b.Y;
  const double boxLeft = across ? left - cap : left - half, boxTop = across ? top - half : top - cap;
  const double boxRight = across ? right + cap : left + half, boxBottom = across ? top + half : bottom + cap;
  if (direct && pen.Mode == pmCopy && boxLeft == std::floor(boxLeft) && boxTop == std::floor(boxTop)) {
    const TRect box{static_cast<Integer>(boxLeft), static_cast<Integer>(boxTop), static_cast<Integer>(boxRight),
                    static_cast<Integer>(boxBottom)};
    if (fillImageBox(cr, region, box, pen.Color)) return true;
  }
  if (!applyPen(cr, pen)) return true;
  cairo_rectangle(cr, boxLeft, boxTop, boxRight - boxLeft, boxBottom - boxTop);
  cairo_fill(cr);
  return true;
}

TRect boundsOf(const std::vector<TPoint>& points) {
  if (points.empty()) return {};
  TRect bounds{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const auto& p : points) {
    bounds.Left = std::min(bounds.Left, p.X), bounds.Top = std::min(bounds.Top, p.Y);
    bounds.Right = std::max(bounds.Right, p.X), bounds.Bottom = std::max(bounds.Bottom, p.Y);
  }
  return bounds;
}

}  // namespace

namespace {

// The pattern a record keeps: a shared bitmap is shared (a metafile's pattern brush is
// selected for many records, and a copy for each would cost its size many times over),
// any other is copied, since its owner may change it after the record is made.
std::shared_ptr<const TBitmap> patternOf(const TBitmap& pattern) {
  if (const auto* shared = dynamic_cast<const TSharedBitmap*>(&pattern)) return shared->shared_from_this();
  auto copy = std::make_shared<TBitmap>();
  copy->Assign(const_cast<TBitmap*>(&pattern));
  return copy;
}

}  // namespace

// The region holds the rectangles and, narrowed to their bounds, the shapes; the shapes
// themselves clip when a record is drawn.
struct TCanvas::ClipState {
  struct Saved {
    cairo_region_t* region = nullptr;
    std::vector<TDrawRecord> shapes;
  };
  cairo_region_t* region = nullptr;  // nullptr: no clip
  std::vector<TDrawRecord> shapes;
  std::vector<Saved> saved;
  // Counts the changes of region and shapes; the context is marked with the count its
  // clip was made for, so that the clip is made again only after a change.
  std::uintptr_t generation = 1;
  // A run of rectangles joined to the region (UnionClipRect), left out of it
  // (ExcludeClipRect) or flipped in it (XorClipRect) since it was last read, applied at
  // once: one at a time rebuilds the region for each, which a region of many separate
  // rectangles (a metafile's clip region) makes quadratic.
  std::vector<cairo_rectangle_int_t> pending;
  TDrawKind pendingKind = TDrawKind::UnionClipRect;

  // Whether the pending rectangles overlap nowhere: then their union covers as much as
  // they do together.
  bool disjoint(const cairo_region_t* run) const {
    std::int64_t apart = 0, joined = 0;
    for (const cairo_rectangle_int_t& r : pending) apart += std::int64_t{r.width} * r.height;
    for (int i = 0, n = cairo_region_num_rectangles(run); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(run, i, &r);
      joined += std::int64_t{r.width} * r.height;
    }
    return apart == joined;
  }

  // The region with the pending run applied.
  void settle() {
    if (pending.empty()) return;
    cairo_region_t* run = cairo_region_create_rectangles(pending.data(), static_cast<int>(pending.size()));
    if (pendingKind == TDrawKind::UnionClipRect) cairo_region_union(region, run);
    else if (pendingKind == TDrawKind::ExcludeClipRect) cairo_region_subtract(region, run);
    else if (disjoint(run)) cairo_region_xor(region, run);
    // Overlapping rectangles flip their shared pixels twice: one at a time.
    else
      for (const cairo_rectangle_int_t& r : pending) cairo_region_xor_rectangle(region, &r);
    cairo_region_destroy(run);
    pending.clear();
  }

  ~ClipState() {
    if (region != nullptr) cairo_region_destroy(region);
    for (auto& s : saved) {
      if (s.region != nullptr) cairo_region_destroy(s.region);
    }
  }
};

TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()),
      FPen(std::make_unique<TPen>()),
      FBrush(std::make_unique<TBrush>()),
      clip_(std::make_unique<ClipState>()) {
  FBrush->OnChange = [this](TObject*) {
    // As a new brush would: solid brushes fill behind text and hatches, others do not.
    FBkMode = FBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT;
    FBkColor = FBrush->Color();
  };
}

TCanvas::~TCanvas() = default;

void TCanvas::DefinePublished(TPublishedTable& table) {
  table.Add(u"Brush", &TCanvas::publishedBrush, &TCanvas::SetBrush);
  table.Add(u"Font", &TCanvas::publishedFont, &TCanvas::SetFont);
  table.Add(u"Pen", &TCanvas::publishedPen, &TCanvas::SetPen);
}

const TScaledFont& TCanvas::ScaledFont() {
  // Compared by value, so the font's own OnChange stays free for its users.
  if (!scaledFont_ || !measuresAlike(scaledFontValues_, *FFont)) {
    scaledFontValues_ = valuesOf(*FFont);
    // A copy shares the resolved face: no lookup by name.
    scaledFont_ = std::make_unique<TScaledFont>(*sharedScaledFont(scaledFontValues_));
  }
  return *scaledFont_;
}

void TCanvas::SetPixelsPerInch(Integer x, Integer y) {
  FPixelsPerInchX = x;
  FPixelsPerInchY = y;
  // Font heights follow the vertical resolution.
  FFont->SetPixelsPerInch(y);
}

Integer TCanvas::GetDeviceCaps(Integer index) const {
  switch (index) {
    case HORZRES: return deviceSize().cx;
    case VERTRES: return deviceSize().cy;
    case BITSPIXEL: return 32;
    case LOGPIXELSX: return FPixelsPerInchX;
    case LOGPIXELSY: return FPixelsPerInchY;
    default: return 0;
  }
}

void TCanvas::Lock() {
  lock_.lock();
  ++FLockCount;
}

void TCanvas::Unlock() {
  --FLockCount;
  lock_.unlock();
}

void TCanvas::submitRect(TDrawKind kind, const TRect& rect) {
  auto record = newRecord(kind);
  record.Rect = rect;
  submit(record);
}

TDrawRecord TCanvas::newRecord(TDrawKind kind) {
  Changing();
  TDrawRecord record;
  record.Kind = kind;
  record.Pen = TPenValues{FPen->Color(), FPen->Width(), FPen->Style(), FPen->Mode(), FPen->EndCap(), FPen->Dashes(),
                          FPen->Join()};
  record.Brush.Color = FBrush->Color();
  record.Brush.Style = FBrush->Style();
  if (FBrush->Bitmap() != nullptr) record.Brush.Pattern = patternOf(*FBrush->Bitmap());
  record.BkMode = FBkMode;
  record.BkColor = FBkColor;
  record.PolyFillMode = FPolyFillMode;
  return record;
}

void TCanvas::submit(TDrawRecord& record) {
  Perform(record);
  if (!isStateKind(record.Kind) && OnChange) OnChange(this);
}

void TCanvas::Perform(const TDrawRecord& record) {
  if (record.Kind == TDrawKind::MoveTo) return;
  if (kept_ != nullptr) kept_->push_back(record);
  if (isStateKind(record.Kind)) return updateClipState(record);
  draw(record);
}

// ---- Clip region ----

void TCanvas::updateClipState(const TDrawRecord& record) {
  auto& state = *clip_;
  if (record.Kind != TDrawKind::SaveDC && record.Kind != TDrawKind::MoveTo) ++state.generation;
  const bool runs = record.Kind == TDrawKind::UnionClipRect || record.Kind == TDrawKind::ExcludeClipRect ||
                    record.Kind == TDrawKind::XorClipRect;
  if (record.Kind != TDrawKind::MoveTo && !(runs && record.Kind == state.pendingKind)) state.settle();
  const TSize size = deviceSize();
  const TRect device = size.cx > 0 && size.cy > 0 ? TRect{0, 0, size.cx, size.cy} : kEverywhere;
  const cairo_rectangle_int_t rect = cairoRect(record.Rect);
  const auto ensureRegion = [&] {
    if (state.region == nullptr) {
      const cairo_rectangle_int_t whole = cairoRect(device);
      state.region = cairo_region_create_rectangle(&whole);
    }
  };
  switch (record.Kind) {
    case TDrawKind::IntersectClipRect: {
      ensureRegion();
      cairo_region_t* other = cairo_region_create_rectangle(&rect);
      cairo_region_intersect(state.region, other);
      cairo_region_destroy(other);
      break;
    }
    case TDrawKind::ExcludeClipRect:
      ensureRegion();
      state.pendingKind = record.Kind;
      state.pending.push_back(rect);
      break;
    case TDrawKind::SelectClipRect:
      if (state.region != nullptr) cairo_region_destroy(state.region);
      state.region = cairo_region_create_rectangle(&rect);
      state.shapes.clear();
      break;
    case TDrawKind::SelectNoClip:
      if (state.region != nullptr) cairo_region_destroy(state.region);
      state.region = nullptr;
      state.shapes.clear();
      break;
    case TDrawKind::UnionClipRect:
      // No region is the whole device already.
      if (state.region != nullptr) {
        state.pendingKind = record.Kind;
        state.pending.push_back(rect);
      }
      break;
    case TDrawKind::XorClipRect:
      ensureRegion();
      state.pendingKind = record.Kind;
      state.pending.push_back(rect);
      break;
    case TDrawKind::IntersectClipPolygon:
    case TDrawKind::IntersectClipEllipse:
    case TDrawKind::IntersectClipRoundRect: {
      ensureRegion();
      const TRect bounds = record.Kind == TDrawKind::IntersectClipPolygon ? boundsOf(record.Points) : record.Rect;
      const cairo_rectangle_int_t box = cairoRect(bounds);
      cairo_region_t* other = cairo_region_create_rectangle(&box);
      cairo_region_intersect(state.region, other);
      cairo_region_destroy(other);
      TDrawRecord shape;
      shape.Kind = record.Kind;
      shape.Points = record.Points;
      shape.Rect = record.Rect;
      shape.Corner = record.Corner;
      state.shapes.push_back(std::move(shape));
      break;
    }
    case TDrawKind::SaveDC:
      state.saved.push_back({state.region != nullptr ? cairo_region_copy(state.region) : nullptr, state.shapes});
      break;
    case TDrawKind::RestoreDC: {
      const auto depth = static_cast<Integer>(state.saved.size());
      const Integer target = record.SavedIndex < 0 ? depth + record.SavedIndex + 1 : record.SavedIndex;
      if (target < 1 || target > depth) return;
      if (state.region != nullptr) cairo_region_destroy(state.region);
      auto& back = state.saved[static_cast<std::size_t>(target - 1)];
      state.region = back.region;
      state.shapes = std::move(back.shapes);
      for (auto i = static_cast<std::size_t>(target); i < state.saved.size(); ++i) {
        if (state.saved[i].region != nullptr) cairo_region_destroy(state.saved[i].region);
      }
      state.saved.resize(static_cast<std::size_t>(target - 1));
      break;
    }
    default:
      break;
  }
}

void TCanvas::IntersectClipRect(const TRect& rect) { submitRect(TDrawKind::IntersectClipRect, rect); }

void TCanvas::ExcludeClipRect(const TRect& rect) { submitRect(TDrawKind::ExcludeClipRect, rect); }

void TCanvas::SelectClipRect(const TRect& rect) { submitRect(TDrawKind::SelectClipRect, rect); }

void TCanvas::UnionClipRect(const TRect& rect) { submitRect(TDrawKind::UnionClipRect, rect); }

void TCanvas::XorClipRect(const TRect& rect) { submitRect(TDrawKind::XorClipRect, rect); }

void TCanvas::SelectNoClip() {
  auto record = newRecord(TDrawKind::SelectNoClip);
  submit(record);
}

void TCanvas::IntersectClipPolygon(const std::vector<TPoint>& points) {
  auto record = newRecord(TDrawKind::IntersectClipPolygon);
  record.Points = points;
  submit(record);
}

void TCanvas::IntersectClipEllipse(const TRect& rect) {
  submitRect(TDrawKind::IntersectClipEllipse, normalized(rect.Left, rect.Top, rect.Right, rect.Bottom));
}

void TCanvas::IntersectClipRoundRect(const TRect& rect, Integer cornerWidth, Integer cornerHeight) {
  auto record = newRecord(TDrawKind::IntersectClipRoundRect);
  record.Rect = normalized(rect.Left, rect.Top, rect.Right, rect.Bottom);
  record.Corner = TPoint{std::abs(cornerWidth), std::abs(cornerHeight)};
  submit(record);
}

bool TCanvas::RectVisible(const TRect& rect) const {
  if (rect.Width() <= 0 || rect.Height() <= 0) return false;
  clip_->settle();
  if (clip_->region == nullptr) {
    const TSize size = deviceSize();
    if (size.cx <= 0 || size.cy <= 0) return true;
    return rect.Left < size.cx && rect.Top < size.cy && rect.Right > 0 && rect.Bottom > 0;
  }
  const cairo_rectangle_int_t r = cairoRect(rect);
  return cairo_region_contains_rectangle(clip_->region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

TRect TCanvas::ClipRect() const {
  clip_->settle();
  if (clip_->region == nullptr) {
    const TSize size = deviceSize();
    return TRect{0, 0, size.cx, size.cy};
  }
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(clip_->region, &extents);
  return TRect{extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
}

bool TCanvas::ClipIsRect() const {
  clip_->settle();
  return clip_->shapes.empty() && (clip_->region == nullptr || cairo_region_num_rectangles(clip_->region) <= 1);
}

bool TCanvas::HasClip() const { return clip_->region != nullptr || !clip_->shapes.empty(); }

std::vector<TRect> TCanvas::ClipRects() const {
  clip_->settle();
  if (clip_->region == nullptr) return {ClipRect()};
  std::vector<TRect> rects;
  for (int i = 0, n = cairo_region_num_rectangles(clip_->region); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip_->region, i, &r);
    rects.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return rects;
}

std::vector<TDrawRecord> TCanvas::ClipShapes() const { return clip_->shapes; }

void TCanvas::Replay(const std::vector<TDrawRecord>& calls) {
  for (const TDrawRecord& call : calls) {
    Changing();
    Perform(call);
  }
}

TCanvasAttributes TCanvas::Attributes() const {
  return TCanvasAttributes{valuesOf(*FFont),
                           TPenValues{FPen->Color(), FPen->Width(), FPen->Style(), FPen->Mode(), FPen->EndCap(),
                                      FPen->Dashes(), FPen->Join()},
                           FBrush->Color(),
                           FBrush->Style(),
                           FBrush->Bitmap(),
                           FBkMode,
                           FBkColor,
                           FStretchBltMode,
                           FPenPos};
}

void TCanvas::SetAttributes(const TCanvasAttributes& value) {
  if (!(valuesOf(*FFont) == value.Font)) FFont->Assign(fontOf(value.Font).get());
  FPen->SetColor(value.Pen.Color);
  FPen->SetWidth(value.Pen.Width);
  FPen->SetStyle(value.Pen.Style);
  FPen->SetMode(value.Pen.Mode);
  FPen->SetEndCap(value.Pen.EndCap);
  FPen->SetJoin(value.Pen.Join);
  FPen->SetDashes(value.Pen.Dashes);
  // The brush's own change sets the background, which is given after it.
  FBrush->SetBitmap(const_cast<TBitmap*>(value.BrushBitmap));
  FBrush->SetColor(value.BrushColor);
  FBrush->SetStyle(value.BrushStyle);
  FBkMode = value.BkMode;
  FBkColor = value.BkColor;
  FStretchBltMode = value.StretchBltMode;
  FPenPos = value.PenPos;
}

Integer TCanvas::SaveDC() {
  auto record = newRecord(TDrawKind::SaveDC);
  submit(record);
  return static_cast<Integer>(clip_->saved.size());
}

bool TCanvas::RestoreDC(Integer savedIndex) {
  const auto depth = static_cast<Integer>(clip_->saved.size());
  const Integer target = savedIndex < 0 ? depth + savedIndex + 1 : savedIndex;
  if (savedIndex == 0 || target < 1 || target > depth) return false;
  auto record = newRecord(TDrawKind::RestoreDC);
  record.SavedIndex = savedIndex;
  submit(record);
  return true;
}

// ---- Drawing calls ----

void TCanvas::MoveTo(Integer x, Integer y) {
  FPenPos = TPoint{x, y};
  auto record = newRecord(TDrawKind::MoveTo);
  record.Points = {FPenPos};
  submit(record);
}

void TCanvas::LineTo(Integer x, Integer y) {
  auto record = newRecord(TDrawKind::LineTo);
  record.Points = {FPenPos, TPoint{x, y}};
  FPenPos = TPoint{x, y};
  submit(record);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  auto record = newRecord(TDrawKind::Polyline);
  record.Points = points;
  submit(record);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  auto record = newRecord(TDrawKind::Polygon);
  record.Points = points;
  submit(record);
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  submitRect(TDrawKind::Rectangle, normalized(x1, y1, x2, y2));
}

void TCanvas::RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3) {
  auto record = newRecord(TDrawKind::RoundRect);
  record.Rect = normalized(x1, y1, x2, y2);
  record.Corner = TPoint{std::abs(x3), std::abs(y3)};
  submit(record);
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  submitRect(TDrawKind::Ellipse, normalized(x1, y1, x2, y2));
}

void TCanvas::FillRect(const TRect& rect) { submitRect(TDrawKind::FillRect, rect); }

void TCanvas::FrameRect(const TRect& rect) { submitRect(TDrawKind::FrameRect, rect); }

void TCanvas::PatBlt(const TRect& rect, Cardinal rasterOperation) {
  auto record = newRecord(TDrawKind::PatBlt);
  record.Rect = rect;
  record.CopyMode = rasterOperation;
  submit(record);
}

void TCanvas::SetPixels(Integer x, Integer y, TColor color) {
  auto record = newRecord(TDrawKind::SetPixel);
  record.Rect = TRect{x, y, x + 1, y + 1};
  record.Color = color;
  submit(record);
}

TColor TCanvas::Pixels(Integer x, Integer y) {
  cairo_t* cr = context();
  if (cr == nullptr) return -1;
  cairo_surface_t* surface = cairo_get_target(cr);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || x < 0 || y < 0 ||
      x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface)) {
    return -1;
  }
  cairo_surface_flush(surface);
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                           static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface));
  const std::uint32_t v = row[x];
  unsigned a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 && a != 0 && a != 255) {
    r = (r * 255 + a / 2) / a, g = (g * 255 + a / 2) / a, b = (b * 255 + a / 2) / a;
  }
  return colorOf(r, g, b);
}

void TCanvas::Draw(Integer x, Integer y, const TGraphic& graphic) {
  Changing();
  graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
  Changing();
  graphic.Draw(*this, rect);
}

namespace {

// The picture's pixels reduced to width x height in 32 bits, each the mean of the pixels it
// covers (smooth) or the one under its centre, pixels of the key colour (unless clNone)
// transparent.
void reducePicture(const TBitmap& picture, TBitmap& reduced, Integer width, Integer height, bool smooth, TColor keyColor) {
  reduced.SetPixelFormat(pf32bit);
  reduced.SetSize(width, height);
  const Integer sourceWidth = picture.Width(), sourceHeight = picture.Height();
  const int from = picture.PixelFormat() == pf8bit ? 1 : picture.PixelFormat() == pf24bit ? 3 : 4;
  const bool keyed = keyColor != clNone;
  const auto key = static_cast<std::uint32_t>(keyed ? ColorToRGB(keyColor) : 0);
  // Blue, green, red and alpha of a source pixel, straight.
  const auto read = [&](const std::uint8_t* s, std::uint32_t (&bgra)[4]) {
    bgra[0] = bgra[1] = bgra[2] = s[0];
    bgra[3] = 255;
    if (from >= 3) bgra[1] = s[1], bgra[2] = s[2];
    if (from == 4) bgra[3] = s[3];
    if (keyed && (bgra[2] | bgra[1] << 8 | bgra[0] << 16) == key) bgra[3] = 0;
  };
  const auto scaled = [](Integer at, Integer part, Integer whole) {
    return static_cast<Integer>(static_cast<std::int64_t>(at) * part / whole);
  };
  std::uint32_t bgra[4];
  if (!smooth) {
    // The source pixel under each reduced pixel's centre, as a nearest-pixel stretch takes it.
    for (Integer y = 0; y < height; ++y) {
      const std::uint8_t* row = picture.ScanLine(scaled(2 * y + 1, sourceHeight, 2 * height));
      std::uint8_t* d = reduced.ScanLine(y);
      for (Integer x = 0; x < width; ++x, d += 4) {
        read(row + static_cast<std::size_t>(scaled(2 * x + 1, sourceWidth, 2 * width)) * from, bgra);
        for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(bgra[c]);
      }
    }
    return;
  }
  // Each reduced pixel is the mean of the source pixels it covers, colours weighted by alpha.
  std::vector<Integer> column(static_cast<std::size_t>(sourceWidth));
  for (Integer x = 0; x < sourceWidth; ++x) column[static_cast<std::size_t>(x)] = scaled(x, width, sourceWidth);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 5);
  for (Integer y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (Integer sy = scaled(y, sourceHeight, height); sy < scaled(y + 1, sourceHeight, height); ++sy) {
      const std::uint8_t* s = picture.ScanLine(sy);
      for (Integer x = 0; x < sourceWidth; ++x, s += from) {
        read(s, bgra);
        std::uint64_t* sum = sums.data() + static_cast<std::size_t>(column[static_cast<std::size_t>(x)]) * 5;
        for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{bgra[c]} * bgra[3];
        sum[3] += bgra[3];
        ++sum[4];
      }
    }
    std::uint8_t* d = reduced.ScanLine(y);
    for (Integer x = 0; x < width; ++x, d += 4) {
      const std::uint64_t* sum = sums.data() + static_cast<std::size_t>(x) * 5;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(sum[3] == 0 ? 0 : (sum[c] + sum[3] / 2) / sum[3]);
      d[3] = static_cast<std::uint8_t>(sum[4] == 0 ? 0 : (sum[3] + sum[4] / 2) / sum[4]);
    }
  }
}

// Draws the bitmap stretched into rect, its pixels of keyColor (unless clNone) left out.
void drawBitmap(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap, TColor keyColor) {
  if (bitmap.Empty()) return;
  TDrawRecord record;
  record.Kind = TDrawKind::StretchDraw;
  record.Rect = rect;
  record.Smooth = canvas.StretchBltMode() == HALFTONE;
  record.CopyMode = canvas.CopyMode();
  auto copy = std::make_shared<TBitmap>();
  // The record keeps the picture no larger than the pixels (or a printer's dots) it covers:
  // a picture at the largest size a reader takes would otherwise be copied whole, and again
  // for the surface it is drawn from. A metafile's records may be played larger later.
  const Integer width = std::min(bitmap.Width(), std::max<Integer>(1, std::abs(rect.Width())));
  const Integer height = std::min(bitmap.Height(), std::max<Integer>(1, std::abs(rect.Height())));
  if ((width < bitmap.Width() || height < bitmap.Height()) && dynamic_cast<TMetafileCanvas*>(&canvas) == nullptr) {
    // The reduction left the key colour out already.
    reducePicture(bitmap, *copy, width, height, record.Smooth, keyColor);
  } else {
    copy->Assign(const_cast<TBitmap*>(&bitmap));
    if (keyColor != clNone) {
      // The key colour becomes alpha 0; a 32-bit picture keeps its alpha elsewhere.
      const TColor key = ColorToRGB(keyColor);
      copy->SetPixelFormat(pf32bit);
      for (Integer y = 0; y < copy->Height(); ++y) {
        std::uint8_t* p = copy->ScanLine(y);
        for (Integer x = 0; x < copy->Width(); ++x, p += 4) {
          if (colorOf(p[2], p[1], p[0]) == key) p[3] = 0;
        }
      }
    }
  }
  record.Picture = std::move(copy);
  canvas.Perform(record);
}

}  // namespace

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  drawBitmap(canvas, rect, *this, Transparent() && PixelFormat() != pf32bit ? TransparentColor() : clNone);
}

void StretchDrawKeyed(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap, TColor key) {
  drawBitmap(canvas, rect, bitmap, key);
}

void TCanvas::TextOut(Integer x, Integer y, const String& text) {
  ExtTextOut(x, y, 0, nullptr, text);
  FPenPos = TPoint{x + TextWidth(text), y};
}

TSize TCanvas::TextExtent(const String& text) { return ScaledFont().GetTextExtentPoint(text); }

namespace {

// The scaled font and metrics ExtTextOut found for the text record it submits, for the
// drawing of that record on this thread instead of looking them up again.
struct SubmittedText {
  const TDrawRecord* record = nullptr;
  const std::shared_ptr<const TScaledFont>* shared = nullptr;
  const TTextMetric* metrics = nullptr;
};
thread_local SubmittedText submittedText;

// Holds the submitted text for one submit, and puts back what an outer one held.
class SubmittedTextScope {
 public:
  explicit SubmittedTextScope(const SubmittedText& text) : outer_(submittedText) { submittedText = text; }
  ~SubmittedTextScope() { submittedText = outer_; }
  SubmittedTextScope(const SubmittedTextScope&) = delete;
  SubmittedTextScope& operator=(const SubmittedTextScope&) = delete;

 private:
  SubmittedText outer_;
};

// The text and advances of the last text record, kept for their room: a run's text and
// advances are copied into the record it submits, which then needs no allocation.
thread_local String textRoom;
thread_local std::vector<Integer> advancesRoom;
thread_local std::vector<double> fractionalRoom;

}  // namespace

void TCanvas::ExtTextOut(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                         const std::vector<Integer>& advances) {
  submitText(x, y, options, rect, text, &advances, nullptr, 1);
}

void TCanvas::ExtTextOutFractional(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                                   const std::vector<double>& advances, double glyphScale) {
  submitText(x, y, options, rect, text, nullptr, &advances, glyphScale);
}

void TCanvas::submitText(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                         const std::vector<Integer>* advances, const std::vector<double>* fractional,
                         double glyphScale) {
  auto record = newRecord(TDrawKind::ExtTextOut);
  record.Origin = TPoint{x, y};
  record.Options = options;
  if (rect != nullptr) record.Rect = *rect;
  record.Text.swap(textRoom);
  record.Text.assign(text);
  record.Advances.swap(advancesRoom);
  record.FractionalAdvances.swap(fractionalRoom);
  record.FractionalAdvances.clear();
  record.Font = valuesOf(*FFont);
  const std::shared_ptr<const TScaledFont> shared = scaledFontFor(record.Font);
  const TScaledFont& font = *shared;
  if (fractional != nullptr && fractional->size() == text.size()) {
    record.FractionalAdvances.assign(fractional->begin(), fractional->end());
    if (std::isfinite(glyphScale) && glyphScale > 0) record.GlyphScale = glyphScale;
    // Rounding each advance alone would drift; round the running sum instead.
    record.Advances.resize(text.size());
    double sum = 0;
    Integer placed = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      sum += (*fractional)[i];
      const auto next = static_cast<Integer>(std::lround(sum));
      record.Advances[i] = next - placed;
      placed = next;
    }
  } else if (advances != nullptr && advances->size() == text.size()) {
    record.Advances.assign(advances->begin(), advances->end());
  } else if ((options & ETO_GLYPH_INDEX) != 0) {
    const TShapingCache& cache = *ShapingCacheFor(font.Resolution().Face);
    record.Advances.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) record.Advances[i] = font.Scale(GlyphAdvanceUnits(cache, text[i]));
  } else {
    const auto sums = font.CumulativeAdvances(text);
    record.Advances.resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) record.Advances[i] = sums[i] - (i == 0 ? 0 : sums[i - 1]);
  }
  Integer total = 0;
  for (Integer advance : record.Advances) total += advance;
  // The bounds of the text cell, turned with the text; most text is not turned.
  const double angle = record.Font.Orientation * std::numbers::pi / 1800.0;
  const double c = angle == 0 ? 1 : std::cos(angle), s = angle == 0 ? 0 : std::sin(angle);
  const TTextMetric metrics = font.GetTextMetrics();
  const double height = metrics.tmHeight;
  double minX = x, maxX = x, minY = y, maxY = y;
  for (auto [dx, dy] : {std::pair{double(total), 0.0}, std::pair{0.0, height}, std::pair{double(total), height}}) {
    const double px = x + dx * c + dy * s, py = y - dx * s + dy * c;
    minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
  }
  record.Bounds = TRect{static_cast<Integer>(std::floor(minX)), static_cast<Integer>(std::floor(minY)),
                        static_cast<Integer>(std::ceil(maxX)), static_cast<Integer>(std::ceil(maxY))};
  {
    SubmittedTextScope submitted(SubmittedText{&record, &shared, &metrics});
    submit(record);
  }
  textRoom.swap(record.Text);
  advancesRoom.swap(record.Advances);
  fractionalRoom.swap(record.FractionalAdvances);
}

// ---- Rendering a record with cairo ----

namespace {

// Marks a context with the clip generation its clip was made for.
const cairo_user_data_key_t kClipGenerationKey{};

}  // namespace

namespace {

// Whether clipping an unturned text run to its rectangle can be left out because the run
// draws nothing but its glyphs and all of their ink lies inside the rectangle, measured
// in the coordinates drawn in (the glyphs placed relative to originX, originY): the clip
// then changes nothing shown, and costs cairo more than the run (on a PDF page, most of
// finishing the page). On an image the context must draw in device pixels, where the
// glyphs stand at whole pixels (or their coverage is made for the quarter pixel they stand
// at) and are drawn unhinted, so that the pixels they touch are those their ink extents
// touch; a PDF page holds the glyphs' outlines, which lie within their ink extents under
// any transformation. Other surfaces keep the clip they are given.
bool clipNeedNotDraw(cairo_t* cr, bool inPlace) {
  cairo_surface_t* target = cairo_get_target(cr);
  switch (cairo_surface_get_type(target)) {
    case CAIRO_SURFACE_TYPE_PDF:
      return true;
    case CAIRO_SURFACE_TYPE_IMAGE: {
      if (!inPlace) return false;
      double scaleX = 0, scaleY = 0, offsetX = 0.5, offsetY = 0.5;
      cairo_surface_get_device_scale(target, &scaleX, &scaleY);
      cairo_surface_get_device_offset(target, &offsetX, &offsetY);
      return scaleX == 1 && scaleY == 1 && offsetX == std::floor(offsetX) && offsetY == std::floor(offsetY);
    }
    default:
      return false;
  }
}

// Whether the surface keeps a glyph at the place it is given. Others (a bitmap, a window)
// draw each glyph's image at the nearest whole pixel.
bool keepsGlyphPlaces(cairo_t* cr) {
  switch (cairo_surface_get_type(cairo_get_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
      return true;
    default:
      return false;
  }
}

// The ink extents of glyphs put together from their boxes as cairo puts them together:
// glyphs without ink left out, the bearings from the first glyph's origin. A box's width
// may differ from cairo's own by a rounding, so that the result is cairo's to within far
// less than kInkTolerance.
cairo_text_extents_t inkOfRun(GlyphInks& inks, cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs) {
  bool visible = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const cairo_glyph_t& glyph : glyphs) {
    const GlyphInks::Box& box = inks.Of(font, glyph.index);
    if (box.width == 0 || box.height == 0) continue;
    const double left = box.xBearing + glyph.x, right = left + box.width;
    const double top = box.yBearing + glyph.y, bottom = top + box.height;
    if (!visible) {
      visible = true;
      minX = left, maxX = right, minY = top, maxY = bottom;
    } else {
      minX = std::min(minX, left), maxX = std::max(maxX, right);
      minY = std::min(minY, top), maxY = std::max(maxY, bottom);
    }
  }
  cairo_text_extents_t ink{};
  if (visible) {
    ink.x_bearing = minX - glyphs[0].x;
    ink.y_bearing = minY - glyphs[0].y;
    ink.width = maxX - minX;
    ink.height = maxY - minY;
  }
  return ink;
}

constexpr double kInkTolerance = 1.0 / 4096;

// The run's own part of that: selected is the context's scaled font for the run, inks
// its glyphs' boxes (nullptr: none kept); the caller holds the face's lock. Simulated
// styles are not measured like this. An answer from the kept boxes that is not clear by
// the tolerance is left to cairo, so that it is always the one cairo's extents give.
bool onlyGlyphsWithin(const TDrawRecord& record, const TScaledFont& scaled, cairo_scaled_font_t* selected,
                      GlyphInks* inks, const std::vector<cairo_glyph_t>& glyphs, double originX, double originY) {
  if (record.Font.Orientation != 0) return false;
  const TFontResolution& resolution = scaled.Resolution();
  if (resolution.SimulateBold || resolution.SimulateItalic) return false;
  if (record.Font.Style.Contains(fsUnderline) || record.Font.Style.Contains(fsStrikeOut)) return false;
  if (record.BkMode == OPAQUE && (record.Options & ETO_OPAQUE) == 0) return false;
  if (glyphs.empty()) return true;
  const TRect& r = record.Rect;
  // How far the ink stays inside each edge; negative past it.
  const auto leastInside = [&](const cairo_text_extents_t& ink) {
    const double left = originX + glyphs[0].x + ink.x_bearing, top = originY + glyphs[0].y + ink.y_bearing;
    return std::min({left - r.Left, top - r.Top, r.Right - (left + ink.width), r.Bottom - (top + ink.height)});
  };
  if (inks != nullptr && cairo_scaled_font_status(selected) == CAIRO_STATUS_SUCCESS) {
    const double margin = leastInside(inkOfRun(*inks, selected, glyphs));
    if (margin >= kInkTolerance) return true;
    if (margin <= -kInkTolerance) return false;
  }
  cairo_text_extents_t ink;
  cairo_scaled_font_glyph_extents(selected, glyphs.data(), static_cast<int>(glyphs.size()), &ink);
  const double left = originX + glyphs[0].x + ink.x_bearing, top = originY + glyphs[0].y + ink.y_bearing;
  return left >= r.Left && top >= r.Top && left + ink.width <= r.Right && top + ink.height <= r.Bottom;
}

}  // namespace

void TCanvas::draw(const TDrawRecord& record) {
  cairo_t* cr = context();
  if (cr == nullptr) throw EInvalidOperation(u"Canvas does not allow drawing");
  // The clip stays on the context from one call to the next and is made again when the
  // canvas's clip changed (so a subclass sets nothing on its context but a
  // transformation). Pictures and clipped text clip further and so save the state around
  // themselves; other text puts back the transformation it moves and leaves its font and
  // colour, which text selects anew; the other kinds change only the operator, fill rule,
  // source and line settings, of which the first two are put back below and the others
  // are set anew before every use.
  clip_->settle();
  const ClipState& clip = *clip_;
  auto* const generation = reinterpret_cast<void*>(clip.generation);
  if (cairo_get_user_data(cr, &kClipGenerationKey) != generation) {
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    if (clip.region != nullptr) {
      for (int i = 0, n = cairo_region_num_rectangles(clip.region); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip.region, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      if (cairo_region_is_empty(clip.region)) cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
    }
    for (const auto& shape : clip.shapes) clipToShape(cr, shape);
    cairo_set_user_data(cr, &kClipGenerationKey, generation, nullptr);
  }
  // Unturned text on an untransformed device or a PDF page is placed at its origin
  // without moving the transformation, and its font stays selected in the context: cairo
  // makes its scaled font again whenever the transformation or the font changed, which
  // cost more than drawing the run. Text saves the state only for a clip.
  const bool text = record.Kind == TDrawKind::ExtTextOut;
  // The record ExtTextOut is submitting comes with its font; a replayed one looks it up.
  const bool submitted = text && submittedText.record == &record;
  std::shared_ptr<const TScaledFont> scaledFont;
  if (text) scaledFont = submitted ? *submittedText.shared : scaledFontFor(record.Font);
  const TScaledFont* scaled = scaledFont.get();
  const bool textInPlace = text && record.Font.Orientation == 0 && placesTextInPlace(cr);
  // The glyphs at their places in the coordinates drawn in: at the origin for a text in
  // place, else at 0,0 of a transformation moved to the origin and turned.
  thread_local std::vector<cairo_glyph_t> glyphs;
  TTextMetric lookedUp{};
  if (text && !submitted) lookedUp = scaled->GetTextMetrics();
  const TTextMetric& tm = submitted ? *submittedText.metrics : lookedUp;
  Integer total = 0;
  // Whether a glyph stands between whole pixels, where cairo would round it to one.
  bool betweenPixels = false;
  if (text) {
    for (Integer advance : record.Advances) total += advance;
    const bool fractional = record.FractionalAdvances.size() == record.Text.size();
    const auto advanceAt = [&](std::size_t i) -> double {
      return fractional ? record.FractionalAdvances[i] : record.Advances[i];
    };
    const double originX = textInPlace ? record.Origin.X : 0, originY = textInPlace ? record.Origin.Y : 0;
    glyphs.clear();
    const bool rightToLeft = (record.Options & ETO_RTLREADING) != 0;
    const String& chars = record.Text;
    const double baseline = originY + tm.tmAscent;
    if ((record.Options & ETO_GLYPH_INDEX) != 0) {
      // Glyph numbers, already shaped and in visual order: each stands where its advance
      // puts it.
      const TShapingCache& cache = *ShapingCacheFor(scaled->Resolution().Face);
      double position = 0;
      for (std::size_t i = 0; i < chars.size(); ++i) {
        if (fractional && position != std::floor(position)) betweenPixels = true;
        glyphs.push_back(cairo_glyph_t{HasGlyph(cache, chars[i]) ? chars[i] : 0u, originX + position, baseline});
        position += advanceAt(i);
      }
    } else if (rightToLeft || NeedsShaping(chars)) {
      // Runs in visual order, shaped: each cluster takes the width its characters'
      // advances give it, its glyphs placed inside as the shaper places them.
      const double scale = scaled->EmPixels() * record.GlyphScale / 1000;
      double position = 0;
      for (const TShapedRun& run : ShapeText(*ShapingCacheFor(scaled->Resolution().Face), chars, rightToLeft)) {
        for (std::size_t first = 0; first < run.Glyphs.size();) {
          const TShapedGlyph& head = run.Glyphs[first];
          double width = 0;
          for (Integer k = 0; k < head.ClusterLength; ++k) width += advanceAt(static_cast<std::size_t>(head.Cluster + k));
          double pen = 0;
          std::size_t next = first;
          for (; next < run.Glyphs.size() && run.Glyphs[next].Cluster == head.Cluster; ++next) {
            const TShapedGlyph& glyph = run.Glyphs[next];
            const double x = position + (pen + glyph.OffsetX) * scale;
            if (fractional && x != std::floor(x)) betweenPixels = true;
            glyphs.push_back(cairo_glyph_t{glyph.Glyph, originX + x, baseline - glyph.OffsetY * scale});
            pen += glyph.Advance;
          }
          position += width;
          first = next;
        }
      }
    } else {
      double position = 0;
      for (std::size_t i = 0; i < chars.size();) {
        const auto codePoint = detail::CodePointAt(chars, i);
        double advance = 0;
        for (std::size_t k = 0; k < codePoint.length; ++k) advance += advanceAt(i + k);
        if (fractional && position != std::floor(position)) betweenPixels = true;
        const char32_t drawn = detail::IsSurrogate(codePoint.value) ? 0xFFFF : codePoint.value;
        // A soft hyphen or a zero-width character shows nothing, though the font may
        // have a glyph for it.
        if (!IsDefaultIgnorable(drawn)) glyphs.push_back(cairo_glyph_t{scaled->GlyphOf(drawn), originX + position, baseline});
        position += advance;
        i += codePoint.length;
      }
    }
  }
  // cairo reads the FreeType face that measuring uses, from making the run's scaled font
  // to showing its glyphs: one lock for all of it. Looking glyphs up takes it too.
  std::unique_lock<std::mutex> faceLock;
  if (text) faceLock = std::unique_lock<std::mutex>(scaled->Face().Lock());
  KeptFonts::Kept* const inPlace =
      textInPlace ? &KeptFonts::Of(cr).Select(cr, scaledFont, record.GlyphScale) : nullptr;
  cairo_scaled_font_t* const inPlaceFont = inPlace != nullptr ? inPlace->made : nullptr;
  bool clipsText = text && (record.Options & ETO_CLIPPED) != 0;
  if (clipsText && clipNeedNotDraw(cr, textInPlace)) {
    cairo_scaled_font_t* measuring = inPlaceFont;
    if (measuring == nullptr) {
      selectFont(cr, *scaled, record.GlyphScale);
      measuring = cairo_get_scaled_font(cr);
    }
    const double originX = textInPlace ? 0 : record.Origin.X, originY = textInPlace ? 0 : record.Origin.Y;
    clipsText = !onlyGlyphsWithin(record, *scaled, measuring,
                                  inPlace != nullptr ? &inPlace->inks : nullptr, glyphs, originX, originY);
  }
  // Text that is not in place moves the transformation to its origin; without a clip it
  // puts the transformation back as it was instead of saving the state.
  const bool putsBackMatrix = text && !textInPlace && !clipsText;
  cairo_matrix_t baseMatrix;
  if (putsBackMatrix) cairo_get_matrix(cr, &baseMatrix);
  const bool savesState = record.Kind == TDrawKind::StretchDraw || (text && clipsText);
  if (savesState) cairo_save(cr);
  // Text leaves the operator and fill rule as they are.
  const bool putsBackOperator = !savesState && !text;
  const cairo_operator_t baseOperator = putsBackOperator ? cairo_get_operator(cr) : CAIRO_OPERATOR_OVER;
  const cairo_fill_rule_t baseFillRule = putsBackOperator ? cairo_get_fill_rule(cr) : CAIRO_FILL_RULE_WINDING;
  // A fill that keeps its path must not leak it into the next call.
  cairo_new_path(cr);
  const TRect& r = record.Rect;
  const double penWidth = std::max(1, record.Pen.Width);
  // Strokes run through pixel centres; an inside-frame pen keeps within the shape.
  const double inset = record.Pen.Style == psInsideFrame ? penWidth / 2 : 0.5;
  const auto fillThenStroke = [&](auto&& fillPath, auto&& strokePath) {
    fillPath();
    fillWithBrush(cr, record.Brush, record.BkMode, record.BkColor, FPixelsPerInchX / 96.0, FPixelsPerInchY / 96.0);
    cairo_new_path(cr);
    strokePath();
    if (applyPen(cr, record.Pen)) cairo_stroke(cr);
    cairo_new_path(cr);
  };
  const auto fillAndStroke = [&](auto&& path) { fillThenStroke(path, path); };
  switch (record.Kind) {
    case TDrawKind::LineTo:
    case TDrawKind::Polyline:
      if (fillStraightLine(cr, record, clip.region, clip.shapes.empty())) break;
      cairo_move_to(cr, record.Points[0].X + 0.5, record.Points[0].Y + 0.5);
      for (std::size_t i = 1; i < record.Points.size(); ++i) {
        cairo_line_to(cr, record.Points[i].X + 0.5, record.Points[i].Y + 0.5);
      }
      if (applyPen(cr, record.Pen)) cairo_stroke(cr);
      break;
    case TDrawKind::Polygon: {
      cairo_set_fill_rule(cr, record.PolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      // Without a pen the fill covers the pixels whose centres lie inside the outline through
      // the corners, so that an edge along whole coordinates is crisp. A pen runs through the
      // corner pixels' centres, as lines do, and the fill under it follows its line, so that
      // no fill shows outside it.
      const bool penDrawn = record.Pen.Style != psClear && record.Pen.Mode != pmNop;
      const auto outline = [&](double shift) {
        cairo_move_to(cr, record.Points[0].X + shift, record.Points[0].Y + shift);
        for (std::size_t i = 1; i < record.Points.size(); ++i) {
          cairo_line_to(cr, record.Points[i].X + shift, record.Points[i].Y + shift);
        }
        cairo_close_path(cr);
      };
      fillThenStroke([&] { outline(penDrawn ? 0.5 : 0); }, [&] { outline(0.5); });
      break;
    }
    case TDrawKind::Rectangle:
      fillAndStroke([&] { cairo_rectangle(cr, r.Left + inset, r.Top + inset, r.Width() - 2 * inset, r.Height() - 2 * inset); });
      break;
    case TDrawKind::Ellipse:
      fillAndStroke([&] { ellipsePath(cr, r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset); });
      break;
    case TDrawKind::RoundRect:
      fillAndStroke([&] {
        const double left = r.Left + inset, top = r.Top + inset, right = r.Right - inset, bottom = r.Bottom - inset;
        const double rx = std::min(record.Corner.X / 2.0, (right - left) / 2), ry = std::min(record.Corner.Y / 2.0, (bottom - top) / 2);
        roundRectPath(cr, left, top, right, bottom, rx, ry);
      });
      break;
    case TDrawKind::FillRect:
      if (!record.Brush.Pattern && record.Brush.Style == bsSolid && clip.shapes.empty() && r.Width() > 0 &&
          r.Height() > 0 && fillImageBox(cr, clip.region, r, record.Brush.Color)) {
        break;
      }
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      fillWithBrush(cr, record.Brush, record.BkMode, record.BkColor, FPixelsPerInchX / 96.0, FPixelsPerInchY / 96.0);
      break;
    case TDrawKind::FrameRect:
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_rectangle(cr, r.Left + 1, r.Top + 1, std::max(0, r.Width() - 2), std::max(0, r.Height() - 2));
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      setColor(cr, record.Brush.Color);
      cairo_fill(cr);
      break;
    case TDrawKind::PatBlt:
      if (r.Width() <= 0 || r.Height() <= 0) break;
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      patBlt(cr, record, FPixelsPerInchX / 96.0, FPixelsPerInchY / 96.0);
      break;
    case TDrawKind::SetPixel:
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      setColor(cr, record.Color);
      cairo_rectangle(cr, r.Left, r.Top, 1, 1);
      cairo_fill(cr);
      break;
    case TDrawKind::StretchDraw: {
      // Scaling to nothing would leave the context in an error state for good.
      if (r.Width() == 0 || r.Height() == 0) break;
      const RasterOperation operation = rasterOperationOf(record.CopyMode);
      TBitmap inverted;
      const TBitmap* picture = record.Picture.get();
      if (operation.invertSource) {
        inverted.Assign(const_cast<TBitmap*>(picture));
        invertColours(inverted);
        picture = &inverted;
      }
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_clip(cr);
      const auto invertUnder = [&] {
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
      };
      if (operation.invertBefore) invertUnder();
      cairo_save(cr);
      cairo_translate(cr, r.Left, r.Top);
      cairo_scale(cr, double(r.Width()) / picture->Width(), double(r.Height()) / picture->Height());
      cairo_set_source_surface(cr, picture->Surface(), 0, 0);
      cairo_pattern_t* source = cairo_get_source(cr);
      cairo_pattern_set_filter(source, record.Smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
      cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
      cairo_set_operator(cr, operation.op);
      cairo_paint(cr);
      cairo_restore(cr);
      if (operation.invertAfter) invertUnder();
      break;
    }
    case TDrawKind::ExtTextOut: {
      if ((record.Options & ETO_OPAQUE) != 0) {
        setColor(cr, record.BkColor);
        cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
        cairo_fill(cr);
      }
      if (clipsText) {
        cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
        cairo_clip(cr);
      }
      // Where the text's origin lies in the coordinates drawn in.
      double originX = 0, originY = 0;
      if (textInPlace) {
        originX = record.Origin.X;
        originY = record.Origin.Y;
      } else {
        cairo_translate(cr, record.Origin.X, record.Origin.Y);
        cairo_rotate(cr, -record.Font.Orientation * std::numbers::pi / 1800.0);
      }
      if (record.BkMode == OPAQUE && (record.Options & ETO_OPAQUE) == 0) {
        setColor(cr, record.BkColor);
        cairo_rectangle(cr, originX, originY, total, tm.tmHeight);
        cairo_fill(cr);
      }
      const double baseline = originY + tm.tmAscent;
      setColor(cr, record.Font.Color);
      if (!textInPlace) selectFont(cr, *scaled, record.GlyphScale);
      if (!betweenPixels || keepsGlyphPlaces(cr)) {
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      } else if (!ShowGlyphsBetweenPixels(cr, textInPlace ? inPlaceFont : cairo_get_scaled_font(cr), glyphs)) {
        // Under a scaled or turned transformation the outlines are filled where the glyphs
        // stand: their pixels, unlike cairo's glyph images, are made for each place.
        const cairo_fill_rule_t fillRule = cairo_get_fill_rule(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_fill(cr);
        cairo_set_fill_rule(cr, fillRule);
      }
      faceLock.unlock();
      if (record.Font.Style.Contains(fsUnderline) || record.Font.Style.Contains(fsStrikeOut)) {
        const auto otm = scaled->GetOutlineTextMetricsW();
        if (record.Font.Style.Contains(fsUnderline)) {
          cairo_rectangle(cr, originX, baseline - otm.otmsUnderscorePosition, total,
                          std::max(1, otm.otmsUnderscoreSize));
        }
        if (record.Font.Style.Contains(fsStrikeOut)) {
          cairo_rectangle(cr, originX, baseline - otm.otmsStrikeoutPosition, total,
                          std::max(1, otm.otmsStrikeoutSize));
        }
        cairo_fill(cr);
      }
      break;
    }
    default:
      break;
  }
  cairo_new_path(cr);
  if (putsBackMatrix) cairo_set_matrix(cr, &baseMatrix);
  if (savesState) {
    cairo_restore(cr);
  } else if (putsBackOperator) {
    cairo_set_operator(cr, baseOperator);
    cairo_set_fill_rule(cr, baseFillRule);
  }
}

// ---- The canvas of a bitmap ----

class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
  ~TBitmapCanvas() override {
    if (cr_ != nullptr) cairo_destroy(cr_);
  }

 protected:
  cairo_t* context() override {
    if (bitmap_.Empty()) return nullptr;
    cairo_surface_t* surface = bitmap_.drawingSurface();
    if (cr_ == nullptr || generation_ != bitmap_.surfaceGeneration()) {
      if (cr_ != nullptr) cairo_destroy(cr_);
      cr_ = cairo_create(surface);
      generation_ = bitmap_.surfaceGeneration();
    }
    return cr_;
  }
  TSize deviceSize() const override { return TSize{bitmap_.Width(), bitmap_.Height()}; }

 private:
  TBitmap& bitmap_;
  cairo_t* cr_ = nullptr;
  std::uint64_t generation_ = 0;
};

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
  return *canvas_;
}

}  // namespace velmora::graphics
