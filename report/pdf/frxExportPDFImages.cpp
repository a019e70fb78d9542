// Views the vector writers do not draw: rasterised, JPEG-encoded and placed as image
// XObjects, with an uncompressed soft mask where they are transparent.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/graphics/RasterOps.h"
#include "platform/graphics/Shaping.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxUtils.h"
#include "report/pdf/PdfDeflate.h"
#include "report/pdf/frxExportPDF.h"
#include "report/pdf/frxmd5.h"

namespace velmora::report {

using rtl::AnsiString;
using rtl::TMemoryStream;

// ---------------------------------------------------------------------------------------
// Image records

Integer TPDFObjectsHelper::AddXObject(Integer id, const TfrxPDFXObjectHash& hash) {
  FXObjects.push_back({id, hash});
  return static_cast<Integer>(FXObjects.size() - 1);
}

Integer TPDFObjectsHelper::FindXObject(const TfrxPDFXObjectHash& hash) const {
  for (std::size_t i = 0; i < FXObjects.size(); ++i)
    if (FXObjects[i].ObjId != 0 && FXObjects[i].Hash == hash) return static_cast<Integer>(i);
  return -1;
}

void TPDFObjectsHelper::ClearXObject() {
  for (TfrxPDFXObject& record : FXObjects) record = TfrxPDFXObject{};
}

AnsiString TPDFObjectsHelper::OutUsedXObjects() const {
  if (FUsedXObjects.empty()) return {};
  // An image placed twice is named once: a dictionary holds each key once.
  AnsiString names = "/XObject << ";
  std::vector<Integer> named;
  for (const Integer index : FUsedXObjects) {
    if (std::find(named.begin(), named.end(), index) != named.end()) continue;
    named.push_back(index);
    names += "/Im" + std::to_string(index) + " " + ObjRef(XObjectId(index)) + " ";
  }
  return names + ">>";
}

namespace {

TfrxPDFXObjectHash digestOf(const AnsiString& bytes) { return MD5Buffer(bytes.data(), bytes.size()); }

Integer rounded(Extended value) { return static_cast<Integer>(std::llround(value)); }

void fillBitmap(graphics::TBitmap& bitmap, graphics::TColor color) {
  graphics::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(color);
  canvas.FillRect(graphics::TRect{0, 0, bitmap.Width(), bitmap.Height()});
}

// A picture's pixels from its top left corner over a colour, straight into a 32-bit
// bitmap of at most its size, as drawing it there would give them; drawing a picture kept
// at its own resolution through a canvas would copy it whole twice more.
void composeOver(graphics::TBitmap& bitmap, const graphics::TBitmap& picture, graphics::TColor color) {
  const auto rgb = static_cast<std::uint32_t>(graphics::ColorToRGB(color));
  const unsigned under[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
  const int from = picture.PixelFormat() == graphics::pf8bit ? 1 : picture.PixelFormat() == graphics::pf24bit ? 3 : 4;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* s = picture.ScanLine(y);
    std::uint8_t* d = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x, s += from, d += 4) {
      const unsigned alpha = from == 4 ? s[3] : 255;
      for (int c = 0; c < 3; ++c) {
        const unsigned value = from == 1 ? s[0] : s[c];
        d[c] = static_cast<std::uint8_t>((value * alpha + under[c] * (255 - alpha) + 127) / 255);
      }
      d[3] = 255;
    }
  }
}

bool isBarcode(TfrxView* view) { return view->ClassName() == u"TfrxBarCodeView"; }

// The alpha bytes row by row; the colour is composited over black, which the mask's /Matte
// names, and made opaque.
AnsiString alphaMask(graphics::TBitmap& bitmap) {
  AnsiString mask;
  mask.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()));
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x) {
      std::uint8_t* pixel = row + 4 * x;
      const unsigned alpha = pixel[3];
      mask.push_back(static_cast<char>(alpha));
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
      pixel[3] = 255;
    }
  }
  return mask;
}

// The bitmap's pixels move into the encoder: it is left empty.
AnsiString jpegOf(graphics::TBitmap& bitmap, Integer quality, bool grey) {
  graphics::TJPEGImage jpeg;
  jpeg.TakePixels(bitmap);
  jpeg.SetCompressionQuality(std::min<Integer>(quality, 100));
  jpeg.SetGrayscale(grey);
  TMemoryStream encoded;
  jpeg.SaveToStream(encoded);
  return AnsiString(reinterpret_cast<const char*>(encoded.Memory()), static_cast<std::size_t>(encoded.Size()));
}

}  // namespace

bool IsTransparentPNG(TfrxView* view) {
  auto* picture = dynamic_cast<TfrxPictureView*>(view);
  if (picture == nullptr || !picture->Transparent()) return false;
  // The reader keeps alpha of any kind (an alpha channel or transparent entries) as 32 bits.
  auto* png = dynamic_cast<graphics::TPngImage*>(picture->Picture()->Graphic());
  return png != nullptr && png->PixelFormat() == graphics::pf32bit;
}

// ---------------------------------------------------------------------------------------
// Writing images and masks

Integer TfrxPDFExport::OutMask(const AnsiString& mask, Integer width, Integer height) {
  const TfrxPDFXObjectHash key = digestOf(mask);
  const Integer found = FPOH->FindXObject(key);
  if (found != -1) return FPOH->XObjectId(found);
  const Integer number = FPOH->UpdateXRef();
  FPOH->AddXObject(number, key);
  line(ObjNumber(number));
  line("<< /Type /XObject");
  line("/Subtype /Image");
  line("/Width " + std::to_string(width));
  line("/Height " + std::to_string(height));
  // The colour under a mask from alpha is composited over black, so /Matte says black.
  line("/ColorSpace /DeviceGray/Matte[ 0 0 0] ");
  line("/BitsPerComponent 8");
  line("/Interpolate false");
  // A mask is mostly runs of one value: deflated as the page streams are, it costs little.
  TMemoryStream bytes;
  if (FCompressed) {
    PdfDeflateFastest({reinterpret_cast<const rtl::Byte*>(mask.data()), mask.size()}, bytes);
    line("/Filter /FlateDecode");
  } else if (!mask.empty()) {
    bytes.WriteBuffer(mask.data(), static_cast<Integer>(mask.size()));
  }
  line(" /Length " + std::to_string(bytes.Size()) + " >>");
  line("stream");
  if (FProtection) {
    CryptStream(&bytes, pdf, FSecurity.EncKey(), number);
  } else if (bytes.Size() > 0) {
    pdf->WriteBuffer(bytes.Memory(), static_cast<Integer>(bytes.Size()));
  }
  PdfWrite(pdf, "\r\nendstream\r\n");
  line("endobj");
  return number;
}

