/*
 * Checks decoding, encoding, drawing limits and pixel formats of the picture classes, with PIL and
 * ImageMagick as outside judges. The fixture tests build files in a temporary folder by script,
 * load them through TPicture and compare class, size, format and pixels; one test goes the other
 * way and has the outside tools read what was saved. Pixels of differing layouts meet as hex
 * strings of red-green-blue-alpha bytes, which are compared exactly or within a tolerance. Where a
 * script prints a line per file, C++ reads those lines in step with its own table, so the two
 * orders must agree. Refused data must surface as EInvalidGraphic, and several tests also check
 * that the target keeps its earlier content.
 */
#include "platform/graphics/Pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::graphics {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunCommand;
using velmora::testing::RunPython;
using velmora::testing::ToHex;

// The pixels as red-green-blue-alpha bytes, the form PIL's convert('RGBA') prints.
std::vector<std::uint8_t> rgbaOf(const TBitmap& bitmap) {
  // The row pointer is fetched afresh for each y because rows are padded to four bytes, so one
  // row's end need not be the next one's start.
  std::vector<std::uint8_t> out;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x) {
      // Rows hold blue first, so the three colour bytes are taken in reverse: stored 10, 20, 30
      // becomes 30, 20, 10, 255. Grey is repeated three times, and formats without alpha get 255.
      // The default branch reads four bytes a pixel, so a narrower format added later needs its
      // own case.
      switch (bitmap.PixelFormat()) {
        case pf8bit: out.insert(out.end(), {p[x], p[x], p[x], 255}); break;
        case pf24bit: out.insert(out.end(), {p[x * 3 + 2], p[x * 3 + 1], p[x * 3], 255}); break;
        default: out.insert(out.end(), {p[x * 4 + 2], p[x * 4 + 1], p[x * 4], p[x * 4 + 3]}); break;
      }
    }
  }
  return out;
}

// Largest difference of two byte strings of equal length given as hex.
int largestDifference(const std::string& a, const std::string& b) {
  // 256 is more than two bytes can ever differ by, so a wrong length fails whatever tolerance the
  // caller allows.
  if (a.size() != b.size()) return 256;
  int largest = 0;
  // Two hex digits make one byte. Writing the bound as i + 1 rather than size() - 1 keeps the
  // unsigned arithmetic from wrapping on empty strings, for which the result is 0.
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
    const int x = std::stoi(a.substr(i, 2), nullptr, 16), y = std::stoi(b.substr(i, 2), nullptr, 16);
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

// GoogleTest builds a new fixture object for each test, so each test works in its own folder and
// file names may repeat between tests.
class PictureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmora-pictures-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { RunCommand("rm -rf '" + folder_ + "'"); }
  std::string folder_;
};

