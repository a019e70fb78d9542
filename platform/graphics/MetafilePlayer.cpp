/*
 * Plays metafile records on a canvas by keeping a device context of its own: mapping, world
 * transform, pen, brush, font, colours, path and current position. Selecting an object copies it
 * from the table into that state, and a drawing call sets up the canvas from the state just before
 * it draws. Points go from logical to device units through the world transform and mapping mode,
 * then to the canvas through the matrix given at construction. Path figures wait in device units
 * until a fill, stroke or clip consumes them. The state stack and the canvas's own saved states
 * must grow and shrink together.
 */
#include "platform/graphics/MetafilePlayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cairo.h>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Shaping.h"
#include "platform/graphics/SharedBitmap.h"
#include "platform/rtl/CodePages.h"

namespace velmora::graphics::detail {

using namespace rtl;

namespace {

// A pen's style word packs three fields, each read through its own mask: the line style, the end
// cap and the join.
constexpr unsigned kPenStyleMask = 0x0F;
constexpr unsigned kPenNull = 5;
constexpr unsigned kBrushSolid = 0;
constexpr unsigned kBrushNull = 1;
constexpr unsigned kBrushHatched = 2;
constexpr unsigned kBrushPattern = 3;
constexpr unsigned kEndCapMask = 0x0F00;
constexpr unsigned kEndCapSquare = 0x0100;
constexpr unsigned kEndCapFlat = 0x0200;
constexpr unsigned kJoinMask = 0xF000;
constexpr unsigned kJoinBevel = 0x1000;
constexpr unsigned kJoinMiter = 0x2000;
constexpr unsigned kModifyIdentity = 1;
constexpr unsigned kModifyLeftMultiply = 2;
constexpr unsigned kModifyRightMultiply = 3;
constexpr unsigned kModifySet = 4;
// Curves become this many segments per full turn at most, fewer for small ones.
constexpr int kSegmentsPerTurn = 96;
// Canvas coordinates are kept to this range, so that sums the canvas makes of them (text
// extents, shape bounds) stay inside its integers whatever a damaged file says.
constexpr double kLargestCoordinate = 1 << 24;
// The longest text a record draws; a report picture's texts are far shorter.
constexpr std::size_t kLongestText = 1024;
// The deepest nesting of saved states. Drawings nest a few; each keeps the clip it
// saved, so a file nesting thousands, each with a large clip, would ask for gigabytes.
constexpr std::size_t kDeepestSave = 256;

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp has to come before the
// conversion, which could not hold an arbitrarily large double.
Integer rounded(double value) {
  return static_cast<Integer>(std::lround(std::clamp(value, -kLargestCoordinate, kLargestCoordinate)));
}

// The cubic Bernstein form: t = 0 gives a and t = 1 gives d exactly, so consecutive curves that
// share an end point meet without a gap.
PointF bezierPoint(PointF a, PointF b, PointF c, PointF d, double t) {
  const double u = 1 - t;
  return {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
          u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y};
}

}  // namespace

GdiObject PenObject(const LogPen& pen) {
  GdiObject object;
  object.kind = GdiObject::Pen;
  object.pen = pen;
  return object;
}

GdiObject BrushObject(const LogBrush& brush) {
  GdiObject object;
  object.kind = GdiObject::Brush;
  object.brush = brush;
  return object;
}

GdiObject FontObject(const LogFont& font) {
  GdiObject object;
  object.kind = GdiObject::Font;
  object.font = font;
  return object;
}

GdiObject RegionObject(std::vector<std::pair<PointF, PointF>> rects) {
  GdiObject object;
  object.kind = GdiObject::Region;
  object.region = std::move(rects);
  return object;
}

// The pattern is dereferenced, so it must not be null. Colour and hatch are fillers that
// applyBrush does not read for this style.
GdiObject PatternBrushObject(std::unique_ptr<TBitmap> pattern) {
  return BrushObject(LogBrush{kBrushPattern, clBlack, 0, TSharedBitmap::Of(*pattern)});
}

// The product applies this matrix first and n second, and the order matters. Scaling by 2 and then
// moving by 10 gives dx = 0 * 1 + 10 = 10; moving by 10 and then scaling by 2 gives dx = 10 * 2 =
// 20.
Matrix Matrix::then(const Matrix& n) const {
  return Matrix{m11 * n.m11 + m12 * n.m21, m11 * n.m12 + m12 * n.m22, m21 * n.m11 + m22 * n.m21,
                m21 * n.m12 + m22 * n.m22, dx * n.m11 + dy * n.m21 + n.dx, dx * n.m12 + dy * n.m22 + n.dy};
}

// A charset without a case of its own is read as code page 1252.
String TextOfCharset(std::string_view bytes, Byte charset) {
  Cardinal codePage = 1252;
  switch (charset) {
    case SHIFTJIS_CHARSET: codePage = 932; break;
    case GB2312_CHARSET: codePage = 936; break;
    case HANGEUL_CHARSET: codePage = 949; break;
    case CHINESEBIG5_CHARSET: codePage = 950; break;
    case GREEK_CHARSET: codePage = 1253; break;
    case TURKISH_CHARSET: codePage = 1254; break;
    case HEBREW_CHARSET: codePage = 1255; break;
    case ARABIC_CHARSET: codePage = 1256; break;
    case BALTIC_CHARSET: codePage = 1257; break;
    case RUSSIAN_CHARSET: codePage = 1251; break;
    case THAI_CHARSET: codePage = 874; break;
    case EASTEUROPE_CHARSET: codePage = 1250; break;
    default: break;
  }
  return AnsiToString(bytes, codePage);
}

String TextOfRecord(std::string_view bytes, Cardinal options, Byte charset) {
  if ((options & ETO_GLYPH_INDEX) == 0) return TextOfCharset(bytes, charset);
  String glyphs;
  // Each byte is one glyph number. Going through unsigned char keeps 0xE9 at 0x00E9; a signed char
  // would be extended to 0xFFE9.
  for (const char c : bytes) glyphs += static_cast<char16_t>(static_cast<unsigned char>(c));
  return glyphs;
}

MetafilePlayer::MetafilePlayer(TCanvas& canvas, const Matrix& deviceToCanvas, double devicePixelsPerMm, const TRect& frame)
    : canvas_(canvas), toCanvas_(deviceToCanvas), devicePixelsPerMm_(devicePixelsPerMm), frame_(frame) {
  // Height 0 makes applyFont use its default size, so text drawn before any font is selected still
  // comes out readable.
  state_.font.height = 0;
  state_.font.face = u"Arial";
}

// ---- objects ----

bool MetafilePlayer::AddObject(const GdiObject& object) {
  // The object takes the lowest free slot, so a slot emptied by DeleteObject is used again before
  // later ones. Records name objects by slot number, so this order decides which object a later
  // record means. False means the table is full.
  for (auto& slot : objects_) {
    if (!slot) {
      slot = object;
      return true;
    }
  }
  return false;
}

// Unlike AddObject, the caller names the slot, and whatever was in it is replaced. False means the
// index lies outside the table.
bool MetafilePlayer::PutObject(std::size_t index, const GdiObject& object) {
  if (index >= objects_.size()) return false;
  objects_[index] = object;
  return true;
}

// The object is copied into the state, so deleting or replacing its slot afterwards does not
// change what is drawn. An empty or unknown slot leaves the current selection alone. A region is
// not kept as a selection: it replaces the clip at once, with its rectangles taken in logical
// units.
void MetafilePlayer::SelectObject(std::size_t index) {
  if (index >= objects_.size() || !objects_[index]) return;
  const GdiObject& object = *objects_[index];
  switch (object.kind) {
    case GdiObject::Pen: state_.pen = object.pen, state_.selectedPen = index; break;
    case GdiObject::Brush: state_.brush = object.brush, state_.selectedBrush = index; break;
    case GdiObject::Font: state_.font = object.font, state_.selectedFont = index; break;
    case GdiObject::Region: ClipRegion(RegionOp::Copy, object.region, false); break;
    default: break;
  }
}

// A slot that holds no region, or no slot at all, drops the clip back to the whole frame.
void MetafilePlayer::SelectClipRegion(std::size_t index) {
  if (index < objects_.size() && objects_[index] && objects_[index]->kind == GdiObject::Region) {
    return ClipRegion(RegionOp::Copy, objects_[index]->region, false);
  }
  SelectClip(std::nullopt, false);
}

// Stock objects by their system index: white, light grey, grey, dark grey, black and null
// brushes; white, black and null pens; 10 to 17 the fonts.
void MetafilePlayer::SelectStockObject(unsigned stock) {
  static constexpr TColor kBrushGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (stock <= 4) state_.brush = LogBrush{kBrushSolid, kBrushGreys[stock], 0, nullptr};
  else if (stock == 5) state_.brush = LogBrush{kBrushNull, clWhite, 0, nullptr};
  else if (stock == 6) state_.pen = LogPen{0, 0, clWhite};
  else if (stock == 7) state_.pen = LogPen{0, 0, clBlack};
  else if (stock == 8) state_.pen = LogPen{kPenNull, 0, clBlack};
  else if (stock >= 10 && stock <= 17) state_.font = LogFont{-16, 0, 400, false, false, false, DEFAULT_CHARSET, u"Arial"};
  // A stock object has no slot in the table, so the index remembered for its kind is cleared.
  if (stock <= 5) state_.selectedBrush.reset();
  else if (stock <= 8) state_.selectedPen.reset();
  else state_.selectedFont.reset();
}

void MetafilePlayer::DeleteObject(std::size_t index) {
  if (index >= objects_.size()) return;
  // A selected object stays in use until another is selected.
  objects_[index].reset();
}

// ---- device context ----

void MetafilePlayer::SetMapMode(unsigned mode) {
  // The range check must come before the cast; a number outside 1 to 8 leaves the mapping mode as
  // it was.
  if (mode >= 1 && mode <= 8) state_.mapMode = static_cast<MapMode>(mode);
}

void MetafilePlayer::SetWindowExt(PointF e) {
  // A zero extent is ignored, because logicalToDevice divides by the window extent and a zero
  // viewport extent would flatten the drawing.
  if (e.x == 0 || e.y == 0) return;
  state_.windowExt = e;
  state_.windowSet = true;
}

void MetafilePlayer::SetViewportExt(PointF e) {
  if (e.x == 0 || e.y == 0) return;
  state_.viewportExt = e;
  state_.viewportSet = true;
}

// Window and viewport get the same box, so the mapping starts as the identity: the scale is ext /
// ext = 1 and the offset org - org * 1 = 0. Neither component of ext may be 0, as the scale
// divides by it. The flags windowSet and viewportSet stay as they are, so a default box does not
// pass for extents set by a record.
void MetafilePlayer::SetDefaultBox(PointF org, PointF ext) {
  state_.mapMode = MapMode::Anisotropic;
  state_.windowOrg = state_.viewportOrg = org;
  state_.windowExt = state_.viewportExt = ext;
}

void MetafilePlayer::ModifyWorldTransform(const Matrix& m, unsigned mode) {
  switch (mode) {
    case kModifyIdentity: state_.world = Matrix{}; break;
    // Left multiplication applies m before the transform already in force, right multiplication
    // applies it after. An unknown mode changes nothing.
    case kModifyLeftMultiply: state_.world = m.then(state_.world); break;
    case kModifyRightMultiply: state_.world = state_.world.then(m); break;
    case kModifySet: state_.world = m; break;
    default: break;
  }
}

// Builds the page mapping from the mode and puts the world transform in front of it. The fixed
// modes turn a logical unit into millimetres and then device pixels: at 4 pixels per mm, 100 units
// of LoMetric are 100 * 0.1 * 4 = 40 pixels. Their y scale is negative because logical y points up
// there while device y points down.
Matrix MetafilePlayer::logicalToDevice() const {
  const State& s = state_;
  double sx = 1, sy = 1;
  switch (s.mapMode) {
    case MapMode::Text: break;
    case MapMode::LoMetric: sx = 0.1 * devicePixelsPerMm_, sy = -sx; break;
    case MapMode::HiMetric: sx = 0.01 * devicePixelsPerMm_, sy = -sx; break;
    case MapMode::LoEnglish: sx = 0.254 * devicePixelsPerMm_, sy = -sx; break;
    case MapMode::HiEnglish: sx = 0.0254 * devicePixelsPerMm_, sy = -sx; break;
    case MapMode::Twips: sx = 25.4 / 1440 * devicePixelsPerMm_, sy = -sx; break;
    case MapMode::Isotropic:
    case MapMode::Anisotropic:
      sx = s.viewportExt.x / s.windowExt.x;
      sy = s.viewportExt.y / s.windowExt.y;
      // Isotropic takes the smaller scale for both axes but keeps each sign: 0.5 and -0.25 become
      // 0.25 and -0.25, so a flipped axis stays flipped.
      if (s.mapMode == MapMode::Isotropic) {
        const double least = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(least, sx), sy = std::copysign(least, sy);
      }
      break;
  }
  // The offsets send the window origin to the viewport origin. With a scale of 0.5, window origin
  // 100 and viewport origin 0, dx is 0 - 100 * 0.5 = -50, so logical 100 lands on 0.
  const Matrix page{sx, 0, 0, sy, s.viewportOrg.x - s.windowOrg.x * sx, s.viewportOrg.y - s.windowOrg.y * sy};
  return s.world.then(page);
}

TPoint MetafilePlayer::canvasPoint(PointF logical) const {
  const PointF p = logicalToCanvas().apply(logical);
  return TPoint{rounded(p.x), rounded(p.y)};
}

// For points already in device units, such as path figures and device clip rectangles; the mapping
// mode and world transform must not be applied to them again.
TPoint MetafilePlayer::deviceToCanvasPoint(PointF device) const {
  const PointF p = toCanvas_.apply(device);
  return TPoint{rounded(p.x), rounded(p.y)};
}

std::vector<TPoint> MetafilePlayer::canvasPoints(const std::vector<PointF>& logical) const {
  // The matrix is worked out once for the whole list, not once per point as canvasPoint would do.
  const Matrix m = logicalToCanvas();
  std::vector<TPoint> out;
  out.reserve(logical.size());
  for (const PointF& p : logical) {
    const PointF c = m.apply(p);
    out.push_back(TPoint{rounded(c.x), rounded(c.y)});
  }
  return out;
}

// The bounding box of all four corners, with its edges in order even when the mapping mirrors. Two
// corners are not enough under rotation: turned by 45 degrees, the square (0, 0) to (10, 10) has
// those corners at x = 0 both times, and only the other two show that it reaches from -7 to 7.
TRect MetafilePlayer::canvasRect(PointF a, PointF b) const {
  const TPoint p[4] = {canvasPoint(a), canvasPoint(b), canvasPoint({a.x, b.y}), canvasPoint({b.x, a.y})};
  TRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (const TPoint& q : p) {
    r.Left = std::min(r.Left, q.X), r.Top = std::min(r.Top, q.Y);
    r.Right = std::max(r.Right, q.X), r.Bottom = std::max(r.Bottom, q.Y);
  }
  return r;
}

// How a logical length grows on the canvas: the square root of the area scale.
double MetafilePlayer::lineScale() const {
  // A mapping that scales x by 2 and y by 8 gives sqrt(16) = 4. Rotation leaves the determinant
  // alone, and the absolute value takes care of mirroring.
  const Matrix m = logicalToCanvas();
  return std::sqrt(std::abs(m.m11 * m.m22 - m.m12 * m.m21));
}

bool MetafilePlayer::SaveDC() {
  // A refused save touches neither stack, so the two stay level.
  if (saved_.size() >= kDeepestSave) return false;
  saved_.push_back(state_);
  canvas_.SaveDC();
  return true;
}

// With three states saved, -1 pops one, 2 pops 3 - 2 + 1 = 2 and 1 pops all three. Zero and depths
// past the stack pop nothing, and a negative count larger than the stack is ignored as a whole.
void MetafilePlayer::RestoreDC(int which) {
  // Negative counts back from the last save; positive names a depth.
  std::size_t pops = which < 0 ? static_cast<std::size_t>(-static_cast<long>(which))
                               : (static_cast<std::size_t>(which) <= saved_.size() && which > 0 ? saved_.size() - which + 1 : 0);
  if (pops > saved_.size()) return;
  for (; pops > 0; --pops) {
    // One canvas restore goes with each popped state, which also brings back the clip, since that
    // is kept on the canvas and not in the state. The figures in path_ are outside the state and
    // are not restored.
    state_ = saved_.back();
    saved_.pop_back();
    canvas_.RestoreDC(-1);
  }
}

// ---- canvas attributes ----

void MetafilePlayer::applyPen() {
  TPen& pen = canvas_.Pen();
  const unsigned style = state_.pen.style & kPenStyleMask;
  // The cast relies on line styles 0 to 6 having the same numbers as TPenStyle; anything above is
  // drawn solid.
  pen.SetStyle(style <= 6 ? static_cast<TPenStyle>(style) : psSolid);
  pen.SetColor(state_.pen.color);
  pen.SetMode(pmCopy);
  // A style of 0x2200, for example, gives a miter join and a flat cap over line style 0. A cap or
  // join not named here becomes round.
  const unsigned cap = state_.pen.style & kEndCapMask, join = state_.pen.style & kJoinMask;
  pen.SetEndCap(cap == kEndCapSquare ? pecSquare : cap == kEndCapFlat ? pecFlat : pecRound);
  pen.SetJoin(join == kJoinBevel ? pjBevel : join == kJoinMiter ? pjMiter : pjRound);
  // Width 0 is one device pixel, as is anything thinner.
  const double unit = std::abs(toCanvas_.m11);
  // The unit is one device pixel measured on the canvas. With a unit of 4, a pen of width 3 at
  // line scale 1 is widened to 4, while a pen of width 10 at scale 0.5 keeps its 5.
  const double width = state_.pen.width <= 0 ? unit : std::max(unit, state_.pen.width * lineScale());
  pen.SetWidth(std::max<Integer>(1, rounded(width)));
}

void MetafilePlayer::applyBrush(const LogBrush& brush) {
  TBrush& canvasBrush = canvas_.Brush();
  // Drops the pattern of an earlier brush first, so that it cannot show through a solid or hatched
  // one.
  canvasBrush.SetBitmap(nullptr);
  switch (brush.style) {
    case kBrushSolid:
      canvasBrush.SetColor(brush.color);
      canvasBrush.SetStyle(bsSolid);
      break;
    case kBrushHatched:
      canvasBrush.SetColor(brush.color);
      // Hatches 0 to 5 map by offset onto the brush styles that start at bsHorizontal; a larger
      // number falls back to solid.
      canvasBrush.SetStyle(brush.hatch <= 5 ? static_cast<TBrushStyle>(bsHorizontal + brush.hatch) : bsSolid);
      break;
    case kBrushNull: canvasBrush.SetStyle(bsClear); break;
    default:
      // Pattern brushes arrive here, and so do styles not handled above. Without a bitmap there is
      // nothing to paint with, so the brush becomes clear.
      if (brush.pattern) {
        canvasBrush.SetStyle(bsSolid);
        canvasBrush.SetBitmap(brush.pattern.get());
      } else {
        canvasBrush.SetStyle(bsClear);
      }
      break;
  }
  // The background mode and colour come from the state and not from the brush, so they are set
  // again with each brush applied.
  canvas_.SetBkMode(state_.bkMode);
  canvas_.SetBkColor(state_.bkColor);
}

// Must run before text is measured or placed: the widths, metrics and orientation TextOut reads
// come from the canvas font set up here.
void MetafilePlayer::applyFont() {
  const LogFont& f = state_.font;
  TFont& font = canvas_.Font();
  font.SetName(f.face.empty() ? String(u"Arial") : f.face);
  font.SetCharset(f.charset);
  TFontStyles style;
  if (f.weight >= 600) style.Include(fsBold);
  if (f.italic) style.Include(fsItalic);
  if (f.underline) style.Include(fsUnderline);
  if (f.strikeOut) style.Include(fsStrikeOut);
  font.SetStyle(style);
  font.SetColor(state_.textColor);
  const Matrix m = logicalToCanvas();
  // The length of one logical y unit on the canvas, which stays right under rotation, where m22
  // alone would shrink towards 0.
  const double yScale = std::hypot(m.m21, m.m22);
  // Height 0 asks for the default size, 12 points at the device's resolution.
  const double height = f.height == 0 ? -12.0 / 72 * 25.4 * devicePixelsPerMm_ * std::abs(toCanvas_.m22) : f.height * yScale;
  // A letter taller than the picture is a damaged file's, not a drawing's.
  const double largest = std::max({frame_.Width(), frame_.Height(), 1});
  const double kept = std::clamp(height, -largest, largest);
  // A height that would round to 0 becomes 1 or -1, because 0 stands for the default size and not
  // for a tiny letter. The sign survives, as it also does in the clamp above.
  font.SetHeight(std::abs(kept) < 1 ? (kept < 0 ? -1 : 1) : rounded(kept));
  // The world transform's rotation turns the text as well.
  const double turned = std::atan2(-m.m12, m.m11) * 1800 / std::numbers::pi;
  // Both angles are in tenths of a degree. An escapement of 900 with a world transform adding
  // another 900 gives 1800. The remainder of a negative sum is negative, so -900 is brought to
  // 2700 below.
  const int orientation = (f.escapement + rounded(turned)) % 3600;
  font.SetOrientation(orientation < 0 ? orientation + 3600 : orientation);
}

// ---- drawing ----

void MetafilePlayer::addToPath(const std::vector<PointF>& logical, bool closed, bool continues) {
  // Points are stored in device units, so the mapping in force when they are added counts, and a
  // later change of mapping does not move them.
  const Matrix m = logicalToDevice();
  // A new figure starts when the caller asks for one, when there is none yet, or when the last one
  // was closed; a closed figure is never extended.
  if (!continues || path_.empty() || path_.back().closed) path_.push_back(Figure{});
  for (const PointF& p : logical) path_.back().points.push_back(m.apply(p));
  path_.back().closed = closed;
}

void MetafilePlayer::MoveTo(PointF p) {
  state_.position = p;
  // A move inside a path opens a new figure at p. If nothing follows, its single point is too
  // short to be filled or stroked.
  if (state_.inPath) path_.push_back(Figure{{logicalToDevice().apply(p)}, false});
}

void MetafilePlayer::LineTo(PointF p) { Polyline({p}, true); }

void MetafilePlayer::Polyline(const std::vector<PointF>& points, bool fromCurrent) {
  if (points.empty()) return;
  std::vector<PointF> line;
  if (fromCurrent) line.push_back(state_.position);
  line.insert(line.end(), points.begin(), points.end());
  // The position moves before the tests below, so a line drawn with the null pen or added to a
  // path still carries it along.
  if (fromCurrent) state_.position = points.back();
  if (state_.inPath) {
    // An open figure already ends at the current position, so that point is dropped to avoid
    // doubling it. After MoveTo A and LineTo B, LineTo C adds just C. Once the figure is closed
    // the point is kept, because it has to start the next figure.
    if (fromCurrent && !path_.empty() && !path_.back().closed) line.erase(line.begin());
    return addToPath(line, false, fromCurrent);
  }
  if ((state_.pen.style & kPenStyleMask) == kPenNull || line.size() < 2) return;
  applyPen();
  canvas_.Polyline(canvasPoints(line));
}

void MetafilePlayer::Polylines(const std::vector<std::vector<PointF>>& lines) {
  for (const auto& line : lines) Polyline(line);
}

// Flattens each cubic curve into 16 segments and hands them on as a polyline. The first curve
// takes four control points and each later one three more, starting at the previous end: 7 points
// make 2 curves and 1 + 2 * 16 = 33 flat points. Fewer than four draw nothing and leave the
// position alone, and leftover points at the end are ignored.
void MetafilePlayer::Beziers(const std::vector<PointF>& points, bool fromCurrent) {
  std::vector<PointF> control;
  if (fromCurrent) control.push_back(state_.position);
  control.insert(control.end(), points.begin(), points.end());
  if (control.size() < 4) return;
  std::vector<PointF> flat{control[0]};
  for (std::size_t i = 0; i + 3 < control.size(); i += 3) {
    for (int step = 1; step <= 16; ++step) flat.push_back(bezierPoint(control[i], control[i + 1], control[i + 2], control[i + 3], step / 16.0));
  }
  if (fromCurrent) {
    // Polyline puts the current position in front by itself, so the copy of it is removed here.
    flat.erase(flat.begin());
    return Polyline(flat, true);
  }
  if (state_.inPath) return addToPath(flat, false, false);
  Polyline(flat);
}

// Expects points in device units. A closed figure gets its first point again at the end to draw
// the closing edge; an open one is left open.
void MetafilePlayer::strokeFigures(const std::vector<Figure>& figures) {
  if ((state_.pen.style & kPenStyleMask) == kPenNull) return;
  applyPen();
  for (const Figure& figure : figures) {
    std::vector<TPoint> points;
    for (const PointF& p : figure.points) points.push_back(deviceToCanvasPoint(p));
    if (figure.closed && !points.empty()) points.push_back(points.front());
    if (points.size() >= 2) canvas_.Polyline(points);
  }
}

// Rings joined into one polygon through their first points: the joins are walked twice,
// once each way, and add nothing to either fill mode, so holes stay holes.
void MetafilePlayer::fillFigures(const std::vector<Figure>& figures, const LogBrush& brush) {
  // A null brush returns before the canvas is touched. Figures with fewer than three points
  // enclose no area and are skipped below.
  if (brush.style == kBrushNull) return;
  std::vector<TPoint> joined;
  for (const Figure& figure : figures) {
    if (figure.points.size() < 3) continue;
    const std::size_t start = joined.size();
    for (const PointF& p : figure.points) joined.push_back(deviceToCanvasPoint(p));
    // Two triangles a and b become a0 a1 a2 a0 b0 b1 b2 b0 a0: the edge from a0 to b0 is walked
    // out and back, so it encloses nothing.
    joined.push_back(joined[start]);
    if (start > 0) joined.push_back(joined.front());
  }
  if (joined.size() < 3) return;
  applyBrush(brush);
  // The pen is cleared so that the joining edges stay invisible; outlines are drawn separately by
  // strokeFigures, which applies the real pen again.
  canvas_.Pen().SetStyle(psClear);
  fillPolygon(joined);
}

void MetafilePlayer::fillPolygon(const std::vector<TPoint>& points) {
  // The canvas's own fill mode is put back afterwards, so the record's mode does not leak into
  // other drawing on that canvas.
  const Integer mode = canvas_.PolyFillMode();
  canvas_.SetPolyFillMode(state_.windingFill ? WINDING : ALTERNATE);
  canvas_.Polygon(points);
  canvas_.SetPolyFillMode(mode);
}

void MetafilePlayer::Polygons(const std::vector<std::vector<PointF>>& rings) {
  // While a path is open nothing is drawn: each ring becomes a closed figure of its own.
  if (state_.inPath) {
    for (const auto& ring : rings) addToPath(ring, true, false);
    return;
  }
  const Matrix m = logicalToDevice();
  std::vector<Figure> figures;
  for (const auto& ring : rings) {
    Figure figure{{}, true};
    for (const PointF& p : ring) figure.points.push_back(m.apply(p));
    figures.push_back(std::move(figure));
  }
  // A single ring can be filled and outlined in one canvas call. Several rings cannot, because the
  // outline would show the edges that join them, so they are filled together first and stroked one
  // by one on top.
  if (figures.size() == 1 && figures[0].points.size() >= 2 && state_.brush.style != kBrushNull) {
    applyPen();
    applyBrush(state_.brush);
    if ((state_.pen.style & kPenStyleMask) == kPenNull) canvas_.Pen().SetStyle(psClear);
    std::vector<TPoint> points;
    for (const PointF& p : figures[0].points) points.push_back(deviceToCanvasPoint(p));
    fillPolygon(points);
    return;
  }
  fillFigures(figures, state_.brush);
  strokeFigures(figures);
}

void MetafilePlayer::drawShape(const std::vector<PointF>& outline) { Polygons({outline}); }

void MetafilePlayer::Rectangle(PointF a, PointF b) {
  const Matrix m = logicalToCanvas();
  // The canvas draws rectangles upright, so a rotated or skewed one, or one that belongs in a
  // path, is sent as its four corners in ring order.
  if (!m.axisAligned() || state_.inPath) return drawShape({a, {b.x, a.y}, b, {a.x, b.y}});
  applyPen();
  applyBrush(state_.brush);
  if ((state_.pen.style & kPenStyleMask) == kPenNull) canvas_.Pen().SetStyle(psClear);
  canvas_.Rectangle(canvasRect(a, b));
}

// The starting point is not repeated at the end, since Polygons closes the ring.
std::vector<PointF> MetafilePlayer::ellipsePoints(PointF a, PointF b) const {
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, rx = std::abs(b.x - a.x) / 2, ry = std::abs(b.y - a.y) / 2;
  std::vector<PointF> points;
  for (int i = 0; i < kSegmentsPerTurn; ++i) {
    const double t = 2 * std::numbers::pi * i / kSegmentsPerTurn;
    points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  return points;
}

void MetafilePlayer::Ellipse(PointF a, PointF b) {
  if (!logicalToCanvas().axisAligned() || state_.inPath) return drawShape(ellipsePoints(a, b));
  applyPen();
  applyBrush(state_.brush);
  if ((state_.pen.style & kPenStyleMask) == kPenNull) canvas_.Pen().SetStyle(psClear);
  canvas_.Ellipse(canvasRect(a, b));
}

void MetafilePlayer::RoundRect(PointF a, PointF b, PointF corner) {
  const Matrix m = logicalToCanvas();
  if (m.axisAligned() && !state_.inPath) {
    applyPen();
    applyBrush(state_.brush);
    if ((state_.pen.style & kPenStyleMask) == kPenNull) canvas_.Pen().SetStyle(psClear);
    canvas_.RoundRect(canvasRect(a, b).Left, canvasRect(a, b).Top, canvasRect(a, b).Right, canvasRect(a, b).Bottom,
                      rounded(std::abs(corner.x * m.m11)), rounded(std::abs(corner.y * m.m22)));
    return;
  }
  const double left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  // Each radius is half the corner size, held to half the side so that opposite corners cannot
  // overlap: a corner width of 30 on a side of 20 gives min(15, 10) = 10.
  const double rx = std::min(std::abs(corner.x) / 2, (right - left) / 2), ry = std::min(std::abs(corner.y) / 2, (bottom - top) / 2);
  std::vector<PointF> outline;
  // The centres are in the order the outline visits them, from the top right by way of the top
  // left. Each quarter begins where the straight edge from the previous one ends, so the edges
  // appear without points of their own.
  const PointF centres[4] = {{right - rx, top + ry}, {left + rx, top + ry}, {left + rx, bottom - ry}, {right - rx, bottom - ry}};
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int i = 0; i <= kSegmentsPerTurn / 4; ++i) {
      const double t = std::numbers::pi / 2 * quarter + std::numbers::pi / 2 * i / (kSegmentsPerTurn / 4);
      outline.push_back({centres[quarter].x + rx * std::cos(t), centres[quarter].y - ry * std::sin(t)});
    }
  }
  drawShape(outline);
}

