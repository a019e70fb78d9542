/*
 * Translates colours between values, identifiers and text, and turns system colours into plain
 * RGB. One name table serves lookups in both directions and the listing of names, while a second
 * table, indexed by system colour number, supplies the RGB values. Text conversion tries the name
 * first and falls back to a number, so a colour without a name can still be written and read back.
 */
#include "platform/graphics/Colors.h"

#include <array>
#include <cstdint>

#include "platform/rtl/IdentMaps.h"
#include "platform/rtl/Numbers.h"

namespace velmora::graphics {

namespace {


// The size is written out: more entries than 52 do not compile, but fewer leave value-initialised
// entries at the end, so change the count together with the list.
constexpr std::array<rtl::TIdentMapEntry, 52> kColorNames{{
    {clBlack, u"clBlack"},
    {clMaroon, u"clMaroon"},
    {clGreen, u"clGreen"},
    {clOlive, u"clOlive"},
    {clNavy, u"clNavy"},
    {clPurple, u"clPurple"},
    {clTeal, u"clTeal"},
    {clGray, u"clGray"},
    {clSilver, u"clSilver"},
    {clRed, u"clRed"},
    {clLime, u"clLime"},
    {clYellow, u"clYellow"},
    {clBlue, u"clBlue"},
    {clFuchsia, u"clFuchsia"},
    {clAqua, u"clAqua"},
    {clWhite, u"clWhite"},
    {clMoneyGreen, u"clMoneyGreen"},
    {clSkyBlue, u"clSkyBlue"},
    {clCream, u"clCream"},
    {clMedGray, u"clMedGray"},
    {clScrollBar, u"clScrollBar"},
    {clBackground, u"clBackground"},
    {clActiveCaption, u"clActiveCaption"},
    {clInactiveCaption, u"clInactiveCaption"},
    {clMenu, u"clMenu"},
    {clWindow, u"clWindow"},
    {clWindowFrame, u"clWindowFrame"},
    {clMenuText, u"clMenuText"},
    {clWindowText, u"clWindowText"},
    {clCaptionText, u"clCaptionText"},
    {clActiveBorder, u"clActiveBorder"},
    {clInactiveBorder, u"clInactiveBorder"},
    {clAppWorkSpace, u"clAppWorkSpace"},
    {clHighlight, u"clHighlight"},
    {clHighlightText, u"clHighlightText"},
    {clBtnFace, u"clBtnFace"},
    {clBtnShadow, u"clBtnShadow"},
    {clGrayText, u"clGrayText"},
    {clBtnText, u"clBtnText"},
    {clInactiveCaptionText, u"clInactiveCaptionText"},
    {clBtnHighlight, u"clBtnHighlight"},
    {cl3DDkShadow, u"cl3DDkShadow"},
    {cl3DLight, u"cl3DLight"},
    {clInfoText, u"clInfoText"},
    {clInfoBk, u"clInfoBk"},
    {clHotLight, u"clHotLight"},
    {clGradientActiveCaption, u"clGradientActiveCaption"},
    {clGradientInactiveCaption, u"clGradientInactiveCaption"},
    {clMenuHighlight, u"clMenuHighlight"},
    {clMenuBar, u"clMenuBar"},
    {clNone, u"clNone"},
    {clDefault, u"clDefault"},
}};

// Red sits in the lowest byte and blue in the third, the reverse of the usual web notation: rgb(0,
// 120, 215) is 0xD77800.
constexpr TColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r | (g << 8) | (b << 16); }

// The system colours of a light desktop, by index; index 25 has no colour.
constexpr std::array<TColor, 31> kSystemColors{
    rgb(200, 200, 200),  // 0 scroll bar
    rgb(0, 0, 0),        // 1 desktop background
    rgb(153, 180, 209),  // 2 active caption
    rgb(191, 205, 219),  // 3 inactive caption
    rgb(240, 240, 240),  // 4 menu
    rgb(255, 255, 255),  // 5 window
    rgb(100, 100, 100),  // 6 window frame
    rgb(0, 0, 0),        // 7 menu text
    rgb(0, 0, 0),        // 8 window text
    rgb(0, 0, 0),        // 9 caption text
    rgb(180, 180, 180),  // 10 active border
    rgb(244, 247, 252),  // 11 inactive border
    rgb(171, 171, 171),  // 12 application workspace
    rgb(0, 120, 215),    // 13 highlight
    rgb(255, 255, 255),  // 14 highlight text
    rgb(240, 240, 240),  // 15 button face
    rgb(160, 160, 160),  // 16 button shadow
    rgb(109, 109, 109),  // 17 grey text
    rgb(0, 0, 0),        // 18 button text
    rgb(0, 0, 0),        // 19 inactive caption text
    rgb(255, 255, 255),  // 20 button highlight
    rgb(105, 105, 105),  // 21 3D dark shadow
    rgb(227, 227, 227),  // 22 3D light
    rgb(0, 0, 0),        // 23 tooltip text
    rgb(255, 255, 225),  // 24 tooltip background
    rgb(0, 0, 0),        // 25 (none)
    rgb(0, 102, 204),    // 26 hot-tracked item
    rgb(185, 209, 234),  // 27 active caption gradient
    rgb(215, 228, 242),  // 28 inactive caption gradient
    rgb(51, 153, 255),   // 29 menu highlight
    rgb(240, 240, 240),  // 30 menu bar
};

}  // namespace

// The top byte tells a system colour from the rest, and the low 24 bits are its index into
// kSystemColors. Index 13 gives rgb(0, 120, 215). Values with another top byte come back
// unchanged, so the result is not limited to plain RGB.
TColor ColorToRGB(TColor color) {
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != static_cast<std::uint32_t>(clSystemColor)) return color;
  const auto index = static_cast<std::uint32_t>(color) & 0x00FFFFFFu;
  // An index past the table, 31 or more, gives black instead of reading beyond the array.
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

// Compares the value as it stands, without resolving system colours, so a system colour is found
// under its own name and not under that of the RGB colour it shows.
bool ColorToIdent(TColor color, String& ident) { return rtl::IntToIdent(color, ident, kColorNames); }

bool IdentToColor(const String& ident, TColor& color) { return rtl::IdentToInt(ident, color, kColorNames); }

void GetColorValues(const std::function<void(const String& name)>& proc) {
  rtl::GetIdentValues(kColorNames, proc);
}

String ColorToString(TColor color) {
  String name;
  if (ColorToIdent(color, name)) return name;
  // The cast to unsigned and the fixed eight digits keep the top byte visible: 0xD77800 is written
  // as $00D77800.
  return u"$" + rtl::IntToHex(static_cast<rtl::Cardinal>(color), 8);
}

// Reverses ColorToString: names are tried first, and what is no name goes to StrToInt, which reads
// the leading $ as hexadecimal. Failure on other text is left to StrToInt.
TColor StringToColor(const String& text) {
  TColor color = 0;
  if (IdentToColor(text, color)) return color;
  return rtl::StrToInt(text);
}

}  // namespace velmora::graphics
