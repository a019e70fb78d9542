/*
 * Builds and stores records of text output, each with the position, options, rectangle, text and
 * advances of one call. TVectorCanvas hands its arguments to the free function for 8-bit or UTF-16
 * text, which makes a String of the counted characters and constructs the record; the canvas then
 * appends it. Text and advances are copied, so the caller's buffers need not outlive the call.
 */
#include "report/core/frxVectorCanvas.h"

#include <algorithm>
#include <string_view>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using rtl::IntToStr;

TVector_ExtTextOut::TVector_ExtTextOut(Integer x, Integer y, Integer options, const TRect& rect, const String& str,
                                       const Integer* dx, Integer count)
    : FX(x), FY(y), FOptions(options), FRect(rect), FStr(str) {
  // A null dx or a count of zero or less leaves FDx empty.
  if (dx != nullptr && count > 0) FDx.assign(dx, dx + count);
}

Integer TVector_ExtTextOut::TextLength() const {
  Integer sum = 0;
  for (Integer advance : FDx) sum += advance;
  return sum;
}

String TVector_ExtTextOut::AsString() const {
  String dx;
  // Each advance brings its own leading blank: 5 and 7 give "Dx: 5 7".
  for (Integer advance : FDx) dx += u" " + IntToStr(advance);
  return u"ExtTextOutW\r\n"
         u"  X, Y, Options: " + IntToStr(FX) + u", " + IntToStr(FY) + u", " + IntToStr(FOptions) + u"\r\n"
         u"  Rect: " + IntToStr(FRect.Left) + u" " + IntToStr(FRect.Top) + u" " + IntToStr(FRect.Right) + u" " +
         IntToStr(FRect.Bottom) + u"\r\n"
         u"  Str: " + FStr + u"\r\n"
         u"  Dx:" + dx;
}

std::unique_ptr<TVector_ExtTextOut> TVector_ExtTextOutA(Integer x, Integer y, Integer options, const TRect& rect,
                                                        const char* str, Integer count, const Integer* dx) {
  // The count alone sets the length, so str needs no terminator. A negative count becomes 0 before
  // the cast to an unsigned type could make it huge.
  const String text = rtl::AnsiToString(std::string_view(str, static_cast<std::size_t>(std::max(count, 0))));
  return std::make_unique<TVector_ExtTextOut>(x, y, options, rect, text, dx, count);
}

std::unique_ptr<TVector_ExtTextOut> TVector_ExtTextOutW(Integer x, Integer y, Integer options, const TRect& rect,
                                                        const char16_t* str, Integer count, const Integer* dx) {
  const String text(str, static_cast<std::size_t>(std::max(count, 0)));
  return std::make_unique<TVector_ExtTextOut>(x, y, options, rect, text, dx, count);
}

void TVectorCanvas::ExtTextOutA(Integer x, Integer y, Integer options, const TRect& rect, const char* str,
                                Integer count, const Integer* dx) {
  FItems.push_back(TVector_ExtTextOutA(x, y, options, rect, str, count, dx));
}

void TVectorCanvas::ExtTextOutW(Integer x, Integer y, Integer options, const TRect& rect, const char16_t* str,
                                Integer count, const Integer* dx) {
  FItems.push_back(TVector_ExtTextOutW(x, y, options, rect, str, count, dx));
}

}  // namespace velmora::report