Integer TfrxPDFExport::OutImage(const TfrxPDFXObjectHash& key, const AnsiString& jpeg, Integer width,
                                Integer height, Integer mask) {
  const Integer found = FPOH->FindXObject(key);
  if (found != -1) return found;
  const Integer number = FPOH->UpdateXRef();
  const Integer index = FPOH->AddXObject(number, key);
  line(ObjNumber(number));
  line("<<");
  line("/Type /XObject");
  line("/Subtype /Image");
  line("/ColorSpace /DeviceRGB");
  line("/BitsPerComponent 8");
  line("/Filter /DCTDecode");
  line("/Width " + std::to_string(width));
  line("/Height " + std::to_string(height));
  if (mask != 0) line("/SMask " + ObjRef(mask));
  line("/Length " + std::to_string(jpeg.size()));
  line(">>");
  line("stream");
  TMemoryStream bytes;
  bytes.WriteBuffer(jpeg.data(), static_cast<Integer>(jpeg.size()));
  if (FProtection) {
    CryptStream(&bytes, pdf, FSecurity.EncKey(), number);
  } else {
    pdf->WriteBuffer(jpeg.data(), static_cast<Integer>(jpeg.size()));
  }
  line("");
  line("endstream");
  line("endobj");
  return index;
}

Integer TfrxPDFExport::OutMaskedImage(const AnsiString& jpeg, Integer width, Integer height, const AnsiString* mask) {
  if (mask == nullptr) return OutImage(digestOf(jpeg), jpeg, width, height, 0);
  const Integer maskNumber = OutMask(*mask, width, height);
  return OutImage(digestOf(*mask + jpeg), jpeg, width, height, maskNumber);
}

void TfrxPDFExport::PlaceImage(Integer index, Extended width, Extended height, Extended left, Extended top) {
  FPOH->AddUsedObject(index);
  PdfWriteLn(OutStream.get(), "q");
  PdfWriteLn(OutStream.get(), PdfFixed(width * 0.75L) + " 0 0 " + PdfFixed(height * 0.75L) + " " +
                                  PdfFixed(ToPdfX(left)) + " " + PdfFixed(ToPdfY(top + height)) + " cm");
  PdfWriteLn(OutStream.get(), "/Im" + std::to_string(index) + " Do");
  PdfWriteLn(OutStream.get(), "Q");
}

// ---------------------------------------------------------------------------------------
// A view as an image

void TfrxPDFExport::ExportViaImage(TfrxView* view) {
  // Drawn without its frame; the frame is written as vectors afterwards.
  const Extended frameWidth = view->Frame()->Width();
  struct RestoreFrame {
    TfrxView* view;
    Extended width;
    ~RestoreFrame() { view->Frame()->SetWidth(width); }
  } restore{view, frameWidth};
  if (frameWidth > 0) view->Frame()->SetWidth(0);

  const TfrxRect real = view->GetRealBounds();
  const Extended rw = real.Right - real.Left, rh = real.Bottom - real.Top;
  const Extended left = view->AbsLeft(), top = view->AbsTop();
  Extended dx = 0, dy = 0;
  if (rw != view->Width() && real.Left != left)
    dx = real.Right != left + view->Width() ? (rw - view->Width()) / 2 : rw - view->Width();
  if (rh != view->Height() && real.Top != top)
    dy = real.Bottom != top + view->Height() ? (rh - view->Height()) / 2 : rh - view->Height();

  ExportFill(view);
  auto* picture = dynamic_cast<TfrxPictureView*>(view);
  graphics::TGraphic* graphic = picture != nullptr ? picture->Picture()->Graphic() : nullptr;
  if (picture != nullptr && graphic == nullptr) {
    view->Frame()->SetWidth(frameWidth);
    ExportFrame(*view->Frame(), GetObjectRect(view));
    return;
  }

  Extended h = 1;
  if (FPrintOpt || dynamic_cast<TfrxCustomMemoView*>(view) != nullptr)
    h = view->BrushStyle() >= graphics::bsHorizontal && view->BrushStyle() <= graphics::bsDiagCross ? 1 : 3;
  Extended x0 = 0;
  if (isBarcode(view) && !FPrintOpt) {
    h = 2;
    x0 = 2;
  }

  // Transparency: the key colour, whether the view is transparent, whether a mask is drawn.
  graphics::TColor keyColor = graphics::clWhite;
  bool transparent = view->Color() == graphics::clNone && FTransparency;
  if (picture != nullptr) {
    keyColor = picture->TransparentColor();
    transparent = picture->Transparent() && FTransparency;
  }
  const bool maskDrawn = picture != nullptr ? transparent && keyColor != graphics::clNone : transparent;
  // A metafile has no pixels of its own: the frame it declares (up to 32768 pixels a side)
  // says nothing of the size worth drawing, so it is drawn at its size on the page.
  const bool metafile = dynamic_cast<graphics::TMetafile*>(graphic) != nullptr;
  const bool ownResolution = picture != nullptr && FSaveOriginalImages && !transparent && !picture->Center() && !metafile;

  Integer width = rounded(h * rw), height = rounded(h * rh);
  if (picture != nullptr && ownResolution) {
    if (picture->Stretched()) {
      width = graphic->Width();
      height = graphic->Height();
    } else {
      // The part of the picture the view shows, pixel for pixel, as the screen draws it.
      width = rw >= graphic->Width() ? graphic->Width() : rounded(rw);
      height = rh >= graphic->Height() ? graphic->Height() : rounded(rh);
    }
  }
  width = std::max<Integer>(width, 1);
  height = std::max<Integer>(height, 1);

  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf32bit);
  bitmap.SetSize(width, height);
  // A picture with a colour of its own made transparent is drawn, which leaves that colour out.
  const auto* raster =
      ownResolution && !graphic->Transparent() ? dynamic_cast<const graphics::TBitmap*>(graphic) : nullptr;
  // Undrawn pixels are the key colour (white unless a picture says otherwise), as on paper.
  const graphics::TColor paper = keyColor == graphics::clNone ? graphics::clWhite : keyColor;
  if (raster != nullptr) composeOver(bitmap, *raster, paper);
  else fillBitmap(bitmap, paper);
  if (transparent && keyColor == graphics::clNone) {
    for (Integer y = 0; y < height; ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<std::size_t>(width) * 4);
  }

  AnsiString mask;
  if (maskDrawn) {
    graphics::TBitmap shape;
    shape.SetPixelFormat(graphics::pf32bit);
    shape.SetSize(width, height);
    fillBitmap(shape, keyColor);
    view->SetDrawAsMask(true);
    try {
      view->DrawClipped(shape.Canvas(), h, h, x0 - rounded((left - dx) * h), -rounded((top - dy) * h));
    } catch (...) {
      view->SetDrawAsMask(false);
      throw;
    }
    view->SetDrawAsMask(false);
    shape.Mask(keyColor);
    // The mask bitmap is white where the key colour was: those pixels are transparent.
    mask.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (Integer y = 0; y < height; ++y) {
      const std::uint8_t* row = shape.ScanLine(y);
      for (Integer x = 0; x < width; ++x) mask.push_back(static_cast<char>(255 - row[x]));
    }
  }

  if (ownResolution) {
    if (raster == nullptr) bitmap.Canvas().Draw(0, 0, *graphic);
  } else {
    view->DrawClipped(bitmap.Canvas(), h, h, x0 - rounded((left - dx) * h), -rounded((top - dy) * h));
  }

  if (transparent && !maskDrawn) mask = alphaMask(bitmap);

  const bool lineArt = isBarcode(view) || dynamic_cast<TfrxCustomLineView*>(view) != nullptr ||
                       dynamic_cast<TfrxShapeView*>(view) != nullptr;
  const AnsiString jpegBytes = jpegOf(bitmap, lineArt ? FQuality + 5 : FQuality, lineArt);
  const Integer index = OutMaskedImage(jpegBytes, width, height, transparent ? &mask : nullptr);

  // A bitmap the view drew itself into holds the whole view, its picture already placed;
  // only a picture kept at its own resolution is placed here, where the screen puts it.
  Extended ow = rw, oh = rh;
  if (ownResolution && picture->Stretched() && picture->KeepAspectRatio()) {
    const Extended sx = graphic->Width() == 0 ? 0 : rw / graphic->Width();
    const Extended sy = graphic->Height() == 0 ? 0 : rh / graphic->Height();
    if (sx < sy) {
      oh = graphic->Height() * sx;
    } else {
      ow = graphic->Width() * sy;
    }
  } else if (ownResolution && !picture->Stretched()) {
    ow = std::min<Extended>(rw, graphic->Width());
    oh = std::min<Extended>(rh, graphic->Height());
  }
  PlaceImage(index, ow, oh, left - dx, top - dy);
  view->Frame()->SetWidth(frameWidth);
  ExportFrame(*view->Frame(), GetObjectRect(view));
}

