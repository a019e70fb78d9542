#include "platform/graphics/Metafile.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/MetafileReaders.h"
#include "platform/rtl/Streams.h"

namespace velmora::graphics {

using namespace rtl;

void TMetafile::SetWidth(Integer value) {
  FWidth = std::max(0, value);
  Changed();
}

void TMetafile::SetHeight(Integer value) {
  FHeight = std::max(0, value);
  Changed();
}

namespace {

// A file's drawing is recorded this many times finer than its pixels.
constexpr Integer kFileUnitsPerPixel = 16;
// Scaled coordinates are kept to this range, so that sums a canvas makes of them stay
// inside its integers and cairo's fixed-point numbers (24 bits before the point) hold them.
constexpr double kLargestPlace = 1 << 22;

}  // namespace

void TMetafile::Clear() {
  FRecords.clear();
  FWidth = FHeight = 0;
  unitsPerPixel_ = 1;
  enhanced_ = false;
  file_.clear();
  Changed();
}

TDrawRecord ScaledRecord(const TDrawRecord& record, double sx, double sy, Integer dx, Integer dy) {
  // Clamped after scaling: a picture of a tiny frame scales its coordinates far past an
  // integer, and a wrapped one would land on the other side of the view.
  const auto place = [](double value) {
    return static_cast<Integer>(std::lround(std::clamp(value, -kLargestPlace, kLargestPlace)));
  };
  const auto x = [&](Integer value) { return place(value * sx + dx); };
  const auto y = [&](Integer value) { return place(value * sy + dy); };
  TDrawRecord scaled = record;
  for (auto& point : scaled.Points) point = TPoint{x(point.X), y(point.Y)};
  scaled.Rect = TRect{x(record.Rect.Left), y(record.Rect.Top), x(record.Rect.Right), y(record.Rect.Bottom)};
  scaled.Bounds = TRect{x(record.Bounds.Left), y(record.Bounds.Top), x(record.Bounds.Right), y(record.Bounds.Bottom)};
  scaled.Origin = TPoint{x(record.Origin.X), y(record.Origin.Y)};
  scaled.Corner = TPoint{static_cast<Integer>(std::lround(record.Corner.X * sx)),
                         static_cast<Integer>(std::lround(record.Corner.Y * sy))};
  scaled.Pen.Width = static_cast<Integer>(std::lround(record.Pen.Width * (sx + sy) / 2));
  scaled.Font.Height = static_cast<Integer>(std::lround(record.Font.Height * sy));
  // Placed glyphs keep their exact size through the rounding of the font's height.
  if (!record.FractionalAdvances.empty() && scaled.Font.Height != 0) {
    scaled.GlyphScale = record.GlyphScale * record.Font.Height * sy / scaled.Font.Height;
  }
  // Rounding each advance alone would drift; round the running sum instead.
  double sum = 0;
  Integer placed = 0;
  const bool fractional = record.FractionalAdvances.size() == record.Advances.size();
  for (std::size_t i = 0; i < record.Advances.size(); ++i) {
    const double advance = fractional ? record.FractionalAdvances[i] * sx : record.Advances[i] * sx;
    if (fractional) scaled.FractionalAdvances[i] = advance;
    sum += advance;
    const auto next = static_cast<Integer>(std::lround(sum));
    scaled.Advances[i] = next - placed;
    placed = next;
  }
  return scaled;
}

namespace {

// The clip a canvas had before a replay, put back over whatever the records select: a
// record may narrow it but never widen it.
class OuterClip {
 public:
  explicit OuterClip(const TCanvas& canvas)
      : clipped_(canvas.HasClip()), bounds_(canvas.ClipRect()), shapes_(canvas.ClipShapes()) {
    if (!clipped_) return;
    cairo_region_t* gaps = cairo_region_create();
    const cairo_rectangle_int_t whole{bounds_.Left, bounds_.Top, bounds_.Width(), bounds_.Height()};
    cairo_region_union_rectangle(gaps, &whole);
    for (const TRect& r : canvas.ClipRects()) {
      const cairo_rectangle_int_t part{r.Left, r.Top, r.Width(), r.Height()};
      cairo_region_subtract_rectangle(gaps, &part);
    }
    for (int i = 0, n = cairo_region_num_rectangles(gaps); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(gaps, i, &r);
      gaps_.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    cairo_region_destroy(gaps);
  }
  bool clipped() const { return clipped_; }
  // Narrows the canvas's clip to the outer rectangles and, when the record dropped them,
  // to the outer shapes.
  void narrow(TCanvas& canvas, bool shapesDropped) const {
    canvas.IntersectClipRect(bounds_);
    for (const TRect& gap : gaps_) canvas.ExcludeClipRect(gap);
    if (shapesDropped)
      for (const TDrawRecord& shape : shapes_) canvas.Perform(shape);
  }

 private:
  bool clipped_;
  TRect bounds_;
  std::vector<TRect> gaps_;
  std::vector<TDrawRecord> shapes_;
};

}  // namespace

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
  if (FWidth == 0 || FHeight == 0) return;
  const double sx = double(rect.Width()) / (double(FWidth) * unitsPerPixel_);
  const double sy = double(rect.Height()) / (double(FHeight) * unitsPerPixel_);
  // The records' own clips replace one another, but the picture must never draw outside
  // the clip the canvas had when it was asked to draw it (a clipped object's frame, a
  // rounded shape's inside).
  const OuterClip outer(canvas);
  const Integer depth = canvas.SaveDC();
  // A clip the records widened is narrowed again before the next record that is not one
  // more rectangle joined to it: a region of many rectangles comes as a run of them.
  bool widened = false, shapesDropped = false;
  for (const auto& record : FRecords) {
    if (widened && record.Kind != TDrawKind::UnionClipRect) {
      outer.narrow(canvas, shapesDropped);
      widened = shapesDropped = false;
    }
    if (record.Kind == TDrawKind::RestoreDC && record.SavedIndex > 0) {
      // Depths inside the list count from where the replay started.
      TDrawRecord shifted = ScaledRecord(record, sx, sy, rect.Left, rect.Top);
      shifted.SavedIndex += depth;
      canvas.Perform(shifted);
      continue;
    }
    canvas.Perform(ScaledRecord(record, sx, sy, rect.Left, rect.Top));
    if (!outer.clipped()) continue;
    switch (record.Kind) {
      case TDrawKind::SelectClipRect:
      case TDrawKind::SelectNoClip: widened = shapesDropped = true; break;
      case TDrawKind::UnionClipRect:
      case TDrawKind::XorClipRect: widened = true; break;
      default: break;
    }
  }
  canvas.RestoreDC(depth);
}

void TMetafile::LoadFromStream(TStream& stream) {
  auto data = detail::ReadRest(stream);
  const detail::ByteReader in(data, u"Metafile");
  const bool enhanced = detail::IsEmf(data);
  if (!enhanced && !detail::IsPlaceableWmf(data)) in.Fail(u"neither a placeable WMF nor an EMF file");
  const detail::MetafileHeader header = enhanced ? detail::ReadEmfHeader(in) : detail::ReadWmfHeader(in);
  // Played into a scratch metafile first, so that a malformed record changes nothing here.
  TMetafile played;
  played.FWidth = header.width * kFileUnitsPerPixel;
  played.FHeight = header.height * kFileUnitsPerPixel;
  {
    TMetafileCanvas canvas(played, 0);
    if (enhanced) detail::PlayEmf(in, canvas, kFileUnitsPerPixel);
    else detail::PlayWmf(in, canvas, kFileUnitsPerPixel);
  }
  FRecords = std::move(played.FRecords);
  FWidth = header.width;
  FHeight = header.height;
  unitsPerPixel_ = kFileUnitsPerPixel;
  enhanced_ = enhanced;
  file_ = std::move(data);
  Changed();
}

void TMetafile::SaveToStream(TStream& stream) const {
  if (file_.empty()) throw EInvalidGraphic(u"A recorded metafile cannot be saved");
  stream.WriteBuffer(file_.data(), static_cast<Integer>(file_.size()));
}

void TMetafile::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TMetafile*>(source);
  if (other == nullptr) return TGraphic::Assign(source);
  FRecords = other->FRecords;
  FWidth = other->FWidth;
  FHeight = other->FHeight;
  unitsPerPixel_ = other->unitsPerPixel_;
  enhanced_ = other->enhanced_;
  file_ = other->file_;
  Changed();
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, Integer) : metafile_(metafile) {}