// Files made by PIL (and one interlaced PNG by ImageMagick) decode to PIL's pixels.
TEST_F(PictureFolder, DecodesWhatPilWritesToPilsPixels) {
  struct Case {
    const char* file;
    TPixelFormat format;
    const char* className;
    int tolerance;
  };
  // Same order as the name list at the end of the script below; a new file needs an entry in both.
  // The expected formats show the rule for palettes: bits4.png has no transparency and opens as 24
  // bits, while palette.png has a transparent entry and needs 32.
  const Case cases[] = {
      {"grey.png", pf8bit, "TPngImage", 0},        {"greyalpha.png", pf32bit, "TPngImage", 0},
      {"rgb.png", pf24bit, "TPngImage", 0},        {"rgba.png", pf32bit, "TPngImage", 0},
      {"palette.png", pf32bit, "TPngImage", 0},    {"bits4.png", pf24bit, "TPngImage", 0},
      {"mono.png", pf8bit, "TPngImage", 0},        {"grey16.png", pf8bit, "TPngImage", 0},
      {"interlaced.png", pf24bit, "TPngImage", 0}, {"colour.jpg", pf24bit, "TJPEGImage", 3},
      {"grey.jpg", pf8bit, "TJPEGImage", 3},       {"progressive.jpg", pf24bit, "TJPEGImage", 3},
      {"transparent.gif", pf32bit, "TGIFImage", 0}, {"rgb.bmp", pf24bit, "TBitmap", 0},
      {"grey.bmp", pf8bit, "TBitmap", 0},          {"palette.bmp", pf24bit, "TBitmap", 0},
      {"mono.bmp", pf8bit, "TBitmap", 0},
  };
  // An odd width of 13 exercises row padding: 39 bytes at 24 bits, and a half-used last byte at 4
  // bits. The 16-bit grey values stay below 65536 (at most 12 * 5000 + 6 * 300 = 61800) and are
  // printed by their high byte, so 5300 at x = 1, y = 1 is expected as 20. That branch avoids
  // PIL's own conversion to RGBA for such modes.
  const auto made = RunPython(
      "from PIL import Image\n"
      "import subprocess\n"
      "d = '" + folder_ + "'\n"
      "w, h = 13, 7\n"
      "rgba = Image.new('RGBA', (w, h))\n"
      "rgba.putdata([((x * 19) % 256, (y * 37) % 256, (x * y * 11) % 256, (x * 20 + y * 7) % 256)\n"
      "              for y in range(h) for x in range(w)])\n"
      "rgb = rgba.convert('RGB')\n"
      "rgb.convert('L').save(d + '/grey.png')\n"
      "rgba.convert('LA').save(d + '/greyalpha.png')\n"
      "rgb.save(d + '/rgb.png')\n"
      "rgba.save(d + '/rgba.png')\n"
      "p = rgb.quantize(16); p.info['transparency'] = 3; p.save(d + '/palette.png', transparency=3)\n"
      "rgb.quantize(12).save(d + '/bits4.png', bits=4)\n"
      "rgb.convert('1').save(d + '/mono.png')\n"
      "g16 = Image.new('I;16', (w, h)); g16.putdata([x * 5000 + y * 300 for y in range(h) for x in range(w)])\n"
      "g16.save(d + '/grey16.png')\n"
      "subprocess.run(['convert', d + '/rgb.png', '-interlace', 'PNG', d + '/interlaced.png'], check=True)\n"
      "rgb.save(d + '/colour.jpg', quality=90)\n"
      "rgb.convert('L').save(d + '/grey.jpg', quality=90)\n"
      "rgb.save(d + '/progressive.jpg', quality=90, progressive=True)\n"
      "gif = rgb.quantize(8); gif.save(d + '/transparent.gif', transparency=2)\n"
      "rgb.save(d + '/rgb.bmp')\n"
      "rgb.convert('L').save(d + '/grey.bmp')\n"
      "rgb.quantize(20).save(d + '/palette.bmp')\n"
      "rgb.convert('1').save(d + '/mono.bmp')\n"
      "for name in ['grey.png', 'greyalpha.png', 'rgb.png', 'rgba.png', 'palette.png', 'bits4.png', 'mono.png',\n"
      "             'grey16.png', 'interlaced.png', 'colour.jpg', 'grey.jpg', 'progressive.jpg', 'transparent.gif',\n"
      "             'rgb.bmp', 'grey.bmp', 'palette.bmp', 'mono.bmp']:\n"
      "    im = Image.open(d + '/' + name)\n"
      "    if im.mode.startswith('I'):\n"
      "        data = bytes(b for v in im.getdata() for b in (v >> 8, v >> 8, v >> 8, 255))\n"
      "    else:\n"
      "        data = im.convert('RGBA').tobytes()\n"
      "    print(name, im.size[0], im.size[1], data.hex())\n");
  // Later steps parse this output, so a failed script ends the test here and shows what Python
  // said.
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::istringstream expected(made.output);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name, hex;
    Integer width = 0, height = 0;
    // A short or malformed line stops the test, as does a name out of step below; carrying on
    // would compare each later file with another file's pixels.
    ASSERT_TRUE(expected >> name >> width >> height >> hex);
    ASSERT_EQ(name, c.file);
    TPicture picture;
    picture.LoadFromFile(rtl::UTF8ToString(folder_ + "/" + c.file));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), rtl::UTF8ToString(c.className));
    // The reference form of dynamic_cast throws when the graphic is not a TBitmap, so this also
    // demands that the PNG, JPEG and GIF classes derive from it.
    const auto& bitmap = dynamic_cast<const TBitmap&>(*picture.Graphic());
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(picture.Width(), width);
    EXPECT_EQ(picture.Height(), height);
    const std::string actual = ToHex(rgbaOf(bitmap));
    // Lossless formats must match to the byte. JPEG decoders may round differently, so those cases
    // allow each channel to be off by up to the tolerance.
    if (c.tolerance == 0) {
      EXPECT_EQ(actual, hex);
    } else {
      EXPECT_LE(largestDifference(actual, hex), c.tolerance);
    }
  }
}

// Makes a 17 x 9 test picture whose bytes are written straight into the rows, blue first. At x =
// 5, y = 2 a 32-bit pixel is 75, 56, 148, 128; the 24-bit form drops the last value and the 8-bit
// form keeps only the first, a ramp from left to right. The largest values are 240, 224 and 192,
// so nothing wraps.
std::unique_ptr<TBitmap> pattern(TPixelFormat format) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(17, 9);
  // Bytes per pixel, which is both the number of values copied and the step along the row;
  // anything but 8 and 24 bits counts as four.
  const int bytes = format == pf8bit ? 1 : format == pf24bit ? 3 : 4;
  for (Integer y = 0; y < bitmap->Height(); ++y) {
    std::uint8_t* row = bitmap->ScanLine(y);
    for (Integer x = 0; x < bitmap->Width(); ++x) {
      // Smooth enough for JPEG to keep close; a few alpha levels for the palette.
      const std::uint8_t values[4] = {std::uint8_t(x * 15), std::uint8_t(y * 28), std::uint8_t(128 + x * 4),
                                      std::uint8_t(x < 4 ? 0 : x < 8 ? 128 : 255)};
      std::copy(values, values + bytes, row + x * bytes);
    }
  }
  return bitmap;
}

