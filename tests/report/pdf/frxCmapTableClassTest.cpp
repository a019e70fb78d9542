#include "report/pdf/frxCmapTableClass.h"

#include <gtest/gtest.h>

#include "tests/report/pdf/FontFixtures.h"

namespace velmora::report {
namespace {

using namespace velmora::report::testing;

// Fixtures whose only character map has one format: every code maps as fontTools reads
// it, codes outside give 0, and a symbol (3,0) map also answers a byte code through
// U+F000 + code.
TEST(CmapTableTest, EveryFormatMapsAsFontToolsReadsIt) {
  for (const char* kind : {"format0", "format4", "format6", "format12", "symbol"}) {
    SCOPED_TRACE(kind);
    const TFixture fixture(std::string("cmap ") + kind);
    const auto pairs = ParseNumbers(fixture.made.output);
    ASSERT_GE(pairs.size(), 8u);
    TLoadedFont font(fixture.Bytes());
    ASSERT_NE(font.face, nullptr);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const auto code = static_cast<std::uint32_t>(pairs[i]);
      EXPECT_EQ(font.face->GetGlyphIndex(code), static_cast<std::uint32_t>(pairs[i + 1])) << std::hex << code;
      if (std::string(kind) == "symbol") {
        EXPECT_EQ(font.face->GetGlyphIndex(code - 0xF000), static_cast<std::uint32_t>(pairs[i + 1]));
      }
    }
    for (std::uint32_t absent : {0x30u, 0x7Bu, 0xFFFFu, 0x1F601u, 0x10FFFFu}) EXPECT_EQ(font.face->GetGlyphIndex(absent), 0u);
  }
}

TEST(CmapTableTest, AHighByteMapAloneIsAFormatError) {
  const TFixture fixture("cmap format2");
  try {
    TLoadedFont font(fixture.Bytes());
    FAIL() << "loaded";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"TrueType font format error");
  }
}

}  // namespace
}  // namespace velmora::report