// ---------------------------------------------------------------------------------------
// A PNG with its own transparency

Integer TfrxPDFExport::OutTransparentPNG(const graphics::TPngImage& png, Integer width, Integer height,
                                        const graphics::TRect& drawn) {
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf32bit);
  bitmap.SetSize(width, height);
  // Fully transparent to start with, so the PNG's own alpha is what the mask gets.
  for (Integer y = 0; y < height; ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<std::size_t>(width) * 4);
  bitmap.Canvas().StretchDraw(drawn, png);
  const AnsiString mask = alphaMask(bitmap);
  return OutMaskedImage(jpegOf(bitmap, FQuality, false), width, height, &mask);
}

void TfrxPDFExport::ExportTransparentPNG(TfrxPictureView* view) {
  ExportFill(view);
  auto* png = static_cast<graphics::TPngImage*>(view->Picture()->Graphic());
  std::unique_ptr<graphics::TPngImage> converted;
  if (png->ColorType() != graphics::COLOR_RGBALPHA) {
    converted = PngToAlphaPng(*png);
    png = converted.get();
  }
  // The picture goes where the preview puts it: over the view when stretched (its aspect
  // kept, and centred, when the view says so), else at its own size, maybe centred, and
  // cut at the view's edges.
  Extended left = view->AbsLeft(), top = view->AbsTop(), width = view->Width(), height = view->Height();
  const Extended pw = png->Width(), ph = png->Height();
  if (view->Stretched()) {
    if (view->KeepAspectRatio() && pw > 0 && ph > 0) {
      const Extended kx = view->Width() / pw, ky = view->Height() / ph;
      if (kx < ky) height = ph * kx;
      else width = pw * ky;
    }
  } else {
    width = pw;
    height = ph;
  }
  if (view->Center()) {
    left += (view->Width() - width) / 2;
    top += (view->Height() - height) / 2;
  }
  // Only the part inside the view and on the page is drawn, so a large picture makes no
  // larger bitmap than the paper it shows on.
  const Extended pageLeft = -FMarginLeft / 0.75L, pageRight = (FWidth - FMarginLeft) / 0.75L;
  const Extended pageTop = -FMarginTop / 0.75L, pageBottom = (FHeight - FMarginTop) / 0.75L;
  const Extended vl = std::max({left, view->AbsLeft(), pageLeft}), vt = std::max({top, view->AbsTop(), pageTop});
  const Extended vr = std::min({left + width, view->AbsLeft() + view->Width(), pageRight});
  const Extended vb = std::min({top + height, view->AbsTop() + view->Height(), pageBottom});
  if (vr > vl && vb > vt && width > 0 && height > 0) {
    const Extended b = FPrintOpt ? 3 : 1;
    const Integer bw = static_cast<Integer>(b) + rounded(b * (vr - vl));
    const Integer bh = static_cast<Integer>(b) + rounded(b * (vb - vt));
    const Extended sx = bw / (vr - vl), sy = bh / (vb - vt);
    const graphics::TRect drawn{rounded((left - vl) * sx), rounded((top - vt) * sy), rounded((left + width - vl) * sx),
                                rounded((top + height - vt) * sy)};
    PlaceImage(OutTransparentPNG(*png, bw, bh, drawn), vr - vl, vb - vt, vl, vt);
  }
  ExportFrame(*view->Frame(), GetObjectRect(view));
}

}  // namespace velmora::report

