// The old metafile format behind a placeable header: records of 16-bit words, whose
// parameters mostly come in reverse order (y before x, bottom-right before top-left).

#include <cmath>

#include "platform/graphics/Dib.h"
#include "platform/graphics/MetafilePlayer.h"
#include "platform/graphics/MetafileReaders.h"

namespace velmora::graphics::detail {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableBytes = 22;
constexpr std::size_t kWmfHeaderBytes = 18;

enum WmfFunction : std::uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETBKCOLOR = 0x0201,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTALIGN = 0x012E,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ARC = 0x0817,
  META_ELLIPSE = 0x0418,
  META_PIE = 0x081A,
  META_RECTANGLE = 0x041B,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_RESTOREDC = 0x0127,
  META_SETPIXEL = 0x041F,
  META_TEXTOUT = 0x0521,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_CHORD = 0x0830,
  META_EXTTEXTOUT = 0x0A32,
  META_POLYPOLYGON = 0x0538,
  META_DIBBITBLT = 0x0940,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPALETTE = 0x00F7,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_CREATEREGION = 0x06FF,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
};

// One record: u32 size in 16-bit words (the six header bytes included), u16 function,
// then the parameters. A parameter outside the record is a malformed file.
class WmfRecord {
 public:
  WmfRecord(const ByteReader& in, std::size_t at, std::size_t bytes) : in_(in), at_(at), bytes_(bytes) {}
  std::uint16_t function() const { return in_.U16(at_ + 4); }
  std::size_t paramBytes() const { return bytes_ - 6; }
  std::size_t paramAt(std::size_t index) const { return at_ + 6 + index * 2; }
  std::int16_t I16(std::size_t index) const { return in_.I16(checked(index * 2, 2)); }
  std::uint16_t U16(std::size_t index) const { return in_.U16(checked(index * 2, 2)); }
  std::uint32_t U32(std::size_t index) const { return in_.U32(checked(index * 2, 4)); }
  std::uint8_t byte(std::size_t offset) const { return in_.U8(checked(offset, 1)); }
  std::string bytes(std::size_t offset, std::size_t count) const {
    checked(offset, count);
    return std::string(in_.data().begin() + static_cast<std::ptrdiff_t>(at_ + 6 + offset),
                       in_.data().begin() + static_cast<std::ptrdiff_t>(at_ + 6 + offset + count));
  }
  PointF point(std::size_t yIndex) const { return PointF{double(I16(yIndex + 1)), double(I16(yIndex))}; }
  // A DIB that fills the rest of the record from parameter word index.
  std::vector<std::uint8_t> tail(std::size_t index) const {
    checked(index * 2, 0);
    return std::vector<std::uint8_t>(in_.data().begin() + static_cast<std::ptrdiff_t>(paramAt(index)),
                                     in_.data().begin() + static_cast<std::ptrdiff_t>(at_ + bytes_));
  }
  const ByteReader& reader() const { return in_; }

 private:
  std::size_t checked(std::size_t offset, std::size_t count) const {
    if (offset > paramBytes() || count > paramBytes() - offset) in_.Fail(u"a record is shorter than its parameters");
    return at_ + 6 + offset;
  }
  const ByteReader& in_;
  std::size_t at_, bytes_;
};

std::unique_ptr<TBitmap> dibOf(const std::vector<std::uint8_t>& dib) {
  auto bitmap = std::make_unique<TBitmap>();
  DecodeDib(ByteReader(dib, u"Metafile"), DibLayout{}, *bitmap);
  return bitmap;
}

// Pen: u16 style, POINTS width (the x counts), COLORREF.
GdiObject penOf(const WmfRecord& r) { return PenObject(LogPen{r.U16(0), double(r.I16(1)), ColorOfColorRef(r.U32(3))}); }

// Brush: u16 style, COLORREF, u16 hatch.
GdiObject brushOf(const WmfRecord& r) { return BrushObject(LogBrush{r.U16(0), ColorOfColorRef(r.U32(1)), r.U16(3), nullptr}); }

// Font: i16 height, width, escapement, orientation, weight; u8 italic, underline,
// strike-out, charset, output precision, clip precision, quality, pitch and family;
// the face name, up to 32 bytes ending in 0.
GdiObject fontOf(const WmfRecord& r) {
  LogFont f;
  f.height = r.I16(0);
  f.escapement = r.I16(2);
  f.weight = r.I16(4);
  f.italic = r.byte(10) != 0, f.underline = r.byte(11) != 0, f.strikeOut = r.byte(12) != 0;
  f.charset = r.byte(13);
  std::string face;
  for (std::size_t i = 18; i < 18 + 32 && i < r.paramBytes(); ++i) {
    const char c = static_cast<char>(r.byte(i));
    if (c == 0) break;
    face += c;
  }
  f.face = TextOfCharset(face, f.charset);
  return FontObject(f);
}

