// Whether a page's text keeps its letters apart as poppler draws them: a page of names with
// diacritics, exported to PDF, and each name's ink column by column against poppler's drawing
// of the PDF at the same size. Where letters run into each other, their ink moves to other
// columns than poppler's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {

// One grey level per pixel, 0 black to 255 white.
struct GreyPicture {
  int width = 0, height = 0;
  std::string pixels;
  int At(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]); }
};

inline GreyPicture greyOf(graphics::TBitmap& bitmap) {
  GreyPicture picture{bitmap.Width(), bitmap.Height(), {}};
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const auto* row = static_cast<const unsigned char*>(bitmap.ScanLine(y));
    // Black text on white: every channel carries the ink.
    for (Integer x = 0; x < bitmap.Width(); ++x) picture.pixels.push_back(static_cast<char>(row[3 * x + 1]));
  }
  return picture;
}

// A binary grey map (P5) read and removed.
inline GreyPicture readPgm(const std::string& path) {
  GreyPicture picture;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  // The header's numbers, past any comment lines between them.
  const auto number = [&in] {
    while ((in >> std::ws).peek() == '#') in.ignore(1 << 16, '\n');
    int value = 0;
    in >> value;
    return value;
  };
  in >> magic;
  picture.width = number(), picture.height = number(), maxValue = number();
  in.get();
  EXPECT_EQ(magic, "P5") << path;
  EXPECT_EQ(maxValue, 255) << path;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  in.read(picture.pixels.data(), static_cast<std::streamsize>(picture.pixels.size()));
  EXPECT_TRUE(in.good()) << path;
  std::remove(path.c_str());
  return picture;
}

// Page 1 of a PDF as poppler draws it in grey at dpi pixels per inch.
inline GreyPicture popplerPage(const std::string& pdf, int dpi) {
  const std::string base = pdf + "-" + std::to_string(dpi);
  const auto run = velmora::testing::RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" +
                                                pdf + "' '" + base + "' 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return readPgm(base + ".pgm");
}

// How much ink each column of a box holds, as shares of the box's ink.
inline std::vector<double> inkByColumn(const GreyPicture& picture, int left, int top, int right, int bottom) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, picture.width), bottom = std::min(bottom, picture.height);
  std::vector<double> columns;
  double total = 0;
  for (int x = left; x < right; ++x) {
    double ink = 0;
    for (int y = top; y < bottom; ++y) ink += 255 - picture.At(x, y);
    columns.push_back(ink);
    total += ink;
  }
  if (total > 0) {
    for (double& column : columns) column /= total;
  }
  return columns;
}

// How far apart two lines' letters stand: the least, over shifts of up to reach columns,
// of the summed differences of their columns' shares of ink (0 alike, 2 disjoint).
inline double letterDistance(const std::vector<double>& ours, const std::vector<double>& theirs, int reach) {
  double least = 2;
  for (int shift = -reach; shift <= reach; ++shift) {
    double sum = 0;
    for (int i = 0; i < static_cast<int>(ours.size()); ++i) {
      const int j = i + shift;
      sum += std::abs(ours[i] - (j >= 0 && j < static_cast<int>(theirs.size()) ? theirs[j] : 0));
    }
    least = std::min(least, sum);
  }
  return least;
}

// The largest patch of ink that one of two drawings of a box has and the other lacks, in
// pixels. Dark pixels (darker than mid grey) of each are matched with dark pixels of the
// other within near pixels, each strip of strip columns moved by up to reach pixels across
// and 2 down to meet; the unmatched ones of both are gathered into 8-connected patches.
// Hinting, darkening and rounding leave at most lone pixels along the strokes; a letter or
// a mark out of place, letters drawn apart that join, or a box leave patches.
inline int unmatchedInk(const GreyPicture& ours, graphics::TPoint ourCorner, const GreyPicture& theirs,
                        graphics::TPoint theirCorner, graphics::TPoint size, int strip = 32, int reach = 5,
                        int near = 2) {
  const auto dark = [](const GreyPicture& picture, int x, int y) {
    return x >= 0 && y >= 0 && x < picture.width && y < picture.height && picture.At(x, y) < 128;
  };
  const auto darkNear = [&](const GreyPicture& picture, int x, int y) {
    for (int j = -near; j <= near; ++j) {
      for (int i = -near; i <= near; ++i) {
        if (dark(picture, x + i, y + j)) return true;
      }
    }
    return false;
  };
  std::vector<char> unmatched(static_cast<std::size_t>(size.X) * size.Y, 0);
  for (int left = 0; left < size.X; left += strip) {
    const int right = std::min(size.X, left + strip);
    std::vector<int> fewest;
    bool first = true;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        std::vector<int> missing;
        for (int y = 0; y < size.Y; ++y) {
          for (int x = left; x < right; ++x) {
            const int ox = ourCorner.X + x, oy = ourCorner.Y + y;
            const int tx = theirCorner.X + x + dx, ty = theirCorner.Y + y + dy;
            if ((dark(ours, ox, oy) && !darkNear(theirs, tx, ty)) || (dark(theirs, tx, ty) && !darkNear(ours, ox, oy))) {
              missing.push_back(y * size.X + x);
            }
          }
        }
        if (first || missing.size() < fewest.size()) fewest = std::move(missing);
        first = false;
      }
    }
    for (const int at : fewest) unmatched[static_cast<std::size_t>(at)] = 1;
  }
  int largest = 0;
  for (int start = 0; start < size.X * size.Y; ++start) {
    if (unmatched[static_cast<std::size_t>(start)] != 1) continue;
    std::vector<int> patch{start};
    unmatched[static_cast<std::size_t>(start)] = 2;
    for (std::size_t k = 0; k < patch.size(); ++k) {
      const int x = patch[k] % size.X, y = patch[k] / size.X;
      for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
          const int nx = x + i, ny = y + j;
          if (nx < 0 || ny < 0 || nx >= size.X || ny >= size.Y) continue;
          char& mark = unmatched[static_cast<std::size_t>(ny) * size.X + nx];
          if (mark != 1) continue;
          mark = 2;
          patch.push_back(ny * size.X + nx);
        }
      }
    }
    largest = std::max(largest, static_cast<int>(patch.size()));
  }
  return largest;
}