namespace velmora::report {

// ---------------------------------------------------------------------------------------
// A metafile picture as vector drawing

namespace {

// Report pixels are recorded this many times finer, so that the paths keep the
// metafile's precision.
constexpr Extended kRecordUnitsPerPixel = 16;
// Bezier handles of a quarter ellipse.
constexpr Extended kQuarterCurve = 0.5522847498L;

}  // namespace

void TfrxPDFExport::ExportMetafilePicture(TfrxPictureView* view) {
  const Extended frameWidth = view->Frame()->Width();
  struct RestoreFrame {
    TfrxView* view;
    Extended width;
    ~RestoreFrame() { view->Frame()->SetWidth(width); }
  } restore{view, frameWidth};
  if (frameWidth > 0) view->Frame()->SetWidth(0);
  graphics::TMetafile recorded;
  {
    graphics::TMetafileCanvas canvas(recorded, 0);
    view->DrawClipped(canvas, kRecordUnitsPerPixel, kRecordUnitsPerPixel, -rounded(view->AbsLeft() * kRecordUnitsPerPixel),
                      -rounded(view->AbsTop() * kRecordUnitsPerPixel));
  }
  // The outer state keeps the page's; the inner one holds the records' clip.
  PdfWriteLn(OutStream.get(), "q");
  PdfWriteLn(OutStream.get(), "q");
  graphics::TCanvas clip;
  metafileView_ = graphics::TRect{0, 0, rounded(view->Width() * kRecordUnitsPerPixel), rounded(view->Height() * kRecordUnitsPerPixel)};
  metafileClipPending_ = false;
  for (const auto& record : recorded.Records()) writeMetafileRecord(record, 1 / kRecordUnitsPerPixel, clip);
  PdfWriteLn(OutStream.get(), "Q");
  PdfWriteLn(OutStream.get(), "Q");
  view->Frame()->SetWidth(frameWidth);
  ExportFrame(*view->Frame(), GetObjectRect(view));
}

void TfrxPDFExport::placeRecordImage(const graphics::TDrawRecord& record, Extended unit, const graphics::TRect& shown) {
  using namespace graphics;
  if (record.Rect.Width() <= 0 || record.Rect.Height() <= 0) return;
  // The part of the record that shows, drawn alone at twice report resolution on a
  // transparent bitmap, or coarser where that would pass 4000 pixels a side.
  const TRect area{std::max(record.Rect.Left, shown.Left), std::max(record.Rect.Top, shown.Top),
                   std::min(record.Rect.Right, shown.Right), std::min(record.Rect.Bottom, shown.Bottom)};
  if (area.Width() <= 0 || area.Height() <= 0) return;
  constexpr Extended kWidest = 4000;
  const Extended scale = std::min({2 * unit, kWidest / area.Width(), kWidest / area.Height()});
  const Integer width = std::clamp<Integer>(rounded(area.Width() * scale), 1, 4000);
  const Integer height = std::clamp<Integer>(rounded(area.Height() * scale), 1, 4000);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(width, height);
  for (Integer y = 0; y < height; ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<std::size_t>(width) * 4);
  // A raster operation with a source becomes the blend mode that does it on the page: and
  // multiplies, or lightens, exclusive-or takes the difference; the source's inversion is
  // drawn into the image. What lies under the picture is inverted, before or after as the
  // screen does it, by white under the difference blend.
  TDrawRecord drawn = ScaledRecord(record, scale, scale, -rounded(area.Left * scale), -rounded(area.Top * scale));
  const char* blend = nullptr;
  bool invertBefore = false, invertAfter = false;
  switch (record.CopyMode) {
    case SRCAND: blend = "/GSMultiply"; break;
    case SRCPAINT:
    case MERGEPAINT: blend = "/GSLighten"; break;
    case SRCINVERT: blend = "/GSDifference"; break;
    case SRCERASE:
      blend = "/GSMultiply";
      invertBefore = true;
      break;
    case NOTSRCERASE:
      blend = "/GSLighten";
      invertAfter = true;
      break;
    default: break;
  }
  const Extended left = objectLeft_ + area.Left * unit, top = objectTop_ + area.Top * unit;
  const Extended right = left + area.Width() * unit, bottom = top + area.Height() * unit;
  const auto invertUnder = [&] { fillBlended(left, top, right, bottom, "/GSDifference", clWhite); };
  if (record.CopyMode != NOTSRCCOPY && record.CopyMode != MERGEPAINT) drawn.CopyMode = SRCCOPY;
  bitmap.Canvas().Perform(drawn);
  const AnsiString mask = alphaMask(bitmap);
  const Integer index = OutMaskedImage(jpegOf(bitmap, FQuality, false), width, height, &mask);
  if (blend != nullptr) {
    pageBlendModes_ = true;
    PdfWriteLn(OutStream.get(), "q");
    PdfWriteLn(OutStream.get(), AnsiString(blend) + " gs");
  }
  if (invertBefore) invertUnder();
  PlaceImage(index, area.Width() * unit, area.Height() * unit, left, top);
  if (blend != nullptr) PdfWriteLn(OutStream.get(), "Q");
  if (invertAfter) invertUnder();
}

void TfrxPDFExport::writeMetafileText(const graphics::TDrawRecord& record, Extended unit) {
  using namespace graphics;
  if (record.Text.empty()) return;
  rtl::TStream* out = OutStream.get();
  const auto x = [&](Extended value) { return objectLeft_ + value * unit; };
  const auto y = [&](Extended value) { return objectTop_ + value * unit; };
  const auto rectIn = [&](const TRect& r) {
    PdfWriteLn(out, PdfFixed(ToPdfX(x(r.Left))) + " " + PdfFixed(ToPdfY(y(r.Bottom))) + " " + PdfFixed(r.Width() * unit * 0.75L) +
                        " " + PdfFixed(r.Height() * unit * 0.75L) + " re");
  };
  if ((record.Options & ETO_OPAQUE) != 0 && record.Rect.Width() > 0 && record.Rect.Height() > 0) {
    SetFillColor(ColorToRGB(record.BkColor));
    rectIn(record.Rect);
    PdfWriteLn(out, "f");
  }
  // Glyph numbers have no characters to set in a page font: their outlines are filled
  // where the screen draws the glyphs, in the face the screen resolves the font to.
  const bool glyphNumbers = (record.Options & ETO_GLYPH_INDEX) != 0;
  std::shared_ptr<TShapingCache> outlines;
  TfrxPDFFont* pdfFont = nullptr;
  // The cell is the one the screen draws the text in: its top is the record's origin and
  // its baseline the font's ascent below, by the text metric's ascent and descent, not the
  // typographic ones of the outline metric; in ems.
  Extended ascent = 0, descent = 0;
  if (glyphNumbers) {
    outlines = ShapingCacheFor(
        ResolveFont(record.Font.Name, record.Font.Style.Contains(fsBold), record.Font.Style.Contains(fsItalic)).Face);
    const TFontFace::Tables& tables = outlines->Face().Metrics();
    ascent = tables.winAscent / Extended(outlines->Face().UnitsPerEm());
    descent = tables.winDescent / Extended(outlines->Face().UnitsPerEm());
  } else {
    TFont font;
    font.SetName(record.Font.Name);
    font.SetStyle(record.Font.Style);
    font.SetCharset(record.Font.Charset);
    pdfFont = GetPageFont(font).Font;
    // The metric is measured at 1000 units per em.
    if (pdfFont->TextMetric() == nullptr) pdfFont->LoadTextMetric();
    const TTextMetric& cell = pdfFont->TextMetric()->otmTextMetrics;
    ascent = cell.tmAscent / 1000.0L;
    descent = cell.tmDescent / 1000.0L;
  }
  // A negative height is the em, a positive one the whole cell; in points.
  Extended size = std::abs(record.Font.Height) * unit * 0.75L;
  if (record.Font.Height > 0 && ascent + descent > 0) size /= ascent + descent;
  if (size <= 0) return;

  // The run's length in points.
  const std::size_t count = record.Text.size();
  Extended length = 0;
  for (std::size_t i = 0; i < count && i < record.Advances.size(); ++i) length += record.Advances[i] * unit * 0.75L;
  const bool rightToLeft = (record.Options & ETO_RTLREADING) != 0;

  PdfWriteLn(out, "q");
  if ((record.Options & ETO_CLIPPED) != 0) {
    rectIn(record.Rect);
    PdfWriteLn(out, "W n");
  }
  // From here the origin is the text cell's top-left and x runs along the text.
  const Extended turn = record.Font.Orientation * std::numbers::pi_v<Extended> / 1800;
  const Extended cosine = std::cos(turn), sine = std::sin(turn);
  PdfWriteLn(out, PdfFixed(cosine) + " " + PdfFixed(sine) + " " + PdfFixed(-sine) + " " + PdfFixed(cosine) + " " +
                      PdfFixed(ToPdfX(x(record.Origin.X))) + " " + PdfFixed(ToPdfY(y(record.Origin.Y))) + " cm");
  const Extended baseline = -ascent * size;
  if (record.BkMode == OPAQUE && (record.Options & ETO_OPAQUE) == 0 && length > 0) {
    SetFillColor(ColorToRGB(record.BkColor));
    PdfWriteLn(out, "0 " + PdfFixed(-(ascent + descent) * size) + " " + PdfFixed(length) + " " +
                        PdfFixed((ascent + descent) * size) + " re f");
  }
  const TColor color = record.Font.Color == clNone ? clBlack : ColorToRGB(record.Font.Color);
  if (glyphNumbers) {
    PdfWriteLn(out, GetPDFColor(color) + " rg");
    const Extended perUnit = size / outlines->Face().UnitsPerEm();
    Extended place = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // A number past the face's glyphs draws the missing-glyph box, as on screen.
      const Cardinal glyph = HasGlyph(*outlines, record.Text[i]) ? record.Text[i] : 0;
      const std::vector<TOutlineStep> steps = GlyphOutline(*outlines, glyph);
      if (!steps.empty()) {
        AnsiString path;
        for (const TOutlineStep& step : steps) {
          const auto point = [&](int k) {
            return PdfFixed(place + step.X[k] * perUnit) + " " + PdfFixed(baseline + step.Y[k] * perUnit) + " ";
          };
          switch (step.Step) {
            case TOutlineStep::MoveTo: path += point(2) + "m\n"; break;
            case TOutlineStep::LineTo: path += point(2) + "l\n"; break;
            case TOutlineStep::CurveTo: path += point(0) + point(1) + point(2) + "c\n"; break;
            case TOutlineStep::Close: path += "h\n"; break;
          }
        }
        PdfWrite(out, path);
        PdfWriteLn(out, "f");
      }
      if (i < record.Advances.size()) place += record.Advances[i] * unit * 0.75L;
    }
  } else {
    PdfWriteLn(out, "BT");
    PdfWriteLn(out, pdfFont->Name + " " + PdfFixed(size) + " Tf");
    PdfWriteLn(out, GetPDFColor(color) + " rg");
    // The text shaped as the screen shapes it: runs put in visual order (right to left as
    // the paragraph's direction with right-to-left reading), joining letters joined.
    const TRemapedString& shaped = pdfFont->SoftRemapString(record.Text, rightToLeft, FPdfA, false);
    if (record.Advances.size() < count) {
      // Without advances the font's own widths place the glyphs.
      PdfWriteLn(out, "1 0 0 1 0 " + PdfFixed(baseline) + " Tm");
      PdfWriteLn(out, "<" + UnicodeToHex(shaped.Data) + "> Tj");
    } else {
      // Each cluster (a letter with its marks, a surrogate pair, a ligature) in visual order
      // takes the width its units' advances give it, as on screen; a cluster's units run to
      // the next cluster's first unit.
      const String glyphs = shaped.Data;
      const std::vector<Integer> clusters = shaped.Clusters;
      std::vector<Integer> starts = clusters;
      std::sort(starts.begin(), starts.end());
      Extended place = 0;
      for (std::size_t k = 0; k < glyphs.size();) {
        std::size_t next = k;
        while (next < glyphs.size() && clusters[next] == clusters[k]) ++next;
        const auto after = std::upper_bound(starts.begin(), starts.end(), clusters[k]);
        const auto end = static_cast<std::size_t>(after != starts.end() ? *after : static_cast<Integer>(count));
        PdfWriteLn(out, "1 0 0 1 " + PdfFixed(place) + " " + PdfFixed(baseline) + " Tm");
        PdfWriteLn(out, "<" + UnicodeToHex(glyphs.substr(k, next - k)) + "> Tj");
        for (auto i = static_cast<std::size_t>(clusters[k]); i < end && i < count; ++i) place += record.Advances[i] * unit * 0.75L;
        k = next;
      }
    }
    rememberSubstitution(*pdfFont);
    PdfWriteLn(out, "ET");
  }
  const auto rule = [&](Extended above, Extended thickness) {
    SetStrokeColor(color);
    PdfWriteLn(out, "[] 0 d " + PdfFixed(thickness * size) + " w");
    PdfWriteLn(out, "0 " + PdfFixed(baseline + above * size) + " m " + PdfFixed(length) + " " +
                        PdfFixed(baseline + above * size) + " l S");
  };
  if (record.Font.Style.Contains(fsUnderline)) rule(-0.1L, 0.05L);
  if (record.Font.Style.Contains(fsStrikeOut)) rule(0.25L, 0.05L);
  PdfWriteLn(out, "Q");
}

