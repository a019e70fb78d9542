/*
 * Checks the tables that tie colour values to names, the text form of a colour and the resolving
 * of system colours to plain ones. A plain value holds red in its low byte and blue in its third,
 * so 255 is red and 0xFF0000 is blue. A system colour has 0xFF in the top byte and a table index
 * in the low one. The tests call free functions and share no variables, so their order does not
 * matter.
 */
#include "platform/graphics/Colors.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {
namespace {

TEST(ColorsTest, NamesAndValuesBothWays) {
  struct Case {
    const char16_t* name;
    TColor value;
  };
  // As a signed 32-bit number -16777211 is 0xFF000005, so clWindow is the system colour with index
  // 5.
  const Case cases[] = {
      {u"clRed", 255},
      {u"clBlue", 16711680},
      {u"clMedGray", 0xA4A0A0},
      {u"clScrollBar", static_cast<TColor>(0xFF000000u)},
      {u"clWindow", -16777211},
      {u"clMenuBar", static_cast<TColor>(0xFF00001Eu)},
      {u"clNone", 0x1FFFFFFF},
      {u"clDefault", 0x20000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.name));
    TColor color = 0;
    ASSERT_TRUE(IdentToColor(c.name, color));
    EXPECT_EQ(color, c.value);
    String ident;
    ASSERT_TRUE(ColorToIdent(c.value, ident));
    EXPECT_EQ(ident, c.name);
  }
  TColor color = 0;
  EXPECT_TRUE(IdentToColor(u"CLWINDOWTEXT", color));
  EXPECT_EQ(color, clWindowText);
  EXPECT_FALSE(IdentToColor(u"clPink", color));
  EXPECT_FALSE(IdentToColor(u"Red", color));
  String ident;
  EXPECT_FALSE(ColorToIdent(0x123456, ident));
  EXPECT_FALSE(ColorToIdent(static_cast<TColor>(0xFF000019u), ident)) << "index 25 has no name";
}

TEST(ColorsTest, TableHoldsFiftyTwoDistinctNamesPlainColoursFirst) {
  std::vector<String> names;
  GetColorValues([&](const String& name) { names.push_back(name); });
  ASSERT_EQ(names.size(), 52u);
  EXPECT_EQ(names.front(), u"clBlack");
  EXPECT_EQ(names[19], u"clMedGray");
  EXPECT_EQ(names[20], u"clScrollBar");
  EXPECT_EQ(names[50], u"clNone");
  EXPECT_EQ(names[51], u"clDefault");
  // If two names had one value, the reverse lookup could give back only one of them and the other
  // name would fail here.
  for (const auto& name : names) {
    TColor color = 0;
    ASSERT_TRUE(IdentToColor(name, color));
    String back;
    ASSERT_TRUE(ColorToIdent(color, back));
    EXPECT_EQ(back, name) << "two names share one value";
  }
}

TEST(ColorsTest, SystemColoursResolveThroughTheFixedTable) {
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ColorToRGB(clHighlight), 0xD77800) << "blue in the high byte";
  EXPECT_EQ(ColorToRGB(clInfoBk), 0xE1FFFF);
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(0xFF0000FFu)), clBlack) << "an index beyond the table";
  // A value without the system marker in its top byte comes back unchanged, and so does clNone.
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
}

TEST(ColorsTest, ColourTextInAndOut) {
  EXPECT_EQ(ColorToString(clRed), u"clRed");
  EXPECT_EQ(ColorToString(0x123456), u"$00123456");
  EXPECT_EQ(ColorToString(static_cast<TColor>(0xFF000019u)), u"$FF000019");
  struct Case {
    const char16_t* text;
    TColor value;
  };
  // $FF000005 is larger than the greatest signed 32-bit number, so it has to wrap to -16777211,
  // the value of the decimal case after it.
  const Case cases[] = {{u"clyellow", clYellow}, {u"255", clRed}, {u"$FF0000", clBlue},
                        {u"$FF000005", clWindow}, {u"-16777211", clWindow}};
  for (const auto& c : cases) EXPECT_EQ(StringToColor(c.text), c.value);
  EXPECT_THROW(StringToColor(u"clPink"), rtl::EConvertError);
  EXPECT_THROW(StringToColor(u""), rtl::EConvertError);
}

}  // namespace
}  // namespace velmora::graphics