// A prepared page of names in the report's usual font, and its PDF.
struct LetterPage {
  static constexpr const char16_t* kNames[] = {u"Cătălin Lazăr",      u"Ștefan Țurcanu",      u"Mădălina Bălănescu",
                                               u"Gheorghiță Păunescu", u"Anișoara Dumitrașcu", u"Răzvan Căpățînă"};
  PreparedReport fixture;
  velmora::testing::TempFile pdf{"", ".pdf"};

  LetterPage() {
    StartReportPdf();
    fixture.header->SetHeight(200);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      auto* memo = new TfrxMemoView(fixture.header);
      memo->SetName(u"Name" + IntToStr(static_cast<Integer>(i)));
      memo->SetBounds(250, 5 + 25 * static_cast<Extended>(i), 250, 20);
      memo->Font()->SetName(u"Liberation Sans");
      memo->Font()->SetSize(10);
      memo->SetText(kNames[i]);
    }
    fixture.Run(1, 0);
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetFileName(UTF8ToString(pdf.Path()));
    EXPECT_TRUE(fixture.Pages().Export(&filter));
  }

  // The names' mean distance from poppler's drawing at zoom, the page standing at
  // pageOrigin in ours; report gets each name's.
  double MeanDistance(const GreyPicture& ours, graphics::TPoint pageOrigin, Extended zoom, int reach,
                      std::string& report) {
    const GreyPicture poppler = popplerPage(pdf.Path(), static_cast<int>(std::lround(96 * zoom)));
    TfrxReportPage* page = fixture.Pages().GetPage(0);
    double sum = 0;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      auto* memo = dynamic_cast<TfrxView*>(page->FindObject(u"Name" + IntToStr(static_cast<Integer>(i))));
      if (memo == nullptr) {
        ADD_FAILURE() << "no memo Name" << i;
        return 2;
      }
      const Extended left = (page->LeftMargin() * PixelsPerMillimetre + memo->AbsLeft()) * zoom;
      const Extended top = (page->TopMargin() * PixelsPerMillimetre + memo->AbsTop()) * zoom;
      const auto columns = [&](const GreyPicture& picture, graphics::TPoint origin) {
        return inkByColumn(picture, origin.X + static_cast<int>(std::floor(left)),
                           origin.Y + static_cast<int>(std::floor(top)),
                           origin.X + static_cast<int>(std::ceil(left + memo->Width() * zoom)),
                           origin.Y + static_cast<int>(std::ceil(top + memo->Height() * zoom)));
      };
      const double distance = letterDistance(columns(ours, pageOrigin), columns(poppler, {0, 0}), reach);
      sum += distance;
      report += rtl::StringToUTF8(kNames[i]) + ": " + std::to_string(distance) + "\n";
    }
    return sum / static_cast<double>(std::size(kNames));
  }
};

// Texts the canvas must order, join and keep with their marks as the PDF export does, each
// beside the same text drawn wrong, as a canvas that does none of that draws it: Hebrew
// backwards, Arabic letters apart, the marks over the blank after their letter, a box for
// the tab.
struct ScriptDrawing {
  const char* name;
  rtl::String text, wrong;
  bool rightToLeft;
};
inline const ScriptDrawing kScriptsAndTheirWrongDrawing[] = {
    {"Hebrew", u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12", u"21 \u05E3\u05D5\u05E2 \u05E7\u05E8\u05DE", true},
    {"Arabic", u"\u0634\u0648\u0631\u0628\u0629 \u0639\u062F\u0633",
     u"\u0634\u200C\u0648\u200C\u0631\u200C\u0628\u200C\u0629 \u0639\u200C\u062F\u200C\u0633", false},
    {"decomposed Romanian", u"Ciorba\u0306 de burta\u0306 s\u0326i ta\u0302rg",
     u"Ciorba \u0306de burta \u0306s\u0326i ta\u0302rg", false},
    {"a tab", u"Supa\u0306\tciorba\u0306 12", u"Supa\u0306\u25A1ciorba\u0306 12", false},
};

}  // namespace velmora::report::test