// A raster operation of brush and destination as blend modes of the page, as the screen
// draws it with cairo's operators.
void TfrxPDFExport::fillBlended(Extended left, Extended top, Extended right, Extended bottom, const char* blend,
                                TColor color) {
  PdfWriteLn(OutStream.get(), "q");
  if (blend != nullptr) {
    pageBlendModes_ = true;
    PdfWriteLn(OutStream.get(), AnsiString(blend) + " gs");
  }
  SetFillColor(color);
  PathMoveTo(left, top);
  PathLineTo(right, top);
  PathLineTo(right, bottom);
  PathLineTo(left, bottom);
  PdfWriteLn(OutStream.get(), "h f");
  PdfWriteLn(OutStream.get(), "Q");
}

void TfrxPDFExport::writePatBlt(const graphics::TDrawRecord& record, Extended unit) {
  using namespace graphics;
  const std::optional<TPatternOperation> operation = PatternOperationOf(record.CopyMode);
  const TRect& r = record.Rect;
  if (!operation || r.Width() <= 0 || r.Height() <= 0) return;
  const Extended left = objectLeft_ + r.Left * unit, top = objectTop_ + r.Top * unit;
  const Extended right = objectLeft_ + r.Right * unit, bottom = objectTop_ + r.Bottom * unit;
  const auto fillWith = [&](const char* blend, TColor color) { fillBlended(left, top, right, bottom, blend, color); };
  if (operation->invertBefore) fillWith("/GSDifference", clWhite);
  const TColor brush = ColorToRGB(record.Brush.Color);
  TColor ink = brush;
  switch (operation->ink) {
    case TPatternOperation::Black: ink = clBlack; break;
    case TPatternOperation::White: ink = clWhite; break;
    case TPatternOperation::InvertedBrushColor: ink = static_cast<TColor>(~brush & 0xFFFFFF); break;
    default: break;
  }
  switch (operation->blend) {
    case TPatternOperation::Copy: fillWith(nullptr, ink); break;
    case TPatternOperation::Multiply: fillWith("/GSMultiply", ink); break;
    case TPatternOperation::Lighten: fillWith("/GSLighten", ink); break;
    case TPatternOperation::Difference: fillWith("/GSDifference", ink); break;
    case TPatternOperation::Keep: break;
  }
  if (operation->invertAfter) fillWith("/GSDifference", clWhite);
}

