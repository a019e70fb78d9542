// The enhanced metafile format: 32-bit records, each u32 type and u32 size in bytes (a
// multiple of four, eight at least), parameters in natural order.

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/graphics/Dib.h"
#include "platform/graphics/MetafilePlayer.h"
#include "platform/graphics/MetafileReaders.h"

namespace velmora::graphics::detail {

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kStockObject = 0x80000000;
constexpr std::size_t kEmfHeaderBytes = 88;

enum EmfType : std::uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_SETARCDIRECTION = 57,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
};

constexpr unsigned kRegionAnd = 1;
constexpr unsigned kRegionCopy = 5;

// One record; offsets count from its start. A field outside the record is a malformed
// file.
class EmfRecord {
 public:
  EmfRecord(const ByteReader& in, std::size_t at, std::size_t bytes) : in_(in), at_(at), bytes_(bytes) {}
  std::uint32_t type() const { return in_.U32(at_); }
  std::size_t size() const { return bytes_; }
  std::uint32_t U32(std::size_t offset) const { return in_.U32(checked(offset, 4)); }
  std::int32_t I32(std::size_t offset) const { return in_.I32(checked(offset, 4)); }
  std::int16_t I16(std::size_t offset) const { return in_.I16(checked(offset, 2)); }
  std::uint16_t U16(std::size_t offset) const { return in_.U16(checked(offset, 2)); }
  std::uint8_t U8(std::size_t offset) const { return in_.U8(checked(offset, 1)); }
  double F32(std::size_t offset) const {
    const float value = std::bit_cast<float>(U32(offset));
    if (!std::isfinite(value)) in_.Fail(u"a transform is not a finite number");
    return value;
  }
  PointF point(std::size_t offset) const { return PointF{double(I32(offset)), double(I32(offset + 4))}; }
  std::pair<PointF, PointF> rect(std::size_t offset) const { return {point(offset), point(offset + 8)}; }
  // A part of the record given by an offset and a length from its fields.
  std::size_t part(std::uint32_t offset, std::uint32_t length) const {
    if (offset > bytes_ || length > bytes_ - offset) in_.Fail(u"a record's data lies outside the record");
    return at_ + offset;
  }
  const ByteReader& reader() const { return in_; }

 private:
  std::size_t checked(std::size_t offset, std::size_t count) const {
    if (offset > bytes_ || count > bytes_ - offset) in_.Fail(u"a record is shorter than its fields");
    return at_ + offset;
  }
  const ByteReader& in_;
  std::size_t at_, bytes_;
};

// A DIB given by its info header's and its bits' offsets and lengths in the record.
std::unique_ptr<TBitmap> dibOf(const EmfRecord& r, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits, std::uint32_t cbBits) {
  const std::size_t header = r.part(offBmi, cbBmi);
  const std::size_t bits = r.part(offBits, cbBits);
  if (cbBmi < 12) r.reader().Fail(u"a bitmap has no header");
  // The DIB alone, so that its rows cannot reach past the record.
  std::vector<std::uint8_t> dib(r.reader().data().begin() + static_cast<std::ptrdiff_t>(header),
                                r.reader().data().begin() + static_cast<std::ptrdiff_t>(header + cbBmi));
  dib.insert(dib.end(), r.reader().data().begin() + static_cast<std::ptrdiff_t>(bits),
             r.reader().data().begin() + static_cast<std::ptrdiff_t>(bits + cbBits));
  auto bitmap = std::make_unique<TBitmap>();
  DecodeDib(ByteReader(dib, u"Metafile"), DibLayout{0, cbBmi, false}, *bitmap);
  return bitmap;
}