// What this layer writes, read back by PIL and described by ImageMagick's identify.
TEST_F(PictureFolder, WrittenFilesReadBackInPilAndIdentify) {
  // The const_cast is there because Assign takes a pointer to a non-const object, while the
  // sources stay const for the expected pixels read from them.
  auto pngOf = [](const TBitmap& source, TPngColorType type) {
    auto image = std::make_unique<TPngImage>();
    image->Assign(const_cast<TBitmap*>(&source));
    image->SetColorType(type);
    return image;
  };
  auto jpegOf = [](const TBitmap& source, Integer quality, bool grey) {
    auto image = std::make_unique<TJPEGImage>();
    image->Assign(const_cast<TBitmap*>(&source));
    image->SetCompressionQuality(quality);
    image->SetGrayscale(grey);
    return image;
  };
  // One file to write, with what the outside tools must say about it. It owns its graphic, which
  // makes it move-only, so entries are built in place or moved into the vector.
  struct Written {
    std::string file;
    std::unique_ptr<TGraphic> graphic;
    std::string pilMode;
    std::string identify;
    std::vector<std::uint8_t> rgba;  // what PIL must read
    int tolerance;
  };
  std::vector<Written> written;
  const auto rgb = pattern(pf24bit), rgba = pattern(pf32bit), grey = pattern(pf8bit);
  written.push_back({"rgb.png", pngOf(*rgb, COLOR_RGB), "RGB", "PNG 17 9 8 srgb", rgbaOf(*rgb), 0});
  written.push_back({"rgba.png", pngOf(*rgba, COLOR_RGBALPHA), "RGBA", "PNG 17 9 8 srgba", rgbaOf(*rgba), 0});
  written.push_back({"grey.png", pngOf(*grey, COLOR_GRAYSCALE), "L", "PNG 17 9 8 gray", rgbaOf(*grey), 0});
  // A palette holds at most 256 colours and the pattern has 17 * 9 = 153 pixels, so it can be
  // stored without loss and the tolerance can be 0, alpha included.
  written.push_back({"palette.png", pngOf(*rgba, COLOR_PALETTE), "P", "PNG 17 9 8 srgba", rgbaOf(*rgba), 0});
  // The allowed difference shrinks as quality rises, and is smaller again for grey, which has no
  // colour channels to subsample.
  written.push_back({"q75.jpg", jpegOf(*rgb, 75, false), "RGB", "JPEG 17 9 8 srgb", rgbaOf(*rgb), 40});
  written.push_back({"q90.jpg", jpegOf(*rgb, 90, false), "RGB", "JPEG 17 9 8 srgb", rgbaOf(*rgb), 24});
  written.push_back({"grey90.jpg", jpegOf(*grey, 90, true), "L", "JPEG 17 9 8 gray", rgbaOf(*grey), 8});
  // The expected pixels are left empty here and filled in through written.back() just below, so no
  // other entry may be pushed in between.
  written.push_back({"grey75.jpg", jpegOf(*rgb, 75, true), "L", "JPEG 17 9 8 gray", {}, 12});
  {
    // A colour source saved as grey JPEG is judged against the bitmap's own conversion to 8 bits,
    // since the colour pixels themselves are not what the file should show.
    TBitmap greyOfRgb;
    greyOfRgb.Assign(rgb.get());
    greyOfRgb.SetPixelFormat(pf8bit);
    written.back().rgba = rgbaOf(greyOfRgb);
  }
  // Each plain bitmap is saved through a copy, which the entry then owns; the source is still
  // needed for the expected pixels.
  for (const auto* source : {rgb.get(), rgba.get(), grey.get()}) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(source));
    const int bits = source->PixelFormat() == pf8bit ? 8 : source->PixelFormat() == pf24bit ? 24 : 32;
    const char* mode = bits == 8 ? "L" : bits == 24 ? "RGB" : "RGBA";
    // A grey bitmap is stored with a grey palette, which identify counts as colour.
    const char* type = bits == 32 ? "srgba" : "srgb";
    written.push_back({"bits" + std::to_string(bits) + ".bmp", std::move(copy), mode,
                       std::string("BMP3 17 9 8 ") + type, rgbaOf(*source), 0});
    // The 32-bit bitmap is expected under the name BMP and not BMP3, ImageMagick's name for the
    // version 3 header, which has no alpha masks.
    if (bits == 32) written.back().identify = "BMP 17 9 8 srgba";
  }
  // The list handed to Python is built in the order of the vector, so the printed lines can be
  // read back in that same order.
  std::string names;
  for (auto& w : written) {
    w.graphic->SaveToFile(rtl::UTF8ToString(folder_ + "/" + w.file));
    names += "'" + w.file + "',";
  }
  // Spaces in identify's answer become underscores so that the stream extraction below takes it as
  // a single word; the loop turns them back before comparing.
  const auto read = RunPython(
      "from PIL import Image\n"
      "import subprocess\n"
      "for name in [" + names + "]:\n"
      "    path = '" + folder_ + "/' + name\n"
      "    im = Image.open(path)\n"
      "    ident = subprocess.run(['identify', '-format', '%m %w %h %z %[channels]', path], capture_output=True, text=True).stdout\n"
      "    print(name, im.mode, ident.replace(' ', '_'), im.convert('RGBA').tobytes().hex())\n");
  ASSERT_EQ(read.exitCode, 0);
  // identify: format, width, height, bits per channel, channels
  std::istringstream lines(read.output);
  for (const auto& w : written) {
    SCOPED_TRACE(w.file);
    std::string name, mode, identify, hex;
    ASSERT_TRUE(lines >> name >> mode >> identify >> hex);
    EXPECT_EQ(name, w.file);
    EXPECT_EQ(mode, w.pilMode);
    for (auto& c : identify) c = c == '_' ? ' ' : c;
    EXPECT_EQ(identify, w.identify);
    // With a tolerance of 0 this is an exact comparison, because a length mismatch yields 256 and
    // so fails too.
    EXPECT_LE(largestDifference(hex, ToHex(w.rgba)), w.tolerance);
  }
}