// The arc runs counter-clockwise on the device from the ray through start to the ray
// through end, or clockwise in the clockwise arc direction: a mapping that turns the
// logical y axis upwards (the metric and English modes, a negative extent) turns the
// logical direction round.
std::vector<PointF> MetafilePlayer::arcPoints(PointF a, PointF b, PointF start, PointF end) const {
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, rx = std::abs(b.x - a.x) / 2, ry = std::abs(b.y - a.y) / 2;
  // A flat ellipse has no angles to compute and would divide by 0; callers take the empty list as
  // nothing to draw.
  if (rx == 0 || ry == 0) return {};
  // Dividing by the radii turns the ellipse into a circle, so start and end need only give a
  // direction and need not lie on the curve. Negating y makes angles grow counter-clockwise when y
  // points down.
  const double from = std::atan2(-(start.y - cy) / ry, (start.x - cx) / rx);
  double to = std::atan2(-(end.y - cy) / ry, (end.x - cx) / rx);
  const Matrix m = logicalToDevice();
  const bool mirrored = m.m11 * m.m22 - m.m12 * m.m21 < 0;
  // Clockwise drawing and a mirrored mapping cancel out, so the direction turns round when just
  // one of them holds. From the right (angle 0) to the top (a quarter turn), the normal direction
  // keeps the quarter, while the reversed one subtracts a full turn and takes the other three
  // quarters. Equal start and end rays give a whole ellipse either way.
  if (state_.clockwise != mirrored) {
    if (to >= from) to -= 2 * std::numbers::pi;
  } else if (to <= from) {
    to += 2 * std::numbers::pi;
  }
  const int steps = std::max(2, static_cast<int>(kSegmentsPerTurn * std::abs(to - from) / (2 * std::numbers::pi)));
  std::vector<PointF> points;
  for (int i = 0; i <= steps; ++i) {
    const double t = from + (to - from) * i / steps;
    points.push_back({cx + rx * std::cos(t), cy - ry * std::sin(t)});
  }
  return points;
}