// Points: the bounds (16 bytes), u32 count, then the points as i16 or i32 pairs.
std::vector<PointF> pointsOf(const EmfRecord& r, std::size_t countAt, bool small) {
  const std::size_t count = r.U32(countAt);
  const std::size_t step = small ? 4 : 8;
  r.part(static_cast<std::uint32_t>(countAt + 4), static_cast<std::uint32_t>(std::min<std::size_t>(count * step, r.size())));
  if (count > r.size() / step) r.reader().Fail(u"a record is shorter than its points");
  std::vector<PointF> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = countAt + 4 + i * step;
    points.push_back(small ? PointF{double(r.I16(at)), double(r.I16(at + 2))} : r.point(at));
  }
  return points;
}

// Poly-polygons and poly-polylines: the bounds, u32 number of figures, u32 number of
// points, u32 points of each figure, then the points.
std::vector<std::vector<PointF>> figuresOf(const EmfRecord& r, bool small) {
  const std::size_t figures = r.U32(24), total = r.U32(28);
  const std::size_t step = small ? 4 : 8;
  if (figures > r.size() / 4 || total > r.size() / step) r.reader().Fail(u"a record is shorter than its points");
  std::size_t at = 32 + figures * 4;
  std::vector<std::vector<PointF>> out;
  std::size_t used = 0;
  for (std::size_t f = 0; f < figures; ++f) {
    const std::size_t count = r.U32(32 + f * 4);
    if (count > total - used) r.reader().Fail(u"a figure has more points than the record");
    used += count;
    std::vector<PointF> points;
    for (std::size_t i = 0; i < count; ++i, at += step) {
      points.push_back(small ? PointF{double(r.I16(at)), double(r.I16(at + 2))} : r.point(at));
    }
    out.push_back(std::move(points));
  }
  return out;
}

// Transform: six 32-bit floats m11, m12, m21, m22, dx, dy.
Matrix matrixOf(const EmfRecord& r, std::size_t at) {
  return Matrix{r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
}

// Pen: u32 table index, u32 style, i32 width (x), i32 unused, COLORREF. Extended pen:
// u32 index, bitmap offsets and sizes (four u32), u32 style, u32 width, u32 brush style,
// COLORREF, ...
GdiObject penOf(const EmfRecord& r) {
  if (r.type() == EMR_CREATEPEN) return PenObject(LogPen{r.U32(12), double(r.I32(16)), ColorOfColorRef(r.U32(24))});
  return PenObject(LogPen{r.U32(28), double(r.U32(32)), ColorOfColorRef(r.U32(40))});
}

// Brush: u32 index, u32 style, COLORREF, u32 hatch.
GdiObject brushOf(const EmfRecord& r) { return BrushObject(LogBrush{r.U32(12), ColorOfColorRef(r.U32(16)), r.U32(20), nullptr}); }

// Pattern brush: u32 index, u32 colour usage, u32 offset and size of the info header,
// u32 offset and size of the bits.
GdiObject patternBrushOf(const EmfRecord& r) { return PatternBrushObject(dibOf(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28))); }

// Font: u32 index, then the logical font: i32 height, width, escapement, orientation,
// weight; u8 italic, underline, strike-out, charset, four bytes of precision, quality and
// pitch; the face name in 32 UTF-16 units ending in 0.
GdiObject fontOf(const EmfRecord& r) {
  LogFont f;
  f.height = r.I32(12);
  f.escapement = r.I32(20);
  f.weight = r.I32(28);
  f.italic = r.U8(32) != 0, f.underline = r.U8(33) != 0, f.strikeOut = r.U8(34) != 0;
  f.charset = r.U8(35);
  for (std::size_t i = 0; i < 32; ++i) {
    const char16_t c = r.U16(40 + i * 2);
    if (c == 0) break;
    f.face += c;
  }
  return FontObject(f);
}