// Icons ImageMagick makes, of several sizes and depths (a 24-bit image, which it does not
// write, is put together from its BMP and its alpha), against ImageMagick's own reading
// of the image the icon shows. Colours must agree where a pixel is not fully transparent,
// the alpha everywhere: exactly, or within 1 where ImageMagick wrote a 16-bit PNG image
// (it rounds to 8 bits, the PNG reader keeps the high byte).
TEST_F(PictureFolder, IconsDecodeToImageMagicksPixels) {
  // The chosen index counts from 0 in file order and also picks the frame ImageMagick is asked
  // for. someClear says whether the shown image must have at least one pixel with alpha 0, which
  // proves that a mask or alpha channel was really exercised.
  struct Case {
    const char* file;
    Integer images, chosen, width, height;
    bool someClear = true;
    int tolerance = 0;
  };
  // The choice is by closeness to 32, then by depth. In mixed.ico the sizes 16, 24 and 48 are 16,
  // 8 and 16 away, so 24 at index 1 wins; in equal.ico both are 32 and the 32-bit one wins.
  const Case cases[] = {
      {"sizes32.ico", 3, 1, 32, 32},     // 16, 32 and 48 at 32 bits: the standard size
      {"mixed.ico", 3, 1, 24, 24, false},  // 1 bit 16, 4 bits 24, 32 bits 48: the nearest
      {"mono.ico", 1, 0, 40, 40, false},
      {"palette16.ico", 1, 0, 40, 40, false},
      {"palette256.ico", 1, 0, 40, 40},  // 8 bits with an AND mask
      {"truecolour.ico", 1, 0, 40, 40},  // 24 bits with an AND mask
      {"png256.ico", 1, 0, 256, 256, true, 1},
      {"pngand16.ico", 2, 1, 16, 16},
      {"equal.ico", 2, 1, 32, 32},       // 8 and 32 bits at 32: the deeper one
  };
  const std::string d = folder_;
  // With set -e a failing step ends the script with an error. The Python part drops the 14-byte
  // BMP file header and doubles the height, since an icon's bitmap counts colour rows and mask
  // rows together. Mask rows run bottom up, padded to 32 bits: 40 pixels take 71 // 32 * 4 = 8
  // bytes. A set bit means transparent, and x = 10 sets 0x20 in byte 1. The image starts at 22,
  // after 6 bytes of header and one 16-byte entry.
  const auto made = RunCommand(
      "set -e; cd '" + d + "'\n"
      "convert -size 40x40 gradient:yellow-navy \\( -size 40x40 xc:black -fill white -draw 'circle 20,20 20,3' \\)"
      " -alpha off -compose copy_opacity -composite src.png\n"
      "convert src.png -define icon:auto-resize=16,32,48 sizes32.ico\n"
      "convert \\( src.png -resize 16x16 -alpha off -colors 2 -type Palette \\)"
      " \\( src.png -resize 24x24 -colors 16 -type PaletteAlpha \\) \\( src.png -resize 48x48 \\) mixed.ico\n"
      "convert src.png -alpha off -colors 2 -type Palette mono.ico\n"
      "convert src.png -colors 16 -type PaletteAlpha palette16.ico\n"
      "convert src.png -colors 200 -type PaletteAlpha palette256.ico\n"
      "convert src.png -resize 256x256 -define icon:auto-resize=256 png256.ico\n"
      "convert src.png -resize 256x256 big.png; convert big.png \\( src.png -resize 16x16 \\) pngand16.ico\n"
      "convert \\( src.png -resize 32x32 -colors 200 -type PaletteAlpha \\) \\( src.png -resize 32x32 \\) equal.ico\n"
      "convert src.png -alpha off -type TrueColor BMP3:true.bmp\n"
      "convert src.png -alpha extract -depth 8 gray:alpha.raw\n"
      "python3 - <<'PY'\n"
      "import struct\n"
      "bmp = open('true.bmp', 'rb').read()[14:]\n"
      "alpha = open('alpha.raw', 'rb').read()\n"
      "w, h = struct.unpack('<ii', bmp[4:12])\n"
      "dib = bmp[:8] + struct.pack('<i', 2 * h) + bmp[12:]\n"
      "stride = (w + 31) // 32 * 4\n"
      "mask = bytearray()\n"
      "for y in reversed(range(h)):\n"
      "    row = bytearray(stride)\n"
      "    for x in range(w):\n"
      "        if alpha[y * w + x] < 128: row[x // 8] |= 0x80 >> (x % 8)\n"
      "    mask += row\n"
      "image = dib + bytes(mask)\n"
      "head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', w, h, 0, 0, 1, 24, len(image), 22)\n"
      "open('truecolour.ico', 'wb').write(head + image)\n"
      "PY\n");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = d + "/" + c.file;
    // Raw 8-bit pixels as one unbroken run of hex digits; xxd wraps its lines, and a newline left
    // in would shift the offsets computed below.
    const auto oracle = RunCommand("convert '" + path + "[" + std::to_string(c.chosen) + "]' -depth 8 rgba:- | xxd -p | tr -d '\\n'");
    ASSERT_EQ(oracle.exitCode, 0);
    TPicture picture;
    picture.LoadFromFile(rtl::UTF8ToString(path));
    auto* icon = dynamic_cast<TIcon*>(picture.Graphic());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->ImageCount(), c.images);
    EXPECT_EQ(icon->ChosenImage(), c.chosen);
    ASSERT_EQ(picture.Width(), c.width);
    ASSERT_EQ(picture.Height(), c.height);
    EXPECT_TRUE(icon->Transparent());
    const auto ours = rgbaOf(*icon);
    // The loop indexes the hex text at twice the byte offset, so the lengths must agree first: 32
    // x 32 pixels are 4096 bytes and 8192 digits.
    ASSERT_EQ(oracle.output.size(), ours.size() * 2);
    int differing = 0;
    bool anyClear = false;
    for (std::size_t i = 0; i < ours.size(); i += 4) {
      // Alpha is the fourth byte of the pixel, at (i + 3) * 2 = i * 2 + 6 in the hex text.
      const int alpha = std::stoi(oracle.output.substr(i * 2 + 6, 2), nullptr, 16);
      anyClear = anyClear || alpha == 0;
      // For a fully transparent pixel k starts at 3, so only alpha is compared; the hidden colour
      // may differ between the decoders. Differences are counted and reported once rather than
      // byte by byte.
      for (std::size_t k = alpha == 0 ? 3 : 0; k < 4; ++k) {
        if (std::abs(std::stoi(oracle.output.substr((i + k) * 2, 2), nullptr, 16) - ours[i + k]) > c.tolerance) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(anyClear, c.someClear);
    // Saved as it was loaded, every image included, and read back by content.
    rtl::TMemoryStream saved;
    picture.SaveToStream(saved);
    // An equal size shows that the images not on display were kept and written too, since they
    // make up part of the file.
    EXPECT_EQ(saved.Size(), static_cast<rtl::Int64>(ReadFileBytes(path).size()));
    // Writing leaves the position at the end, so the stream has to be rewound before it can be
    // read.
    saved.SetPosition(0);
    TPicture again;
    again.LoadFromStream(saved);
    ASSERT_NE(dynamic_cast<TIcon*>(again.Graphic()), nullptr);
    EXPECT_EQ(rgbaOf(static_cast<TBitmap&>(*again.Graphic())), ours);
  }
}