void MetafilePlayer::Arc(ArcKind kind, PointF a, PointF b, PointF start, PointF end) {
  std::vector<PointF> points = arcPoints(a, b, start, end);
  if (points.empty()) return;
  // A plain arc is an open line and does not move the current position. A chord needs no extra
  // point because closing its ring draws the straight edge; a pie adds the centre so that the
  // edges run through it.
  if (kind == ArcKind::Arc) return Polyline(points);
  if (kind == ArcKind::Pie) points.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
  drawShape(points);
}

void MetafilePlayer::ArcTo(PointF a, PointF b, PointF start, PointF end) {
  const std::vector<PointF> points = arcPoints(a, b, start, end);
  // Continuing from the current position draws a straight line to the start of the arc and leaves
  // the position at its end.
  if (!points.empty()) Polyline(points, true);
}

void MetafilePlayer::AngleArc(PointF centre, double radius, double startDegrees, double sweepDegrees) {
  // Tested first because a NaN passes through the clamp unchanged and would then be converted to
  // an integer step count.
  if (!std::isfinite(radius) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
  // Sweeps past a full turn only go round again.
  sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
  const double from = startDegrees * std::numbers::pi / 180, sweep = sweepDegrees * std::numbers::pi / 180;
  const int steps = std::max(2, static_cast<int>(kSegmentsPerTurn * std::abs(sweep) / (2 * std::numbers::pi)));
  std::vector<PointF> points;
  for (int i = 0; i <= steps; ++i) {
    const double t = from + sweep * i / steps;
    points.push_back({centre.x + radius * std::cos(t), centre.y - radius * std::sin(t)});
  }
  Polyline(points, true);
}

void MetafilePlayer::SetPixel(PointF p, TColor color) {
  const TPoint c = canvasPoint(p);
  // A pixel covers one device pixel on the canvas: where each device pixel takes 4 canvas units,
  // it is filled as a 4 by 4 square.
  const Integer unit = std::max<Integer>(1, rounded(std::abs(toCanvas_.m11)));
  canvas_.Brush().SetBitmap(nullptr);
  canvas_.Brush().SetStyle(bsSolid);
  canvas_.Brush().SetColor(color);
  canvas_.FillRect(TRect{c.X, c.Y, c.X + unit, c.Y + unit});
}

void MetafilePlayer::TextOut(PointF reference, const String& whole, Cardinal options,
                             const std::optional<std::pair<PointF, PointF>>& rect, const std::vector<double>& allDx) {
  // The text and its advances are cut at the same length, so a list with one advance per character
  // still matches after the cut.
  const String text = whole.substr(0, kLongestText);
  const std::vector<double> dx(allDx.begin(), allDx.begin() + static_cast<std::ptrdiff_t>(std::min(allDx.size(), kLongestText)));
  if (state_.textAlign & kTextAlignUpdateCp) reference = state_.position;
  applyFont();
  canvas_.Brush().SetBitmap(nullptr);
  canvas_.Brush().SetColor(state_.bkColor);
  canvas_.Brush().SetStyle(state_.bkMode == TRANSPARENT ? bsClear : bsSolid);
  canvas_.SetBkMode(state_.bkMode);
  canvas_.SetBkColor(state_.bkColor);
  // The length of one logical x unit on the canvas, which also holds for rotated text.
  const double xScale = std::hypot(logicalToCanvas().m11, logicalToCanvas().m12);
  const bool glyphNumbers = (options & ETO_GLYPH_INDEX) != 0;
  // The width the font's own advances give the text.
  const auto ownWidth = [&]() -> double {
    // Glyph numbers are not characters, so TextWidth would measure the wrong letters; their
    // advances are looked up in the font's face and scaled one by one.
    if (!glyphNumbers) return canvas_.TextWidth(text);
    const TScaledFont& font = canvas_.ScaledFont();
    const TShapingCache& cache = *ShapingCacheFor(font.Resolution().Face);
    Integer total = 0;
    for (const char16_t glyph : text) total += font.Scale(GlyphAdvanceUnits(cache, glyph));
    return total;
  };
  std::vector<Integer> advances;
  double sum = 0, width = 0;
  // Advances count only when there is exactly one per character; otherwise the list stays empty
  // and the width comes from the font.
  if (dx.size() == text.size()) {
    // Rounding the running sum keeps the last letter where the file put it.
    Integer placed = 0;
    for (double step : dx) {
      sum += step * xScale;
      // Each advance is the difference between two rounded positions. Three steps of 1.4 reach
      // 1.4, 2.8 and 4.2, placed at 1, 3 and 4, so the advances are 1, 2 and 1; rounding each step
      // alone would give 3 in all instead of 4.
      advances.push_back(rounded(sum) - placed);
      placed = rounded(sum);
    }
    width = sum;
    // Advances a damaged file made too long give way to the font's own.
    if (std::abs(sum) >= kLargestCoordinate) {
      advances.clear();
      width = ownWidth();
    }
  } else {
    width = ownWidth();
  }
  const TTextMetric metrics = canvas_.ScaledFont().GetTextMetrics();
  double alongX = 0, alongY = 0;
  // In GDI the centre value contains the right-alignment bit, and the baseline value the bottom
  // bit. Masking with the larger value and comparing for equality tells the cases apart, and left
  // or top is what remains.
  const Cardinal horizontal = state_.textAlign & kTextAlignCenter;
  if (horizontal == kTextAlignCenter) alongX = width / 2;
  else if (horizontal == kTextAlignRight) alongX = width;
  const Cardinal vertical = state_.textAlign & kTextAlignBaseline;
  if (vertical == kTextAlignBaseline) alongY = metrics.tmAscent;
  else if (vertical == kTextAlignBottom) alongY = metrics.tmHeight;
  const double angle = canvas_.Font().Orientation() * std::numbers::pi / 1800;
  const PointF at = logicalToCanvas().apply(reference);
  // Steps back from the reference point to the text's top left corner, along the turned baseline.
  // For a width of 40 centred on (100, 100) with an ascent of 12 on the baseline, upright text
  // starts at (80, 88) and text turned by 90 degrees at (88, 120).
  const PointF topLeft{at.x - alongX * std::cos(angle) - alongY * std::sin(angle),
                       at.y + alongX * std::sin(angle) - alongY * std::cos(angle)};
  TRect clip;
  const TRect* clipRect = nullptr;
  if (rect) {
    clip = canvasRect(rect->first, rect->second);
    clipRect = &clip;
  }
  // Just the options the canvas call needs are passed on; the advances are already one per
  // character.
  const Cardinal kept = options & (ETO_OPAQUE | ETO_CLIPPED | ETO_GLYPH_INDEX);
  canvas_.ExtTextOut(rounded(topLeft.x), rounded(topLeft.y), kept, clipRect, text, advances);
  if (state_.textAlign & kTextAlignUpdateCp) {
    const Matrix back = logicalToCanvas();
    const double det = back.m11 * back.m22 - back.m12 * back.m21;
    // Turning the canvas width back into logical units takes the inverse of the mapping. A mapping
    // with determinant 0 has none, so the position then stays where it is.
    if (det != 0) state_.position.x += width * std::cos(angle) * back.m22 / det;
  }
}

void MetafilePlayer::FillRect(PointF a, PointF b, const LogBrush& brush) {
  if (brush.style == kBrushNull) return;
  // Under rotation or skew the rectangle is filled as a four-cornered figure, since a canvas
  // rectangle could cover just its bounding box.
  if (!logicalToCanvas().axisAligned()) {
    const Matrix m = logicalToDevice();
    return fillFigures({Figure{{m.apply(a), m.apply({b.x, a.y}), m.apply(b), m.apply({a.x, b.y})}, true}}, brush);
  }
  applyBrush(brush);
  canvas_.FillRect(canvasRect(a, b));
}

void MetafilePlayer::Blit(PointF a, PointF b, const TBitmap* bitmap, TRect source, Cardinal rasterOperation) {
  if (bitmap == nullptr) {
    // Copies fill the shape the transformation makes of the rectangle; the others combine
    // with what lies under it inside its canvas bounds.
    if (rasterOperation == PATCOPY) return FillRect(a, b, state_.brush);
    if (rasterOperation == BLACKNESS) return FillRect(a, b, LogBrush{kBrushSolid, clBlack, 0, nullptr});
    if (rasterOperation == WHITENESS) return FillRect(a, b, LogBrush{kBrushSolid, clWhite, 0, nullptr});
    applyBrush(state_.brush);
    canvas_.PatBlt(canvasRect(a, b), rasterOperation);
    return;
  }
  const TBitmap* drawn = bitmap;
  TBitmap part;
  // Each left or top edge is clamped before its opposite, which then uses it as the lower limit,
  // so the rectangle cannot turn inside out. On a bitmap 10 wide, -5 to 20 becomes 0 to 10, and 15
  // to 20 becomes 10 to 10, which is empty and draws nothing.
  source.Left = std::clamp(source.Left, 0, bitmap->Width());
  source.Right = std::clamp(source.Right, source.Left, bitmap->Width());
  source.Top = std::clamp(source.Top, 0, bitmap->Height());
  source.Bottom = std::clamp(source.Bottom, source.Top, bitmap->Height());
  if (source.Width() == 0 || source.Height() == 0) return;
  if (source != TRect{0, 0, bitmap->Width(), bitmap->Height()}) {
    // The part gets the same pixel format as the source, so its rows can be copied as plain bytes
    // without converting pixels.
    part.SetPixelFormat(bitmap->PixelFormat());
    part.SetSize(source.Width(), source.Height());
    const int bytes = bitmap->PixelFormat() == pf8bit ? 1 : bitmap->PixelFormat() == pf24bit ? 3 : 4;
    for (Integer y = 0; y < source.Height(); ++y) {
      std::copy_n(bitmap->ScanLine(source.Top + y) + source.Left * bytes, source.Width() * bytes, part.ScanLine(y));
    }
    drawn = &part;
  }
  // Both modes belong to the canvas and are put back after the draw, as the fill mode is in
  // fillPolygon.
  const Integer mode = canvas_.StretchBltMode();
  const Cardinal copyMode = canvas_.CopyMode();
  canvas_.SetStretchBltMode(state_.smoothStretch ? HALFTONE : COLORONCOLOR);
  canvas_.SetCopyMode(rasterOperation);
  canvas_.StretchDraw(canvasRect(a, b), *drawn);
  canvas_.SetStretchBltMode(mode);
  canvas_.SetCopyMode(copyMode);
}

void MetafilePlayer::Clip(ClipOp op, PointF a, PointF b) {
  const TRect r = canvasRect(a, b);
  if (op == ClipOp::Intersect) canvas_.IntersectClipRect(r);
  else canvas_.ExcludeClipRect(r);
}

// The same as Clip for corners in device units, which bypass the mapping mode and world transform.
// The minimum and maximum put the edges in order if the canvas matrix mirrors.
void MetafilePlayer::ClipDevice(ClipOp op, PointF a, PointF b) {
  const TPoint p = deviceToCanvasPoint(a), q = deviceToCanvasPoint(b);
  const TRect r{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)};
  if (op == ClipOp::Intersect) canvas_.IntersectClipRect(r);
  else canvas_.ExcludeClipRect(r);
}