// Text: the bounds, u32 graphics mode, two float scales, then the text record: i32 x, y
// of the reference point, u32 number of characters, u32 offset of the string, u32
// options, the rectangle (four i32), u32 offset of the advances (one u32 per character,
// two with ETO_PDY). With ETO_GLYPH_INDEX the characters are the font's glyph numbers.
void textOut(const EmfRecord& r, MetafilePlayer& player) {
  constexpr Cardinal kPdy = 0x2000;
  const PointF at = r.point(36);
  const std::size_t count = r.U32(44);
  const std::uint32_t offString = r.U32(48);
  const Cardinal options = r.U32(52);
  const bool wide = r.type() == EMR_EXTTEXTOUTW;
  if (count > r.size()) r.reader().Fail(u"a text is longer than its record");
  const std::size_t textAt = r.part(offString, static_cast<std::uint32_t>(count * (wide ? 2 : 1)));
  String text;
  if (wide) {
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char16_t>(r.reader().U16(textAt + i * 2));
  } else {
    std::string bytes(r.reader().data().begin() + static_cast<std::ptrdiff_t>(textAt),
                      r.reader().data().begin() + static_cast<std::ptrdiff_t>(textAt + count));
    text = TextOfRecord(bytes, options, player.FontCharset());
  }
  std::optional<std::pair<PointF, PointF>> rect;
  if (options & (ETO_OPAQUE | ETO_CLIPPED)) rect = r.rect(56);
  std::vector<double> dx;
  const std::uint32_t offDx = r.U32(72);
  const std::size_t step = options & kPdy ? 8 : 4;
  if (offDx != 0 && text.size() == count) {
    const std::size_t dxAt = r.part(offDx, static_cast<std::uint32_t>(count * step));
    for (std::size_t i = 0; i < count; ++i) dx.push_back(r.reader().I32(dxAt + i * step));
  }
  player.TextOut(at, text, options, rect, dx);
}

// A source rectangle whose corners do not fit the canvas's coordinates is malformed.
TRect sourceRect(const EmfRecord& r, std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  const auto fits = [](std::int64_t v) {
    return v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max();
  };
  if (!fits(left) || !fits(top) || !fits(left + width) || !fits(top + height)) {
    r.reader().Fail(u"a bitmap's source rectangle lies outside the coordinate range");
  }
  return TRect{static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(left + width),
               static_cast<Integer>(top + height)};
}

// Bit blit and stretch blit: the bounds, i32 destination x, y, width, height, u32 raster
// operation, i32 source x, y, the source transform (24 bytes), COLORREF background, u32
// colour usage, u32 offset and size of the info header, u32 offset and size of the bits;
// stretch blit then i32 source width and height.
void blit(const EmfRecord& r, MetafilePlayer& player) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  const std::uint32_t rop = r.U32(40);
  const std::uint32_t cbBmi = r.U32(88);
  if (cbBmi == 0) return player.Blit({x, y}, {x + w, y + h}, nullptr, {}, rop);
  const auto bitmap = dibOf(r, r.U32(84), cbBmi, r.U32(92), r.U32(96));
  const Integer sx = r.I32(44), sy = r.I32(48);
  Integer sw = static_cast<Integer>(w), sh = static_cast<Integer>(h);
  if (r.type() == EMR_STRETCHBLT) sw = r.I32(100), sh = r.I32(104);
  player.Blit({x, y}, {x + w, y + h}, bitmap.get(), sourceRect(r, sx, sy, sw, sh), rop);
}

// Stretch DIB bits: the bounds, i32 destination x, y, source x, y, width, height, u32
// offset and size of the info header, u32 offset and size of the bits, u32 colour usage,
// u32 raster operation, i32 destination width and height. The source's y counts from
// the bottom row of the image.
void stretchDibits(const EmfRecord& r, MetafilePlayer& player) {
  const double x = r.I32(24), y = r.I32(28);
  const Integer sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
  const double w = r.I32(72), h = r.I32(76);
  const std::uint32_t rop = r.U32(68);
  if (r.U32(52) == 0) return player.Blit({x, y}, {x + w, y + h}, nullptr, {}, rop);
  const auto bitmap = dibOf(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60));
  const std::int64_t top = std::int64_t{bitmap->Height()} - sy - sh;
  player.Blit({x, y}, {x + w, y + h}, bitmap.get(), sourceRect(r, sx, top, sw, sh), rop);
}

