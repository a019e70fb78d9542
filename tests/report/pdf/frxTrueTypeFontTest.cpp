#include "report/pdf/frxTrueTypeFont.h"

#include <gtest/gtest.h>

#include "platform/graphics/Graphics.h"
#include "report/pdf/frxTrueTypeCollection.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

TEST(Smoke, Packs) {
  auto bytes = velmora::testing::ReadFileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  std::vector<Byte> font(bytes.begin(), bytes.end());
  TrueTypeCollection collection;
  collection.Initialize(font);
  graphics::TFont f;
  f.SetName(u"Liberation Sans");
  auto* face = collection.LoadFont(f);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->FamilyName(), u"Liberation Sans");
  auto packed = collection.PackFont(*face, {36, 37, 3});
  EXPECT_TRUE(collection.Warnings().empty());
  velmora::testing::TempFile out(std::string(packed.begin(), packed.end()), ".ttf");
  auto r = velmora::testing::RunPython("from fontTools.ttLib import TTFont\nf=TTFont('" + out.Path() + "', checkChecksums=2)\nprint(sorted(f.keys()))\nprint(len(f['glyf'].glyphs))\n");
  std::cout << r.output;
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace velmora::report