// A 40 x 30 picture saved by PIL in the format of the name's extension; its bytes.
std::string fileOfPil(const std::string& folder, const std::string& name) {
  // The file stays in the folder as well as being returned, and callers may go on to change it
  // there. The values peak at 234 and 232, so the gradients do not wrap.
  const auto made = RunPython(
      "from PIL import Image\n"
      "im = Image.new('RGB', (40, 30)); im.putdata([((x * 6) % 256, (y * 8) % 256, 90) for y in range(30) for x in range(40)])\n"
      "im.save('" + folder + "/" + name + "')\n");
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a string.
  EXPECT_EQ(made.exitCode, 0);
  return ReadFileBytes(folder + "/" + name);
}

TEST_F(PictureFolder, StreamsAreTypedByContent) {
  struct Case {
    std::string bytes;
    const char* expected;  // class name, or the start of the error text
  };
  const std::string png = fileOfPil(folder_, "a.png");
  const std::string jpeg = fileOfPil(folder_, "a.jpg");
  const std::string gif = fileOfPil(folder_, "a.gif");
  const std::string bmp = fileOfPil(folder_, "a.bmp");
  // Zeros with only the signature at offset 40 in place: enough to be taken for a metafile by
  // content, but not enough for the metafile reader to accept it.
  std::string emf(120, '\0');
  emf.replace(40, 4, " EMF");
  // Data with embedded zeros is given an explicit length, as the string would otherwise end at the
  // first one. The icon header announces one image, but only 2 of that entry's 16 bytes follow.
  const Case cases[] = {
      {png, "TPngImage"},
      {jpeg, "TJPEGImage"},
      {gif, "TGIFImage"},
      {bmp, "TBitmap"},
      {std::string("\xD7\xCD\xC6\x9A") + std::string(30, '\0'), "Metafile image is not valid: the picture's box is empty"},
      {emf, "Metafile image is not valid: neither a placeable WMF nor an EMF file"},
      {std::string("\0\0\1\0\1\0\0\0", 8), "Icon image is not valid: the data ends early"},
      {"12345", "Unknown picture format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<Integer>(c.bytes.size()));
    stream.SetPosition(0);
    TPicture picture;
    // One expected text serves both outcomes: a class name if the load succeeds, the whole message
    // if it throws. Ending in the wrong branch fails as well, because a message never equals a
    // class name.
    try {
      picture.LoadFromStream(stream);
      ASSERT_NE(picture.Graphic(), nullptr);
      EXPECT_EQ(picture.Graphic()->ClassName(), rtl::UTF8ToString(c.expected));
      EXPECT_EQ(picture.Width(), 40);
    } catch (const EInvalidGraphic& error) {
      EXPECT_EQ(error.Message(), rtl::UTF8ToString(c.expected));
    }
  }
  // The name does not decide for a stream; for a file the extension does.
  const std::string misnamed = folder_ + "/png-content.jpg";
  {
    rtl::TFileStream file(rtl::UTF8ToString(misnamed), rtl::fmCreate);
    file.WriteBuffer(png.data(), static_cast<Integer>(png.size()));
  }
  TPicture picture;
  EXPECT_THROW(picture.LoadFromFile(rtl::UTF8ToString(misnamed)), EInvalidGraphic);
  // Another extension is read once a unit registers it, whatever its case.
  const std::string old = folder_ + "/logo.PNG_OLD";
  {
    rtl::TFileStream file(rtl::UTF8ToString(old), rtl::fmCreate);
    file.WriteBuffer(png.data(), static_cast<Integer>(png.size()));
  }
  // The checks for an unknown extension have to come before the registration, which this test does
  // not undo.
  EXPECT_THROW(picture.LoadFromFile(rtl::UTF8ToString(old)), EInvalidGraphic);
  EXPECT_EQ(PictureFileFormatDescription(u"png_old"), u"");
  // A class that is not a graphic is refused, and the refusal must leave the extension free for
  // the proper registration that follows.
  EXPECT_THROW(RegisterPictureFileFormat(u"png_old", u"Not a picture", TPicture::StaticClass()), EInvalidGraphic);
  RegisterPictureFileFormat(u"png_old", u"Portable Network Graphics", TPngImage::StaticClass());
  EXPECT_EQ(PictureFileFormatDescription(u"PNG_OLD"), u"Portable Network Graphics");
  picture.LoadFromFile(rtl::UTF8ToString(old));
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), u"TPngImage");
  EXPECT_THROW(picture.LoadFromFile(u"drawing.cur"), EInvalidGraphic);
  try {
    // The test creates no such file, so the expected message relies on the extension being judged
    // before the file is opened.
    picture.LoadFromFile(u"picture.tiff");
    FAIL();
  } catch (const EInvalidGraphic& error) {
    EXPECT_EQ(error.Message(), u"Unknown picture file extension (.tiff)");
  }
}

