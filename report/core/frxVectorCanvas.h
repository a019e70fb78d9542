#pragma once
// A recording of the text outputs the layout engine makes while a view is drawn for
// vector output, so that a vector writer can emit real text runs at their exact
// positions and advances.

#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::report {

using graphics::TRect;
using rtl::Integer;
using rtl::String;

class TVector_ExtTextOut {
 public:
  // count characters of str; dx, when not null, holds count advances.
  TVector_ExtTextOut(Integer x, Integer y, Integer options, const TRect& rect, const String& str, const Integer* dx,
                     Integer count);

  Integer X() const { return FX; }
  Integer Y() const { return FY; }
  Integer Options() const { return FOptions; }
  const TRect& Rect() const { return FRect; }
  // Empty when the output gave no advances.
  const std::vector<Integer>& Dx() const { return FDx; }
  const String& Str() const { return FStr; }

  // The sum of the advances; 0 without them.
  Integer TextLength() const;
  // Five lines joined by CR LF, for reading a recording.
  String AsString() const;

 private:
  Integer FX, FY, FOptions;
  TRect FRect;
  std::vector<Integer> FDx;
  String FStr;
};

// The two ways a record is made: count bytes of 8-bit text in the ANSI code page, or
// count UTF-16 units.
std::unique_ptr<TVector_ExtTextOut> TVector_ExtTextOutA(Integer x, Integer y, Integer options, const TRect& rect,
                                                        const char* str, Integer count, const Integer* dx);
std::unique_ptr<TVector_ExtTextOut> TVector_ExtTextOutW(Integer x, Integer y, Integer options, const TRect& rect,
                                                        const char16_t* str, Integer count, const Integer* dx);

// Owns its records, in the order they were made.
class TVectorCanvas {
 public:
  void ExtTextOutA(Integer x, Integer y, Integer options, const TRect& rect, const char* str, Integer count,
                   const Integer* dx);
  void ExtTextOutW(Integer x, Integer y, Integer options, const TRect& rect, const char16_t* str, Integer count,
                   const Integer* dx);

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  const TVector_ExtTextOut& Items(Integer index) const { return *FItems[index]; }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TVector_ExtTextOut>> FItems;
};

}  // namespace velmora::report