namespace {

// Owns one cairo region and destroys it at the end of its scope. It starts out empty, or takes
// over the region given in braces. It must not be copied, as both copies would destroy the same
// region.
struct RegionOwner {
  cairo_region_t* region = cairo_region_create();
  ~RegionOwner() { cairo_region_destroy(region); }
  std::vector<TRect> rects() const {
    std::vector<TRect> out;
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      // Cairo gives a corner and a size, while TRect holds edges.
      out.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return out;
  }
};

cairo_rectangle_int_t cairoRectOf(const TRect& r) { return {r.Left, r.Top, r.Width(), r.Height()}; }

}  // namespace

void MetafilePlayer::ClipRegion(RegionOp op, const std::vector<std::pair<PointF, PointF>>& rects, bool deviceUnits) {
  // The region as disjoint canvas rectangles: one rectangle at a time, overlapping ones
  // would flip a shared part twice.
  std::vector<cairo_rectangle_int_t> parts;
  parts.reserve(rects.size());
  for (const auto& [a, b] : rects) {
    const TPoint p = deviceToCanvasPoint(a), q = deviceToCanvasPoint(b);
    parts.push_back(cairoRectOf(deviceUnits ? TRect{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)}
                                            : canvasRect(a, b)));
  }
  // Made at once: joining a region's rectangles one at a time is quadratic in their number.
  RegionOwner region{cairo_region_create_rectangles(parts.data(), static_cast<int>(parts.size()))};
  // These three operations can add area to the clip, so the region is first cut to the frame to
  // keep drawing inside the picture. And and Diff can only shrink the clip and need no cut.
  if (op == RegionOp::Copy || op == RegionOp::Or || op == RegionOp::Xor) {
    const auto frame = cairoRectOf(frame_);
    RegionOwner inside;
    cairo_region_union_rectangle(inside.region, &frame);
    cairo_region_intersect(region.region, inside.region);
  }
  const std::vector<TRect> joined = region.rects();
  switch (op) {
    case RegionOp::Copy:
      // Copying an empty region must hide everything, so an empty rectangle is selected; returning
      // without a call would leave the old clip in force.
      if (joined.empty()) return canvas_.SelectClipRect(TRect{frame_.Left, frame_.Top, frame_.Left, frame_.Top});
      canvas_.SelectClipRect(joined.front());
      for (std::size_t i = 1; i < joined.size(); ++i) canvas_.UnionClipRect(joined[i]);
      return;
    case RegionOp::And: {
      // The clip meets the region's bounds, less the gaps between its rectangles.
      cairo_rectangle_int_t bounds;
      cairo_region_get_extents(region.region, &bounds);
      RegionOwner gaps;
      cairo_region_union_rectangle(gaps.region, &bounds);
      cairo_region_subtract(gaps.region, region.region);
      // Two parts spanning x 0 to 10 and 20 to 30 at the same height have bounds 0 to 30 and one
      // gap, 10 to 20, which is cut out below. Intersecting with the parts one after another would
      // leave nothing.
      canvas_.IntersectClipRect(TRect{bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height});
      for (const TRect& gap : gaps.rects()) canvas_.ExcludeClipRect(gap);
      return;
    }
    case RegionOp::Or:
      for (const TRect& part : joined) canvas_.UnionClipRect(part);
      return;
    case RegionOp::Xor:
      for (const TRect& part : joined) canvas_.XorClipRect(part);
      return;
    case RegionOp::Diff:
      for (const TRect& part : joined) canvas_.ExcludeClipRect(part);
      return;
  }
}