// Every cut of a file, and a few corruptions, raise EInvalidGraphic and leave the picture
// with what it held.
TEST_F(PictureFolder, TruncatedAndCorruptDataLeaveThePictureAsItWas) {
  const std::string files[] = {
      fileOfPil(folder_, "b.png"),
      fileOfPil(folder_, "b.jpg"),
      fileOfPil(folder_, "b.gif"),
      fileOfPil(folder_, "b.bmp"),
  };
  TPicture picture;
  picture.Bitmap().SetSize(3, 2);
  // The address is kept, not just the size, so a failed load that swapped in an equal new object
  // would be noticed.
  const TGraphic* before = picture.Graphic();
  for (const auto& file : files) {
    ASSERT_FALSE(file.empty());
    // Every byte of the headers, then a stride through the data.
    for (std::size_t cut = 0; cut < file.size(); cut += cut < 300 ? 1 : 97) {
      rtl::TMemoryStream stream;
      stream.WriteBuffer(file.data(), static_cast<Integer>(cut));
      stream.SetPosition(0);
      EXPECT_THROW(picture.LoadFromStream(stream), EInvalidGraphic) << "cut at " << cut << " of " << file.size();
      ASSERT_EQ(picture.Graphic(), before);
      ASSERT_EQ(picture.Width(), 3);
    }
    std::string corrupt = file;
    // Every seventh byte from offset 16 is changed; XOR with a nonzero value guarantees a
    // different byte. The start is left alone so that the format is still recognised.
    for (std::size_t at = 16; at < corrupt.size(); at += 7) corrupt[at] = static_cast<char>(corrupt[at] ^ 0x5A);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(corrupt.data(), static_cast<Integer>(corrupt.size()));
    stream.SetPosition(0);
    // Either outcome is accepted. If the damaged data loads, the picture is put back to a 3 x 2
    // bitmap and the remembered address renewed, because the next file's checks compare against
    // both.
    try {
      picture.LoadFromStream(stream);
      picture.Bitmap().SetSize(3, 2);  // a corruption the format cannot notice
      before = picture.Graphic();
    } catch (const EInvalidGraphic&) {
      EXPECT_EQ(picture.Graphic(), before);
    }
  }
}