// Select clip region: u32 size of the region data, u32 mode, then the region: a 32-byte
// header (u32 its size, u32 type, u32 number of rectangles, u32 size, the bounding
// rectangle), then the rectangles, in device units. A copy without data drops the clip.
void selectClipRegion(const EmfRecord& r, MetafilePlayer& player) {
  const std::uint32_t bytes = r.U32(8), mode = r.U32(12);
  if (mode == kRegionCopy && bytes == 0) return player.SelectClip(std::nullopt, true);
  if (bytes == 0 || mode < kRegionAnd || mode > kRegionCopy) return;
  std::vector<std::pair<PointF, PointF>> rects;
  for (std::uint32_t i = 0, count = r.U32(16 + 8); i < count; ++i) rects.push_back(r.rect(16 + 32 + 16 * std::size_t{i}));
  player.ClipRegion(static_cast<RegionOp>(mode), rects);
}

// The header's handle count sizes the object table; an object outside it is malformed.
void putObject(const EmfRecord& r, MetafilePlayer& player, const GdiObject& object) {
  if (!player.PutObject(r.U32(8), object)) r.reader().Fail(u"an object lies outside the object table");
}

void playRecord(const EmfRecord& r, MetafilePlayer& player) {
  switch (r.type()) {
    case EMR_POLYGON16: player.Polygons({pointsOf(r, 24, true)}); break;
    case EMR_POLYGON: player.Polygons({pointsOf(r, 24, false)}); break;
    case EMR_POLYLINE16: player.Polyline(pointsOf(r, 24, true)); break;
    case EMR_POLYLINE: player.Polyline(pointsOf(r, 24, false)); break;
    case EMR_POLYLINETO16: player.Polyline(pointsOf(r, 24, true), true); break;
    case EMR_POLYLINETO: player.Polyline(pointsOf(r, 24, false), true); break;
    case EMR_POLYBEZIER16: player.Beziers(pointsOf(r, 24, true), false); break;
    case EMR_POLYBEZIER: player.Beziers(pointsOf(r, 24, false), false); break;
    case EMR_POLYBEZIERTO16: player.Beziers(pointsOf(r, 24, true), true); break;
    case EMR_POLYBEZIERTO: player.Beziers(pointsOf(r, 24, false), true); break;
    case EMR_POLYPOLYGON16: player.Polygons(figuresOf(r, true)); break;
    case EMR_POLYPOLYGON: player.Polygons(figuresOf(r, false)); break;
    case EMR_POLYPOLYLINE16: player.Polylines(figuresOf(r, true)); break;
    case EMR_POLYPOLYLINE: player.Polylines(figuresOf(r, false)); break;
    case EMR_SETWINDOWEXTEX: player.SetWindowExt(r.point(8)); break;
    case EMR_SETWINDOWORGEX: player.SetWindowOrg(r.point(8)); break;
    case EMR_SETVIEWPORTEXTEX: player.SetViewportExt(r.point(8)); break;
    case EMR_SETVIEWPORTORGEX: player.SetViewportOrg(r.point(8)); break;
    // Scale: i32 x numerator, x denominator, y numerator, y denominator.
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xd == 0 || yd == 0) break;
      const bool window = r.type() == EMR_SCALEWINDOWEXTEX;
      const PointF e = window ? player.WindowExt() : player.ViewportExt();
      if (window) player.SetWindowExt({e.x * xn / xd, e.y * yn / yd});
      else player.SetViewportExt({e.x * xn / xd, e.y * yn / yd});
      break;
    }
    case EMR_SETPIXELV: player.SetPixel(r.point(8), ColorOfColorRef(r.U32(16))); break;
    case EMR_SETMAPMODE: player.SetMapMode(r.U32(8)); break;
    case EMR_SETBKMODE: player.SetBkMode(r.U32(8)); break;
    case EMR_SETPOLYFILLMODE: player.SetPolyFillMode(r.U32(8)); break;
    case EMR_SETSTRETCHBLTMODE: player.SetStretchBltMode(r.U32(8)); break;
    case EMR_SETTEXTALIGN: player.SetTextAlign(r.U32(8)); break;
    case EMR_SETTEXTCOLOR: player.SetTextColor(ColorOfColorRef(r.U32(8))); break;
    case EMR_SETBKCOLOR: player.SetBkColor(ColorOfColorRef(r.U32(8))); break;
    case EMR_MOVETOEX: player.MoveTo(r.point(8)); break;
    case EMR_LINETO: player.LineTo(r.point(8)); break;
    case EMR_EXCLUDECLIPRECT: player.Clip(ClipOp::Exclude, r.rect(8).first, r.rect(8).second); break;
    case EMR_INTERSECTCLIPRECT: player.Clip(ClipOp::Intersect, r.rect(8).first, r.rect(8).second); break;
    case EMR_SAVEDC:
      if (!player.SaveDC()) r.reader().Fail(u"saved states are nested too deeply");
      break;
    case EMR_RESTOREDC: player.RestoreDC(r.I32(8)); break;
    case EMR_SETWORLDTRANSFORM: player.SetWorldTransform(matrixOf(r, 8)); break;
    case EMR_MODIFYWORLDTRANSFORM: player.ModifyWorldTransform(matrixOf(r, 8), r.U32(32)); break;
    case EMR_SELECTOBJECT: {
      const std::uint32_t index = r.U32(8);
      if (index & kStockObject) player.SelectStockObject(index & ~kStockObject);
      else player.SelectObject(index);
      break;
    }
    case EMR_DELETEOBJECT: player.DeleteObject(r.U32(8)); break;
    case EMR_CREATEPEN:
    case EMR_EXTCREATEPEN: putObject(r, player, penOf(r)); break;
    case EMR_CREATEBRUSHINDIRECT: putObject(r, player, brushOf(r)); break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: putObject(r, player, patternBrushOf(r)); break;
    case EMR_EXTCREATEFONTINDIRECTW: putObject(r, player, fontOf(r)); break;
    case EMR_RECTANGLE: player.Rectangle(r.rect(8).first, r.rect(8).second); break;
    case EMR_ELLIPSE: player.Ellipse(r.rect(8).first, r.rect(8).second); break;
    // Round rectangle: the rectangle, then the corner's width and height.
    case EMR_ROUNDRECT: player.RoundRect(r.rect(8).first, r.rect(8).second, r.point(24)); break;
    // Arc, chord, pie: the rectangle, the start point, the end point.
    case EMR_ARC: player.Arc(ArcKind::Arc, r.rect(8).first, r.rect(8).second, r.point(24), r.point(32)); break;
    case EMR_CHORD: player.Arc(ArcKind::Chord, r.rect(8).first, r.rect(8).second, r.point(24), r.point(32)); break;
    case EMR_PIE: player.Arc(ArcKind::Pie, r.rect(8).first, r.rect(8).second, r.point(24), r.point(32)); break;
    case EMR_ARCTO: player.ArcTo(r.rect(8).first, r.rect(8).second, r.point(24), r.point(32)); break;
    // Angle arc: the centre (two i32), u32 radius, f32 start and sweep in degrees.
    case EMR_ANGLEARC: player.AngleArc(r.point(8), r.U32(16), r.F32(20), r.F32(24)); break;
    case EMR_SETARCDIRECTION: player.SetArcDirection(r.U32(8)); break;
    case EMR_BEGINPATH: player.BeginPath(); break;
    case EMR_ENDPATH: player.EndPath(); break;
    case EMR_CLOSEFIGURE: player.CloseFigure(); break;
    case EMR_FILLPATH: player.FillPath(); break;
    case EMR_STROKEPATH: player.StrokePath(); break;
    case EMR_STROKEANDFILLPATH: player.StrokeAndFillPath(); break;
    case EMR_SELECTCLIPPATH: player.SelectClipPath(); break;
    case EMR_ABORTPATH: player.AbortPath(); break;
    case EMR_EXTSELECTCLIPRGN: selectClipRegion(r, player); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: blit(r, player); break;
    case EMR_STRETCHDIBITS: stretchDibits(r, player); break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: textOut(r, player); break;
    default: break;  // not drawing, or not known: skipped
  }
}

}  // namespace

