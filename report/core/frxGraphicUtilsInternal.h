#pragma once
// Helpers the layout's source files share; not for other units.

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Numbers.h"

namespace velmora::report::detail {

// Holds a canvas's own lock for a scope.
class CanvasLock {
 public:
  explicit CanvasLock(graphics::TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
  ~CanvasLock() { canvas_.Unlock(); }
  CanvasLock(const CanvasLock&) = delete;
  CanvasLock& operator=(const CanvasLock&) = delete;

 private:
  graphics::TCanvas& canvas_;
};

// Round, halves to even, as an Integer.
inline rtl::Integer RoundInt(rtl::Extended value) { return static_cast<rtl::Integer>(rtl::Round(value)); }

}  // namespace velmora::report::detail