// A chunk whose length runs past the data is refused before libpng would allocate it.
TEST_F(PictureFolder, PngChunkLengthBeyondTheDataIsRefused) {
  std::string png = fileOfPil(folder_, "b.png");
  ASSERT_GT(png.size(), 33u);
  // Offset 33 is the end of the 8-byte signature and the 25-byte IHDR chunk, so the new chunk sits
  // where one may begin. Its length, 0x7C000025 or 2080374821, is within PNG's limit of 2^31 - 1,
  // so it is wrong only in relation to the data that follows. The explicit 13 keeps the zero
  // bytes.
  png.insert(33, std::string("\x7C\x00\x00\x25tEXtdate\0", 13));  // claims 2 GB of text
  rtl::TMemoryStream stream;
  stream.WriteBuffer(png.data(), static_cast<Integer>(png.size()));
  stream.SetPosition(0);
  TPngImage image;
  try {
    image.LoadFromStream(stream);
    FAIL();
  } catch (const EInvalidGraphic& error) {
    EXPECT_EQ(error.Message(), u"PNG image is not valid: the data ends early");
  }
}

// A small file declaring a huge picture is refused before the pixels are allocated.
TEST_F(PictureFolder, DeclaredSizeBeyondWhatTheDataCanHoldIsRefused) {
  // Each patch changes only the declared size. The PNG one also recomputes the IHDR checksum over
  // bytes 12 to 28, or the file would be refused for that instead. In the JPEG, height and width
  // follow the marker, its length and the precision byte, hence i + 5.
  const struct {
    const char* file;
    const char* patch;  // Python over `d`, the file's bytes, setting 30000 x 30000
    const char16_t* expected;
  } cases[] = {
      {"big.png", "d[16:24] = struct.pack('>II', 30000, 30000); d[29:33] = struct.pack('>I', zlib.crc32(d[12:29]))",
       u"PNG image is not valid: image too large for its data"},
      {"big.jpg", "i = d.index(b'\\xff\\xc0'); d[i + 5:i + 9] = struct.pack('>HH', 30000, 30000)",
       u"JPEG image is not valid: image too large for its data"},
      {"big.gif", "d[6:10] = struct.pack('<HH', 30000, 30000)", u"GIF image is not valid: image too large for its data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(fileOfPil(folder_, c.file).empty());
    const std::string path = folder_ + "/" + c.file;
    const auto patched = RunPython("import struct, zlib\nd = bytearray(open('" + path + "', 'rb').read())\n" + c.patch +
                                   "\nopen('" + path + "', 'wb').write(d)\n");
    ASSERT_EQ(patched.exitCode, 0);
    TPicture picture;
    try {
      picture.LoadFromFile(rtl::UTF8ToString(path));
      FAIL();
    } catch (const EInvalidGraphic& error) {
      // The text is compared in full because 900 million pixels also break the general pixel
      // limit; the message shows that the size was weighed against the data.
      EXPECT_EQ(error.Message(), c.expected);
    }
  }
}

// Pictures at and past the largest side a picture may have (30000 pixels: cairo takes
// 32767, and scaled drawing fails past about 32600) and past the most pixels a decoded
// picture may hold (2^26): the ones inside draw, scaled down; the others
// are refused while reading, small as their files are (a black one-bit PNG of 16384 x
// 16384 is 33 KB), before their pixels are allocated.
TEST_F(PictureFolder, PicturesPastTheLargestDrawableSizeAreRefusedWhileRead) {
  // The cases separate the two limits. many.png has sides well inside 30000 but 2^28 pixels, four
  // times the allowed 2^26, while the other refused ones hold few pixels and fail on one side
  // alone.
  const struct {
    const char* file;
    int width, height;
    bool loads;
  } cases[] = {
      {"wide.png", 30000, 2, true},      {"wider.png", 32768, 2, false}, {"tall.png", 2, 30001, false},
      {"many.png", 16384, 16384, false}, {"wide.jpg", 30000, 8, true},   {"wider.jpg", 32767, 8, false},
      {"wider.gif", 32768, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder_ + "/" + c.file;
    // One-bit PNGs written row by row; the others by PIL.
    const auto made = RunPython("import struct, zlib\nfrom PIL import Image\nw, h, path = " + std::to_string(c.width) + ", " +
                                std::to_string(c.height) + ", '" + path + R"('
if path.endswith('.png'):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    packer, row, data = zlib.compressobj(9), bytes(1 + (w + 7) // 8), b''
    for _ in range(h): data += packer.compress(row)
    data += packer.flush()
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0)) +
                           chunk(b'IDAT', data) + chunk(b'IEND', b''))
else:
    Image.new('L', (w, h)).save(path)
)");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    TPicture picture;
    if (!c.loads) {
      try {
        picture.LoadFromFile(rtl::UTF8ToString(path));
        ADD_FAILURE() << "loaded";
      } catch (const EInvalidGraphic& error) {
        EXPECT_NE(error.Message().find(u"image is not valid"), String::npos) << rtl::StringToUTF8(error.Message());
      }
      // The picture started out empty, so a refused load must leave it without a graphic.
      EXPECT_EQ(picture.Graphic(), nullptr);
      continue;
    }
    picture.LoadFromFile(rtl::UTF8ToString(path));
    ASSERT_EQ(picture.Width(), c.width);
    TBitmap drawn;
    drawn.SetPixelFormat(pf24bit);
    drawn.SetSize(64, 8);
    // The target is painted white first, so a draw that silently did nothing would leave a white
    // pixel and fail the check for black.
    drawn.Canvas().Brush().SetColor(clWhite);
    drawn.Canvas().FillRect(TRect{0, 0, 64, 8});
    drawn.Canvas().StretchDraw(TRect{0, 0, 64, 8}, *picture.Graphic());
    EXPECT_EQ(drawn.Canvas().Pixels(32, 1), clBlack);
  }
  // Nor may a bitmap be made past those sizes; it stays as it was.
  TBitmap bitmap;
  bitmap.SetSize(4, 4);
  // One case for each limit: width, height, and the total, where 8193 x 8192 is 67117056, one row
  // of 8192 too many although both sides are allowed.
  for (const auto& [width, height] : {std::pair{30001, 1}, std::pair{1, 32768}, std::pair{8193, 8192}}) {
    try {
      bitmap.SetSize(width, height);
      ADD_FAILURE() << width << " x " << height;
    } catch (const EInvalidGraphic& error) {
      EXPECT_EQ(error.Message(), u"Image too large: " + rtl::IntToStr(width) + u" x " + rtl::IntToStr(height) +
                                     u" pixels; at most 30000 a side and 67108864 in all");
    }
    EXPECT_EQ(bitmap.Width(), 4);
  }
}