void TfrxPDFExport::writeMetafileRecord(const graphics::TDrawRecord& record, Extended unit, graphics::TCanvas& clip) {
  using namespace graphics;
  const auto x = [&](Integer value) { return objectLeft_ + value * unit; };
  const auto y = [&](Integer value) { return objectTop_ + value * unit; };
  const auto rectPath = [&](const TRect& r) {
    PathMoveTo(x(r.Left), y(r.Top));
    PathLineTo(x(r.Right), y(r.Top));
    PathLineTo(x(r.Right), y(r.Bottom));
    PathLineTo(x(r.Left), y(r.Bottom));
    PdfWriteLn(OutStream.get(), "h");
  };
  const auto ellipsePath = [&](const TRect& r) {
    const Extended cx = (x(r.Left) + x(r.Right)) / 2, cy = (y(r.Top) + y(r.Bottom)) / 2;
    const Extended rx = (x(r.Right) - x(r.Left)) / 2, ry = (y(r.Bottom) - y(r.Top)) / 2;
    const Extended kx = rx * kQuarterCurve, ky = ry * kQuarterCurve;
    PathMoveTo(cx + rx, cy);
    PathCurveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    PathCurveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    PathCurveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    PathCurveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    PdfWriteLn(OutStream.get(), "h");
  };
  const auto roundRectPath = [&](const TRect& r, TPoint corner) {
    const Extended l = x(r.Left), t = y(r.Top), rt = x(r.Right), b = y(r.Bottom);
    const Extended rx = std::min<Extended>(corner.X * unit / 2, (rt - l) / 2), ry = std::min<Extended>(corner.Y * unit / 2, (b - t) / 2);
    const Extended kx = rx * (1 - kQuarterCurve), ky = ry * (1 - kQuarterCurve);
    PathMoveTo(l + rx, t);
    PathLineTo(rt - rx, t);
    PathCurveTo(rt - kx, t, rt, t + ky, rt, t + ry);
    PathLineTo(rt, b - ry);
    PathCurveTo(rt, b - ky, rt - kx, b, rt - rx, b);
    PathLineTo(l + rx, b);
    PathCurveTo(l + kx, b, l, b - ky, l, b - ry);
    PathLineTo(l, t + ry);
    PathCurveTo(l, t + ky, l + kx, t, l + rx, t);
    PdfWriteLn(OutStream.get(), "h");
  };
  const auto pointsPath = [&](const std::vector<TPoint>& points, bool closed) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i == 0) PathMoveTo(x(points[i].X), y(points[i].Y));
      else PathLineTo(x(points[i].X), y(points[i].Y));
    }
    if (closed) PdfWriteLn(OutStream.get(), "h");
  };
  const bool stroked = record.Pen.Style != psClear && record.Pen.Mode != pmNop;
  // Solid brushes fill; hatches draw their lines (over the background colour when the
  // background is opaque); bitmap patterns tile their bitmap.
  const bool filled = record.Brush.Style == bsSolid && !record.Brush.Pattern;
  const bool hatched = record.Brush.Style >= bsHorizontal && record.Brush.Style <= bsDiagCross && !record.Brush.Pattern;
  const bool patterned = record.Brush.Pattern && record.Brush.Style != bsClear && !record.Brush.Pattern->Empty();
  // What of a record can show: the view, narrowed to the clip's bounds.
  const auto shown = [&] {
    TRect cut = metafileView_;
    if (clip.HasClip()) {
      const TRect c = clip.ClipRect();
      cut = TRect{std::max(cut.Left, c.Left), std::max(cut.Top, c.Top), std::min(cut.Right, c.Right), std::min(cut.Bottom, c.Bottom)};
    }
    return cut;
  };
  const auto shownOf = [&](const TRect& r) {
    const TRect cut = shown();
    return TRect{std::max(r.Left, cut.Left), std::max(r.Top, cut.Top), std::min(r.Right, cut.Right), std::min(r.Bottom, cut.Bottom)};
  };
  // The bitmap repeated from the page's origin, one bitmap pixel to a report pixel as on
  // screen, drawn as one image at twice report resolution over the part of the shape that
  // shows (coarser where that would pass 4000 image pixels a side).
  const auto tile = [&](const auto& path, bool evenOdd, const TRect& whole) {
    const TRect bounds = shownOf(whole);
    if (bounds.Width() <= 0 || bounds.Height() <= 0) return;
    const Extended left = x(bounds.Left), top = y(bounds.Top);
    const Extended width = bounds.Width() * unit, height = bounds.Height() * unit;
    const Extended imagePixelsPerPixel = std::min<Extended>({2, 4000 / width, 4000 / height});
    const Integer columns = std::clamp<Integer>(rounded(width * imagePixelsPerPixel), 1, 4000);
    const Integer rows = std::clamp<Integer>(rounded(height * imagePixelsPerPixel), 1, 4000);
    TBitmap pattern;
    pattern.Assign(const_cast<TBitmap*>(record.Brush.Pattern.get()));
    pattern.SetPixelFormat(pf32bit);
    TBitmap image;
    image.SetPixelFormat(pf32bit);
    image.SetSize(columns, rows);
    const auto wrapped = [](Extended at, Integer size) {
      const auto cell = static_cast<Integer>(std::floor(at)) % size;
      return cell < 0 ? cell + size : cell;
    };
    for (Integer row = 0; row < rows; ++row) {
      const std::uint8_t* source = pattern.ScanLine(wrapped(top + row / imagePixelsPerPixel, pattern.Height()));
      std::uint8_t* target = image.ScanLine(row);
      for (Integer column = 0; column < columns; ++column) {
        const Integer cell = wrapped(left + column / imagePixelsPerPixel, pattern.Width());
        std::memcpy(target + 4 * column, source + 4 * cell, 3);
        target[4 * column + 3] = 255;
      }
    }
    PdfWriteLn(OutStream.get(), "q");
    path();
    PdfWriteLn(OutStream.get(), evenOdd ? "W* n" : "W n");
    PlaceImage(OutMaskedImage(jpegOf(image, FQuality, false), columns, rows, nullptr), width, height, left, top);
    PdfWriteLn(OutStream.get(), "Q");
  };
  const auto hatch = [&](const auto& path, bool evenOdd, const TRect& bounds) {
    if (record.BkMode == OPAQUE) {
      SetFillColor(ColorToRGB(record.BkColor));
      path();
      PdfWriteLn(OutStream.get(), evenOdd ? "f*" : "f");
    }
    PdfWriteLn(OutStream.get(), "q");
    path();
    PdfWriteLn(OutStream.get(), evenOdd ? "W* n" : "W n");
    SetStrokeColor(ColorToRGB(record.Brush.Color));
    SetLineWidth(1);
    const Extended l = x(bounds.Left), t = y(bounds.Top), r = x(bounds.Right), b = y(bounds.Bottom);
    // Only the lines over the part that shows are written, each cut to it: a shape of huge
    // coordinates would otherwise give millions. The lines stay where the whole shape's are.
    const TRect cut = shownOf(bounds);
    if (cut.Width() > 0 && cut.Height() > 0) {
      const Extended cl = x(cut.Left), ct = y(cut.Top), cr = x(cut.Right), cb = y(cut.Bottom);
      // Lines eight pixels apart, as the screen draws them; k counts them from the first
      // of the whole shape, which stands at from.
      constexpr Extended kStep = 8;
      const auto each = [&](Extended from, Extended low, Extended high, auto&& draw) {
        for (Extended k = std::max<Extended>(0, std::ceil((low - from) / kStep)); from + k * kStep <= high; ++k) draw(from + k * kStep);
      };
      const TBrushStyle style = record.Brush.Style;
      if (style == bsHorizontal || style == bsCross)
        each(t, ct, std::min(b, cb), [&](Extended at) {
          PathMoveTo(cl, at);
          PathLineTo(cr, at);
        });
      if (style == bsVertical || style == bsCross)
        each(l, cl, std::min(r, cr), [&](Extended at) {
          PathMoveTo(at, ct);
          PathLineTo(at, cb);
        });
      // Falling diagonals x - y = c, from c = l - b; rising ones x + y = c, from c = l + t.
      if (style == bsFDiagonal || style == bsDiagCross)
        each(l - b, cl - cb, std::min(r - t, cr - ct), [&](Extended c) {
          const Extended top = std::max(ct, cl - c), bottom = std::min(cb, cr - c);
          PathMoveTo(top + c, top);
          PathLineTo(bottom + c, bottom);
        });
      if (style == bsBDiagonal || style == bsDiagCross)
        each(l + t, cl + ct, std::min(r + b, cr + cb), [&](Extended c) {
          const Extended top = std::max(ct, c - cr), bottom = std::min(cb, c - cl);
          PathMoveTo(c - top, top);
          PathLineTo(c - bottom, bottom);
        });
    }
    Stroke();
    PdfWriteLn(OutStream.get(), "Q");
  };
  // Ends and joins as the screen draws them: the styles' dashes have flat ends.
  const auto penEnds = [&] {
    const bool dashed = record.Pen.Style >= psDash && record.Pen.Style <= psDashDotDot;
    const int cap = dashed || record.Pen.EndCap == pecFlat ? 0 : record.Pen.EndCap == pecRound ? 1 : 2;
    const TPenJoin join = record.Pen.Join != pjByEndCap ? record.Pen.Join : record.Pen.EndCap == pecRound ? pjRound : pjMiter;
    PdfWriteLn(OutStream.get(), std::to_string(cap) + " J " + (join == pjRound ? "1" : join == pjBevel ? "2" : "0") + " j");
  };
  const auto paint = [&](const auto& path, bool canFill, bool evenOdd, const TRect& bounds) {
    if (stroked) {
      SetStrokeColor(ColorToRGB(record.Pen.Color));
      SetLineWidth(std::max<Extended>(record.Pen.Width, 1) * unit);
      penEnds();
    }
    if (canFill && (hatched || patterned)) {
      if (hatched) hatch(path, evenOdd, bounds);
      else tile(path, evenOdd, bounds);
      if (!stroked) return;
      SetStrokeColor(ColorToRGB(record.Pen.Color));
      SetLineWidth(std::max<Extended>(record.Pen.Width, 1) * unit);
      penEnds();
      path();
      Stroke();
      return;
    }
    path();
    if (canFill && filled) SetFillColor(ColorToRGB(record.Brush.Color));
    const bool fill = canFill && filled;
    PdfWriteLn(OutStream.get(), fill && stroked ? (evenOdd ? "B*" : "B") : fill ? (evenOdd ? "f*" : "f") : stroked ? "S" : "n");
  };
  const auto boundsOf = [](const std::vector<TPoint>& points) {
    TRect bounds{0, 0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TPoint& p = points[i];
      bounds = i == 0 ? TRect{p.X, p.Y, p.X, p.Y}
                      : TRect{std::min(bounds.Left, p.X), std::min(bounds.Top, p.Y), std::max(bounds.Right, p.X),
                              std::max(bounds.Bottom, p.Y)};
    }
    return bounds;
  };
  const auto ofRect = [&] { rectPath(record.Rect); };
  const bool clipping = record.Kind >= TDrawKind::IntersectClipRect && record.Kind <= TDrawKind::XorClipRect;
  if (metafileClipPending_ && !clipping && record.Kind != TDrawKind::MoveTo) {
    metafileClipPending_ = false;
    PdfWriteLn(OutStream.get(), "Q");
    PdfWriteLn(OutStream.get(), "q");
    if (clip.HasClip()) {
      const auto rects = clip.ClipRects();
      // An empty region clips everything away.
      if (rects.empty()) rectPath(TRect{0, 0, 0, 0});
      for (const TRect& part : rects) rectPath(part);
      PdfWriteLn(OutStream.get(), "W n");
      for (const TDrawRecord& shape : clip.ClipShapes()) {
        if (shape.Kind == TDrawKind::IntersectClipPolygon) pointsPath(shape.Points, true);
        else if (shape.Kind == TDrawKind::IntersectClipEllipse) ellipsePath(shape.Rect);
        else roundRectPath(shape.Rect, shape.Corner);
        PdfWriteLn(OutStream.get(), shape.Kind == TDrawKind::IntersectClipPolygon ? "W* n" : "W n");
      }
    }
  }
  switch (record.Kind) {
    case TDrawKind::LineTo:
    case TDrawKind::Polyline:
      if (record.Points.size() < 2 || !stroked) break;
      paint([&] { pointsPath(record.Points, false); }, false, false, TRect{});
      break;
    case TDrawKind::Polygon:
      paint([&] { pointsPath(record.Points, true); }, true, record.PolyFillMode != WINDING, boundsOf(record.Points));
      break;
    case TDrawKind::Rectangle: paint(ofRect, true, false, record.Rect); break;
    case TDrawKind::Ellipse: paint([&] { ellipsePath(record.Rect); }, true, false, record.Rect); break;
    case TDrawKind::RoundRect: paint([&] { roundRectPath(record.Rect, record.Corner); }, true, false, record.Rect); break;
    case TDrawKind::FillRect:
      if (hatched) hatch(ofRect, false, record.Rect);
      if (patterned) tile(ofRect, false, record.Rect);
      if (!filled) break;
      SetFillColor(ColorToRGB(record.Brush.Color));
      rectPath(record.Rect);
      PdfWriteLn(OutStream.get(), "f");
      break;
    case TDrawKind::PatBlt: writePatBlt(record, unit); break;
    case TDrawKind::SetPixel:
      SetFillColor(ColorToRGB(record.Color));
      rectPath(record.Rect);
      PdfWriteLn(OutStream.get(), "f");
      break;
    case TDrawKind::FrameRect:
      SetStrokeColor(ColorToRGB(record.Brush.Color));
      SetLineWidth(unit);
      rectPath(record.Rect);
      PdfWriteLn(OutStream.get(), "S");
      break;
    case TDrawKind::StretchDraw: placeRecordImage(record, unit, shown()); break;
    case TDrawKind::ExtTextOut: writeMetafileText(record, unit); break;
    case TDrawKind::IntersectClipRect:
    case TDrawKind::ExcludeClipRect:
    case TDrawKind::SelectClipRect:
    case TDrawKind::SelectNoClip:
    case TDrawKind::UnionClipRect:
    case TDrawKind::XorClipRect:
    case TDrawKind::IntersectClipPolygon:
    case TDrawKind::IntersectClipEllipse:
    case TDrawKind::IntersectClipRoundRect:
    case TDrawKind::RestoreDC:
      // Written before the next drawing record: a region comes as a record per rectangle.
      clip.Perform(record);
      metafileClipPending_ = true;
      break;
    case TDrawKind::SaveDC: clip.Perform(record); break;
    default: break;  // moving the pen draws nothing
  }
}

}  // namespace velmora::report
