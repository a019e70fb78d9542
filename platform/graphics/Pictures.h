#pragma once
// Compressed picture formats. Each is a bitmap that reads and writes its own file
// format, so drawing, scan lines and the canvas work on them as on any bitmap. A decoder
// failure raises EInvalidGraphic naming the format and leaves the picture as it was.

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::graphics {

// PNG's own colour type numbers.
enum TPngColorType {
  COLOR_GRAYSCALE = 0,
  COLOR_RGB = 2,
  COLOR_PALETTE = 3,
  COLOR_GRAYSCALEALPHA = 4,
  COLOR_RGBALPHA = 6
};

// Reads every colour type and bit depth (palettes with tRNS, 16 bits kept to their high
// byte, interlaced); grey without alpha becomes 8-bit grey, alpha of any kind 32 bits,
// the rest 24 bits.
class TPngImage : public TBitmap {
  VELMORA_CLASS(TPngImage, TBitmap)

 public:
  TPngImage() = default;

  // What SaveToStream writes: grey, RGB, RGBA or a palette (with tRNS for alpha).
  // Loading or assigning sets it from the pixels; grey with alpha is written as RGBA.
  TPngColorType ColorType() const { return colorType_; }
  void SetColorType(TPngColorType value) { colorType_ = value; }

  void LoadFromStream(rtl::TStream& stream) override;
  // A palette of more than 256 colours raises EInvalidGraphic; nothing is written then.
  void SaveToStream(rtl::TStream& stream) const override;
  void Assign(rtl::TPersistent* source) override;

 private:
  TPngColorType colorType_ = COLOR_RGB;
};

// Files of another extension (without the full stop, case ignored) are read by TPicture's
// LoadFromFile with the graphic class given; a later registration of the extension replaces
// the earlier one. The description is the name a file dialog shows for such files.
void RegisterPictureFileFormat(const String& extension, const String& description,
                               const rtl::TClassInfo& graphicClass);
// The registered description of the extension; empty when it is not registered.
String PictureFileFormatDescription(const String& extension);

// Baseline and progressive, grey and colour (YCbCr); CMYK files are refused. Writes
// baseline files at CompressionQuality, grey when Grayscale is set.
class TJPEGImage : public TBitmap {
  VELMORA_CLASS(TJPEGImage, TBitmap)

 public:
  TJPEGImage() = default;

  Integer CompressionQuality() const { return FCompressionQuality; }
  // 1 to 100.
  void SetCompressionQuality(Integer value);
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool value) { FGrayscale = value; }

  void LoadFromStream(rtl::TStream& stream) override;
  void SaveToStream(rtl::TStream& stream) const override;

 private:
  Integer FCompressionQuality = 90;
  bool FGrayscale = false;
};

// The first frame on the logical screen; a transparent colour index gives 32 bits with
// those pixels (and the screen outside the frame) fully transparent. Read only.
class TGIFImage : public TBitmap {
  VELMORA_CLASS(TGIFImage, TBitmap)

 public:
  TGIFImage() = default;

  void LoadFromStream(rtl::TStream& stream) override;
  // Raises EInvalidGraphic: this layer does not write GIF files.
  void SaveToStream(rtl::TStream& stream) const override;
};

// An .ico file: of its images (BMP entries of 1 to 32 bits with their AND mask, or PNG
// entries) the one nearest the standard 32 × 32 icon, then the one with the most
// colours, as 32 bits with alpha. Saving writes the file it was loaded from, every
// image included.
class TIcon : public TBitmap {
  VELMORA_CLASS(TIcon, TBitmap)

 public:
  TIcon() = default;

  // The images the file holds, and which of them the pixels are.
  Integer ImageCount() const { return imageCount_; }
  Integer ChosenImage() const { return chosenImage_; }

  void LoadFromStream(rtl::TStream& stream) override;
  // EInvalidGraphic "The icon holds no icon file" for an icon not loaded from one.
  void SaveToStream(rtl::TStream& stream) const override;
  void Assign(rtl::TPersistent* source) override;

 private:
  std::vector<std::uint8_t> file_;
  Integer imageCount_ = 0;
  Integer chosenImage_ = -1;
};

}  // namespace velmora::graphics