TMetafileCanvas::~TMetafileCanvas() {
  metafile_.FRecords = std::move(records_);
  // What was drawn here is no longer the file's drawing.
  metafile_.unitsPerPixel_ = 1;
  metafile_.enhanced_ = false;
  metafile_.file_.clear();
  if (metafile_.FWidth == 0 || metafile_.FHeight == 0) {
    metafile_.FWidth = std::max(0, extent_.Right);
    metafile_.FHeight = std::max(0, extent_.Bottom);
  }
  if (metafile_.OnChange) metafile_.OnChange(&metafile_);
}

TSize TMetafileCanvas::deviceSize() const { return TSize{metafile_.Width(), metafile_.Height()}; }

void TMetafileCanvas::Perform(const TDrawRecord& record) {
  records_.push_back(record);
  const auto grow = [this](const TRect& r) {
    extent_.Right = std::max(extent_.Right, r.Right);
    extent_.Bottom = std::max(extent_.Bottom, r.Bottom);
  };
  switch (record.Kind) {
    case TDrawKind::ExtTextOut: grow(record.Bounds); break;
    case TDrawKind::LineTo:
    case TDrawKind::Polyline:
    case TDrawKind::Polygon:
      for (const auto& p : record.Points) grow(TRect{p.X, p.Y, p.X + 1, p.Y + 1});
      break;
    case TDrawKind::Rectangle:
    case TDrawKind::RoundRect:
    case TDrawKind::Ellipse:
    case TDrawKind::FillRect:
    case TDrawKind::FrameRect:
    case TDrawKind::SetPixel:
    case TDrawKind::StretchDraw:
    case TDrawKind::PatBlt:
      grow(record.Rect);
      break;
    default:
      break;
  }
  TCanvas::updateClipState(record);
}

}  // namespace velmora::graphics