// Pattern brush from a DIB: u16 style, u16 colour usage, the DIB.
GdiObject patternBrushOf(const WmfRecord& r) { return PatternBrushObject(dibOf(r.tail(2))); }

// Region: i16 next in chain, i16 object type, i32 object count, i16 region size, i16
// number of scans, i16 largest scan, the bounding rectangle (four i16), then the scans:
// u16 count of x values, i16 top, i16 bottom, count / 2 pairs of i16 left and right, u16
// the count again.
GdiObject regionOf(const WmfRecord& r) {
  std::vector<std::pair<PointF, PointF>> rects;
  std::size_t at = 11;
  for (std::uint16_t scan = 0, scans = r.U16(5); scan < scans; ++scan) {
    const std::uint16_t count = r.U16(at);
    const double top = r.I16(at + 1), bottom = r.I16(at + 2);
    for (std::size_t i = 0; i + 1 < count; i += 2) rects.push_back({{double(r.I16(at + 3 + i)), top}, {double(r.I16(at + 4 + i)), bottom}});
    at += 4 + count;
  }
  return RegionObject(std::move(rects));
}

std::vector<PointF> pointsAt(const WmfRecord& r, std::size_t index, std::size_t count) {
  std::vector<PointF> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) points.push_back(PointF{double(r.I16(index + 2 * i)), double(r.I16(index + 2 * i + 1))});
  return points;
}

// Text out: u16 length, the bytes (padded to a word), i16 y, i16 x.
// Ext text out: i16 y, i16 x, u16 length, u16 options, the rectangle (four i16) when the
// options clip or fill, the bytes (padded to a word), then one i16 advance per byte.
void textOut(const WmfRecord& r, MetafilePlayer& player, bool extended) {
  const Byte charset = player.FontCharset();
  if (!extended) {
    const std::size_t length = r.U16(0);
    const std::size_t words = (length + 1) / 2;
    const String text = TextOfCharset(r.bytes(2, length), charset);
    return player.TextOut(r.point(1 + words), text, 0, std::nullopt, {});
  }
  const PointF at{double(r.I16(1)), double(r.I16(0))};
  const std::size_t length = r.U16(2);
  const Cardinal options = r.U16(3);
  std::size_t next = 4;
  std::optional<std::pair<PointF, PointF>> rect;
  if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
    rect = std::pair{PointF{double(r.I16(4)), double(r.I16(5))}, PointF{double(r.I16(6)), double(r.I16(7))}};
    next = 8;
  }
  const String text = TextOfRecord(r.bytes(next * 2, length), options, charset);
  next += (length + 1) / 2;
  std::vector<double> dx;
  if (r.paramBytes() >= (next + length) * 2 && text.size() == length) {
    for (std::size_t i = 0; i < length; ++i) dx.push_back(r.I16(next + i));
  }
  player.TextOut(at, text, options, rect, dx);
}

// Stretch DIB: u32 raster operation, u16 colour usage, i16 source height, width, y, x,
// destination height, width, y, x, then the DIB.
// DIB stretch blit: the same without the colour usage; without a DIB, one reserved word
// stands after the raster operation. DIB bit blit: u32 raster operation, i16 source y,
// x, height, width, destination y, x (a reserved word and no DIB likewise).
void blit(const WmfRecord& r, MetafilePlayer& player) {
  const std::uint32_t rop = r.U32(0);
  std::size_t i = 2;
  if (r.function() == META_STRETCHDIB) ++i;
  const bool stretch = r.function() != META_DIBBITBLT;
  const std::size_t fixedWords = stretch ? 8 : 6;
  const bool withBitmap = r.paramBytes() > (i + fixedWords + 1) * 2;
  if (!withBitmap && r.function() != META_STRETCHDIB) ++i;
  double sh = 0, sw = 0, sy, sx, dh, dw, dy, dx;
  if (stretch) {
    sh = r.I16(i), sw = r.I16(i + 1), sy = r.I16(i + 2), sx = r.I16(i + 3);
    dh = r.I16(i + 4), dw = r.I16(i + 5), dy = r.I16(i + 6), dx = r.I16(i + 7);
  } else {
    sy = r.I16(i), sx = r.I16(i + 1), dh = r.I16(i + 2), dw = r.I16(i + 3), dy = r.I16(i + 4), dx = r.I16(i + 5);
    sh = dh, sw = dw;
  }
  if (!withBitmap) return player.Blit({dx, dy}, {dx + dw, dy + dh}, nullptr, {}, rop);
  const auto bitmap = dibOf(r.tail(i + fixedWords));
  // Source rows count from the bottom of a bottom-up DIB.
  const Integer top = bitmap->Height() - static_cast<Integer>(sy + sh);
  const TRect source{static_cast<Integer>(sx), top, static_cast<Integer>(sx + sw), top + static_cast<Integer>(sh)};
  player.Blit({dx, dy}, {dx + dw, dy + dh}, bitmap.get(), source, rop);
}

