/*
 * Checks the drawing objects TFont, TPen and TBrush and the table of character set names. The
 * tests set values directly, through Assign or by property name, then read back what depends on
 * them, such as a font's height after its size or a brush's style after its colour. They also
 * count OnChange calls. Each test makes its own objects, so none relies on another.
 */
#include "platform/graphics/Graphics.h"

#include <gtest/gtest.h>

#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

#include <vector>

namespace velmora::graphics {
namespace {

TEST(FontTest, SizeAndHeightFollowTheResolution) {
  struct Case {
    Integer ppi;
    Integer size;
    Integer height;
  };
  // The height is minus size * ppi / 72, with halves going to the even number: 3 points at 300 ppi
  // are 12.5, so 12, and 9 points are 37.5, so 38. Reading the size back must undo this rounding:
  // 38 * 72 / 300 = 9.12, so 9.
  const Case cases[] = {
      {96, 10, -13}, {600, 10, -83}, {96, 8, -11}, {300, 3, -12} /* 12.5 to even */, {300, 9, -38} /* 37.5 */,
  };
  for (const auto& c : cases) {
    TFont font;
    font.SetPixelsPerInch(c.ppi);
    font.SetSize(c.size);
    EXPECT_EQ(font.Height(), c.height) << c.ppi << " " << c.size;
    EXPECT_EQ(font.Size(), c.size);
  }
  TFont cell;
  cell.SetHeight(16);
  EXPECT_EQ(cell.Size(), -12) << "a cell height reads as a negative size";
}

TEST(FontTest, AssignAcrossResolutionsKeepsThePointSize) {
  TFont screen;
  screen.SetName(u"Arial");
  screen.SetSize(10);
  screen.SetStyle({fsBold, fsItalic});
  TFont printer;
  printer.SetPixelsPerInch(600);
  int changes = 0;
  printer.OnChange = [&](rtl::TObject* sender) {
    EXPECT_EQ(sender, &printer);
    ++changes;
  };
  // Several values change in this call, yet listeners hear of it once. The size is carried over in
  // points, so the height becomes -83 at 600 ppi and is not the screen's -13.
  printer.Assign(&screen);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(printer.Name(), u"Arial");
  EXPECT_EQ(printer.Height(), -83);
  EXPECT_EQ(printer.PixelsPerInch(), 600);
  EXPECT_EQ(printer.Style(), (TFontStyles{fsBold, fsItalic}));

  TFont same;
  same.Assign(&screen);
  EXPECT_EQ(same.Height(), -13);
}

TEST(GraphicsObjectTest, OnChangeOnlyWhenAValueChanges) {
  TPen pen;
  TBrush brush;
  int penChanges = 0, brushChanges = 0;
  pen.OnChange = [&](rtl::TObject*) { ++penChanges; };
  brush.OnChange = [&](rtl::TObject*) { ++brushChanges; };
  // These are the values a new pen already has, so setting them must not notify.
  pen.SetColor(clBlack);
  pen.SetWidth(1);
  EXPECT_EQ(penChanges, 0);
  pen.SetWidth(3);
  pen.SetMode(pmXor);
  EXPECT_EQ(penChanges, 2);
  // The rejected dash list must leave the old one in place, which is still empty.
  EXPECT_THROW(pen.SetDashes({4, 0}), rtl::EArgumentException);
  EXPECT_TRUE(pen.Dashes().empty());

  brush.SetColor(clNone);
  EXPECT_EQ(brush.Style(), bsClear);
  brush.SetColor(clRed);
  EXPECT_EQ(brush.Style(), bsSolid);
  // Each colour set here also switches the style, but counts as one change.
  EXPECT_EQ(brushChanges, 2);
}

TEST(GraphicsObjectTest, PublishedPropertiesReadAndWriteByName) {
  TFont font;
  // The set is written as a bit mask: 3 is 1 for fsBold plus 2 for fsItalic.
  rtl::SetPropValue(font, u"Style", rtl::Variant(3));
  EXPECT_EQ(font.Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(rtl::GetPropText(font, u"Style"), u"fsBold,fsItalic");
  rtl::SetPropText(font, u"Pitch", u"fpFixed");
  EXPECT_EQ(font.Pitch(), fpFixed);
  rtl::SetPropText(font, u"Size", u"12");
  EXPECT_EQ(font.Height(), -16);
  EXPECT_EQ(rtl::GetPropInfo(font, u"Color")->PropType()->Name, u"TColor");

  TPen pen;
  rtl::SetPropText(pen, u"Mode", u"pmNotXor");
  EXPECT_EQ(pen.Mode(), pmNotXor);
  EXPECT_THROW(rtl::SetPropText(pen, u"Style", u"psWavy"), rtl::Exception);

  TBrush brush;
  rtl::SetPropText(brush, u"Style", u"bsDiagCross");
  EXPECT_EQ(brush.Style(), bsDiagCross);

  for (const rtl::TObject* object : {static_cast<rtl::TObject*>(&font), static_cast<rtl::TObject*>(&pen),
                                     static_cast<rtl::TObject*>(&brush)}) {
    const rtl::TPropInfo* onChange = rtl::GetPropInfo(*object, u"OnChange");
    ASSERT_NE(onChange, nullptr) << rtl::StringToUTF8(object->ClassName());
    EXPECT_EQ(onChange->PropType()->Name, u"TNotifyEvent");
  }
}

}  // namespace
}  // namespace velmora::graphics

namespace velmora::graphics {
namespace {

TEST(CharsetsTest, IdentifiersAndValuesBothWaysInTableOrder) {
  std::vector<String> names;
  GetCharsetValues([&names](const String& name) { names.push_back(name); });
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names.front(), u"ANSI_CHARSET");
  EXPECT_EQ(names.back(), u"OEM_CHARSET");
  // Starting at -1 lets a first value of 0 pass. Strictly rising values also rule out two names
  // for one charset.
  Integer previous = -1;
  for (const String& name : names) {
    Integer charset = -1;
    ASSERT_TRUE(IdentToCharset(name, charset)) << rtl::StringToUTF8(name);
    EXPECT_GT(charset, previous);
    previous = charset;
    String back;
    ASSERT_TRUE(CharsetToIdent(charset, back));
    EXPECT_EQ(back, name);
  }
  Integer charset = -1;
  EXPECT_TRUE(IdentToCharset(u"russian_charset", charset));
  EXPECT_EQ(charset, RUSSIAN_CHARSET);
  EXPECT_FALSE(IdentToCharset(u"KOI8_CHARSET", charset));
  String ident = u"kept";
  EXPECT_FALSE(CharsetToIdent(3, ident));
  // A failed lookup must not touch the caller's string.
  EXPECT_EQ(ident, u"kept");
}

}  // namespace
}  // namespace velmora::graphics