bool IsEmf(const std::vector<std::uint8_t>& data) {
  const ByteReader in(data, u"Metafile");
  return data.size() >= 108 && in.U32(0) == EMR_HEADER && in.U32(40) == kEmfSignature;
}

// Header record: u32 type 1, u32 size, the bounds in device pixels (four i32, edges
// included), the frame in hundredths of a millimetre (four i32, edges included), u32
// signature " EMF", u32 version, u32 file size, u32 number of records, u16 number of
// handles, u16 reserved, u32 description length and offset, u32 palette entries, the
// reference device's size in pixels (two i32) and in millimetres (two i32).
MetafileHeader ReadEmfHeader(const ByteReader& in) {
  if (in.size() < kEmfHeaderBytes || in.U32(0) != EMR_HEADER || in.U32(40) != kEmfSignature) in.Fail(u"no EMF header");
  const double frameWidth = double(in.I32(32)) - in.I32(24), frameHeight = double(in.I32(36)) - in.I32(28);
  if (frameWidth <= 0 || frameHeight <= 0) in.Fail(u"the picture's frame is empty");
  if (in.I32(72) <= 0 || in.I32(76) <= 0 || in.I32(80) <= 0 || in.I32(84) <= 0) in.Fail(u"no reference device");
  const auto pixels = [](double hundredthsMm) { return std::max<Integer>(1, static_cast<Integer>(std::lround(hundredthsMm * 96 / 2540))); };
  if (frameWidth > 2540.0 * 0x8000 / 96 || frameHeight > 2540.0 * 0x8000 / 96) in.Fail(u"the picture is too large");
  return MetafileHeader{pixels(frameWidth), pixels(frameHeight)};
}