void MetafilePlayer::SelectClip(const std::optional<std::pair<PointF, PointF>>& rect, bool deviceUnits) {
  // Having no clip still means the frame and not the whole canvas, so drawing cannot spill out of
  // the picture.
  if (!rect) return canvas_.SelectClipRect(frame_);
  TRect r;
  if (deviceUnits) {
    const TPoint p = deviceToCanvasPoint(rect->first), q = deviceToCanvasPoint(rect->second);
    r = TRect{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)};
  } else {
    r = canvasRect(rect->first, rect->second);
  }
  // A new clip replaces the old one instead of narrowing it, so the frame has to be applied again
  // each time.
  canvas_.SelectClipRect(TRect{std::max(r.Left, frame_.Left), std::max(r.Top, frame_.Top), std::min(r.Right, frame_.Right),
                               std::min(r.Bottom, frame_.Bottom)});
}

// ---- paths ----

void MetafilePlayer::BeginPath() {
  // Figures left over from an earlier path are dropped, so that they do not join the new one.
  path_.clear();
  state_.inPath = true;
}

void MetafilePlayer::CloseFigure() {
  // Sets a flag without adding a point: strokeFigures draws the closing edge, and the next line
  // added starts a new figure.
  if (!path_.empty()) path_.back().closed = true;
}

