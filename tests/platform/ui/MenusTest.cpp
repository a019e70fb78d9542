/*
 * Checks that shortcut values and their texts convert into each other, and what comes back when
 * one side has no counterpart.
 */
#include "platform/ui/Menus.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::ui {
namespace {

using rtl::StringToUTF8;
using rtl::ssAlt;
using rtl::ssCtrl;
using rtl::ssShift;

TEST(ShortCutTest, TextsBothWays) {
  struct Case {
    TShortCut shortCut;
    const char16_t* text;
  };
  // The text has a fixed modifier order whatever order the set is written in: F12 with {ssShift,
  // ssCtrl} and Z with {ssCtrl, ssShift} both start with Shift+Ctrl.
  const Case cases[] = {
      {ShortCut(u'A', {ssCtrl}), u"Ctrl+A"},
      {ShortCut(u'Z', {ssCtrl, ssShift}), u"Shift+Ctrl+Z"},
      {ShortCut(VK_F1, {}), u"F1"},
      {ShortCut(VK_F12, {ssShift, ssCtrl}), u"Shift+Ctrl+F12"},
      {ShortCut(VK_INSERT, {ssShift}), u"Shift+Ins"},
      {ShortCut(VK_DELETE, {ssCtrl}), u"Ctrl+Del"},
      {ShortCut(VK_BACK, {ssAlt}), u"Alt+BkSp"},
      {ShortCut(VK_BACK, {ssShift, ssAlt}), u"Shift+Alt+BkSp"},
      {ShortCut(u'7', {ssCtrl, ssAlt}), u"Ctrl+Alt+7"},
      {ShortCut(VK_RETURN, {}), u"Enter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text) << StringToUTF8(c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << StringToUTF8(c.text);
  }
}

TEST(ShortCutTest, ParsingIgnoresCaseAndModifierOrderAndGivesZeroForUnknownKeys) {
  EXPECT_EQ(TextToShortCut(u"ctrl+shift+a"), ShortCut(u'A', {ssCtrl, ssShift}));
  EXPECT_EQ(TextToShortCut(u"ALT+ctrl+f4"), ShortCut(VK_F4, {ssCtrl, ssAlt}));
  // A missing key, an unknown key, an unknown modifier and two letters in place of one all make
  // the whole text fail; no partial shortcut is returned.
  for (const char16_t* text : {u"", u"Ctrl+", u"Ctrl+Foo", u"Hyper+A", u"(None)", u"Ctrl+AB"}) {
    EXPECT_EQ(TextToShortCut(text), 0) << StringToUTF8(text);
  }
  EXPECT_EQ(ShortCutToText(0), u"");
  // A key without a name gives no text at all, not a dangling "Ctrl+".
  EXPECT_EQ(ShortCutToText(scCtrl | 0xFF), u"");
}

}  // namespace
}  // namespace velmora::ui