void PlayEmf(const ByteReader& in, TCanvas& canvas, Integer unitsPerPixel) {
  const MetafileHeader header = ReadEmfHeader(in);
  // The frame on the reference device, in its pixels.
  const double pxPerMmX = double(in.I32(72)) / in.I32(80), pxPerMmY = double(in.I32(76)) / in.I32(84);
  const double left = in.I32(24) / 100.0 * pxPerMmX, top = in.I32(28) / 100.0 * pxPerMmY;
  const double width = (double(in.I32(32)) - in.I32(24)) / 100.0 * pxPerMmX;
  const double height = (double(in.I32(36)) - in.I32(28)) / 100.0 * pxPerMmY;
  const double sx = header.width * unitsPerPixel / width, sy = header.height * unitsPerPixel / height;
  MetafilePlayer player(canvas, Matrix{sx, 0, 0, sy, -left * sx, -top * sy}, (pxPerMmX + pxPerMmY) / 2,
                        TRect{0, 0, header.width * unitsPerPixel, header.height * unitsPerPixel});
  player.SetObjectTableSize(in.U16(56));
  std::size_t at = in.U32(4);
  if (at < kEmfHeaderBytes || at > in.size()) in.Fail(u"the header record's size is wrong");
  bool ended = false;
  while (!ended) {
    if (in.size() - at < 8) in.Fail(u"the file ends before its last record");
    const std::uint32_t bytes = in.U32(at + 4);
    if (bytes < 8 || bytes % 4 != 0 || bytes > in.size() - at) in.Fail(u"a record runs past the end of the file");
    const EmfRecord record(in, at, bytes);
    ended = record.type() == EMR_EOF;
    playRecord(record, player);
    at += bytes;
  }
}

}  // namespace velmora::graphics::detail