void MetafilePlayer::AbortPath() {
  path_.clear();
  state_.inPath = false;
}

void MetafilePlayer::FillPath() {
  // Filling closes any open figure, while StrokePath leaves it open. The path is used up here, so
  // filling and then stroking the same path takes StrokeAndFillPath.
  for (auto& figure : path_) figure.closed = true;
  fillFigures(path_, state_.brush);
  path_.clear();
}

void MetafilePlayer::StrokePath() {
  strokeFigures(path_);
  path_.clear();
}

void MetafilePlayer::StrokeAndFillPath() {
  for (auto& figure : path_) figure.closed = true;
  // The fill goes first so that it does not cover the inner half of the outline.
  fillFigures(path_, state_.brush);
  strokeFigures(path_);
  path_.clear();
}

// Intersects the clip with the path and uses the path up. The figures are chained into one polygon
// through their first points, as in fillFigures, so that the canvas takes them in a single call;
// intersecting with them one by one would keep just the area they share. With fewer than three
// points the clip stays as it was.
void MetafilePlayer::SelectClipPath() {
  std::vector<TPoint> joined;
  for (const Figure& figure : path_) {
    const std::size_t start = joined.size();
    for (const PointF& p : figure.points) joined.push_back(deviceToCanvasPoint(p));
    if (joined.size() > start) joined.push_back(joined[start]);
    if (start > 0 && !joined.empty()) joined.push_back(joined.front());
  }
  if (joined.size() >= 3) canvas_.IntersectClipPolygon(joined);
  path_.clear();
}

}  // namespace velmora::graphics::detail