TEST(BitmapTest, FormatsConvertAndScanLinesAreChecked) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(2, 1);
  std::uint8_t* row = bitmap.ScanLine(0);
  const std::uint8_t pixels[8] = {10, 20, 30, 255, 200, 100, 50, 0};
  std::copy(pixels, pixels + 8, row);
  // Alpha is simply dropped, not blended in: the second pixel has alpha 0 and still keeps its
  // colour. ScanLine is called again after each change of format, as the row is then laid out
  // anew.
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + 6),
            (std::vector<std::uint8_t>{10, 20, 30, 200, 100, 50}));
  EXPECT_EQ(bitmap.RowBytes(), 8) << "rows padded to four bytes";
  // The first pixel is red 30, green 20, blue 10, giving 8.97 + 11.74 + 1.14 = 21.85, which rounds
  // to 22.
  bitmap.SetPixelFormat(pf8bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 22) << "0.299 R + 0.587 G + 0.114 B, rounded";
  EXPECT_THROW(bitmap.ScanLine(1), EInvalidGraphic);
  EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphic);
  EXPECT_THROW(bitmap.SetPixelFormat(pf16bit), EInvalidGraphic);
  // No transparent colour has been set yet, so it is read from the picture: grey 22 is 0x16 in
  // each channel. Setting one explicitly switches the mode to fixed.
  EXPECT_EQ(bitmap.TransparentColor(), 0x161616) << "the bottom-left pixel";
  bitmap.SetTransparentColor(clRed);
  EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
  EXPECT_EQ(bitmap.TransparentColor(), clRed);
  bitmap.SetPixelFormat(pf24bit);
  // Blue and green 0 with red 255 make the first pixel pure red. The second is now grey 96, its
  // colour lost in the 8-bit step, so only the first can match the mask colour.
  bitmap.ScanLine(0)[0] = bitmap.ScanLine(0)[1] = 0, bitmap.ScanLine(0)[2] = 255;
  // Mask replaces the picture itself with an 8-bit one, 255 where a pixel equals the given colour
  // and 0 elsewhere.
  bitmap.Mask(clRed);
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 255) << "the red pixel";
  EXPECT_EQ(bitmap.ScanLine(0)[1], 0);
  TGIFImage gif;
  rtl::TMemoryStream out;
  EXPECT_THROW(gif.SaveToStream(out), EInvalidGraphic);
}

}  // namespace
}  // namespace velmora::graphics