void playRecord(const WmfRecord& r, MetafilePlayer& player) {
  const auto rect = [&r](std::size_t bottomIndex) {
    return std::pair{PointF{double(r.I16(bottomIndex + 3)), double(r.I16(bottomIndex + 2))},
                     PointF{double(r.I16(bottomIndex + 1)), double(r.I16(bottomIndex))}};
  };
  switch (r.function()) {
    case META_SAVEDC:
      if (!player.SaveDC()) r.reader().Fail(u"saved states are nested too deeply");
      break;
    case META_RESTOREDC: player.RestoreDC(r.I16(0)); break;
    case META_SETBKCOLOR: player.SetBkColor(ColorOfColorRef(r.U32(0))); break;
    case META_SETTEXTCOLOR: player.SetTextColor(ColorOfColorRef(r.U32(0))); break;
    case META_SETBKMODE: player.SetBkMode(r.U16(0)); break;
    case META_SETMAPMODE: player.SetMapMode(r.U16(0)); break;
    case META_SETPOLYFILLMODE: player.SetPolyFillMode(r.U16(0)); break;
    case META_SETSTRETCHBLTMODE: player.SetStretchBltMode(r.U16(0)); break;
    case META_SETTEXTALIGN: player.SetTextAlign(r.U16(0)); break;
    case META_SETWINDOWORG: player.SetWindowOrg(r.point(0)); break;
    case META_SETWINDOWEXT: player.SetWindowExt(r.point(0)); break;
    case META_SETVIEWPORTORG: player.SetViewportOrg(r.point(0)); break;
    case META_SETVIEWPORTEXT: player.SetViewportExt(r.point(0)); break;
    case META_OFFSETWINDOWORG: {
      const PointF by = r.point(0), org = player.WindowOrg();
      player.SetWindowOrg({org.x + by.x, org.y + by.y});
      break;
    }
    case META_OFFSETVIEWPORTORG: {
      const PointF by = r.point(0), org = player.ViewportOrg();
      player.SetViewportOrg({org.x + by.x, org.y + by.y});
      break;
    }
    // Scale: i16 y denominator, y numerator, x denominator, x numerator.
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
      const double yd = r.I16(0), yn = r.I16(1), xd = r.I16(2), xn = r.I16(3);
      if (xd == 0 || yd == 0) break;
      const bool window = r.function() == META_SCALEWINDOWEXT;
      const PointF e = window ? player.WindowExt() : player.ViewportExt();
      const PointF scaled{e.x * xn / xd, e.y * yn / yd};
      if (window) player.SetWindowExt(scaled);
      else player.SetViewportExt(scaled);
      break;
    }
    case META_MOVETO: player.MoveTo(r.point(0)); break;
    case META_LINETO: player.LineTo(r.point(0)); break;
    case META_RECTANGLE: player.Rectangle(rect(0).first, rect(0).second); break;
    case META_ELLIPSE: player.Ellipse(rect(0).first, rect(0).second); break;
    // Round rectangle: i16 corner height, corner width, then the rectangle.
    case META_ROUNDRECT: player.RoundRect(rect(2).first, rect(2).second, PointF{double(r.I16(1)), double(r.I16(0))}); break;
    // Arc, chord, pie: the end point, the start point (y first), then the rectangle.
    case META_ARC:
    case META_CHORD:
    case META_PIE: {
      const ArcKind kind = r.function() == META_ARC ? ArcKind::Arc : r.function() == META_CHORD ? ArcKind::Chord : ArcKind::Pie;
      player.Arc(kind, rect(4).first, rect(4).second, r.point(2), r.point(0));
      break;
    }
    case META_SETPIXEL: player.SetPixel(r.point(2), ColorOfColorRef(r.U32(0))); break;
    // Polygon, polyline: u16 count, then x, y pairs.
    case META_POLYGON: player.Polygons({pointsAt(r, 1, r.U16(0))}); break;
    case META_POLYLINE: player.Polyline(pointsAt(r, 1, r.U16(0))); break;
    // Poly-polygon: u16 number of polygons, u16 points of each, then all points.
    case META_POLYPOLYGON: {
      const std::size_t count = r.U16(0);
      std::size_t next = 1 + count;
      std::vector<std::vector<PointF>> rings;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t points = r.U16(1 + i);
        rings.push_back(pointsAt(r, next, points));
        next += 2 * points;
      }
      player.Polygons(rings);
      break;
    }
    case META_TEXTOUT: textOut(r, player, false); break;
    case META_EXTTEXTOUT: textOut(r, player, true); break;
    case META_INTERSECTCLIPRECT: player.Clip(ClipOp::Intersect, rect(0).first, rect(0).second); break;
    case META_EXCLUDECLIPRECT: player.Clip(ClipOp::Exclude, rect(0).first, rect(0).second); break;
    case META_SELECTCLIPREGION: player.SelectClipRegion(r.U16(0)); break;
    case META_PATBLT: {
      // u32 raster operation, i16 height, width, y, x.
      const double h = r.I16(2), w = r.I16(3), y = r.I16(4), x = r.I16(5);
      player.Blit({x, y}, {x + w, y + h}, nullptr, {}, r.U32(0));
      break;
    }
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB: blit(r, player); break;
    case META_SELECTOBJECT: player.SelectObject(r.U16(0)); break;
    case META_DELETEOBJECT: player.DeleteObject(r.U16(0)); break;
    case META_CREATEPENINDIRECT: player.AddObject(penOf(r)); break;
    case META_CREATEBRUSHINDIRECT: player.AddObject(brushOf(r)); break;
    case META_CREATEFONTINDIRECT: player.AddObject(fontOf(r)); break;
    case META_DIBCREATEPATTERNBRUSH: player.AddObject(patternBrushOf(r)); break;
    case META_CREATEREGION: player.AddObject(regionOf(r)); break;
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH: player.AddObject(GdiObject{}); break;
    default: break;  // not drawing, or not known: skipped
  }
}

}  // namespace

bool IsPlaceableWmf(const std::vector<std::uint8_t>& data) {
  return data.size() >= kPlaceableBytes && ByteReader(data, u"Metafile").U32(0) == kPlaceableKey;
}

// Placeable header, 22 bytes: u32 key 9A C6 CD D7, u16 handle, i16 left, top, right,
// bottom of the picture's box in its units, u16 units per inch, u32 reserved, u16
// checksum. Then the metafile header, 18 bytes: u16 type (1 memory, 2 disk), u16 its
// size in words (9), u16 version, u32 file size in words, u16 number of objects, u32
// largest record in words, u16 0.
MetafileHeader ReadWmfHeader(const ByteReader& in) {
  if (in.size() < kPlaceableBytes || in.U32(0) != kPlaceableKey) in.Fail(u"no placeable metafile key");
  const double width = in.I16(10) - in.I16(6), height = in.I16(12) - in.I16(8);
  const double inch = in.U16(14);
  if (inch == 0 || width == 0 || height == 0) in.Fail(u"the picture's box is empty");
  const std::uint16_t type = in.U16(kPlaceableBytes);
  if ((type != 1 && type != 2) || in.U16(kPlaceableBytes + 2) != kWmfHeaderBytes / 2) in.Fail(u"no metafile header");
  const auto pixels = [inch](double units) { return std::max<Integer>(1, static_cast<Integer>(std::lround(std::abs(units) * 96 / inch))); };
  if (pixels(width) > 0x8000 || pixels(height) > 0x8000) in.Fail(u"the picture is too large");
  return MetafileHeader{pixels(width), pixels(height)};
}

void PlayWmf(const ByteReader& in, TCanvas& canvas, Integer unitsPerPixel) {
  const MetafileHeader header = ReadWmfHeader(in);
  const PointF org{double(in.I16(6)), double(in.I16(8))};
  const PointF ext{double(in.I16(10) - in.I16(6)), double(in.I16(12) - in.I16(8))};
  const double sx = double(header.width) * unitsPerPixel / ext.x, sy = double(header.height) * unitsPerPixel / ext.y;
  const Matrix toCanvas{std::abs(sx), 0, 0, std::abs(sy), -org.x * std::abs(sx) - (sx < 0 ? header.width * unitsPerPixel : 0),
                        -org.y * std::abs(sy) - (sy < 0 ? header.height * unitsPerPixel : 0)};
  MetafilePlayer player(canvas, toCanvas, in.U16(14) / 25.4,
                        TRect{0, 0, header.width * unitsPerPixel, header.height * unitsPerPixel});
  player.SetDefaultBox(org, ext);
  player.SetObjectTableSize(in.U16(kPlaceableBytes + 10));
  std::size_t at = kPlaceableBytes + kWmfHeaderBytes;
  bool ended = false;
  while (!ended) {
    if (in.size() - at < 6) in.Fail(u"the file ends before its last record");
    const std::uint64_t bytes = std::uint64_t{in.U32(at)} * 2;
    if (bytes < 6 || bytes > in.size() - at) in.Fail(u"a record runs past the end of the file");
    const WmfRecord record(in, at, static_cast<std::size_t>(bytes));
    ended = record.function() == META_EOF;
    playRecord(record, player);
    at += static_cast<std::size_t>(bytes);
  }
}

}  // namespace velmora::graphics::detail
