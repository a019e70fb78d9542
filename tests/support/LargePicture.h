#pragma once
// A picture that a small file declares large, and how much memory a piece of work adds at
// its peak: for checking that drawing a picture costs memory for what is drawn.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"

namespace velmora::testing {

// How far the resident memory of this process rose above where it stood while work ran,
// in bytes: the kernel's high-water mark is reset before and read after.
inline std::int64_t PeakGrowth(const std::function<void()>& work) {
  const auto kilobytes = [](const std::string& field) -> std::int64_t {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t before = kilobytes("VmRSS");
  work();
  return (kilobytes("VmHWM") - before) * 1024;
}

// A PNG of side x side pixels, its left half red and its right half blue: a few kilobytes
// that decode to side² pixels.
inline void WriteLargePng(rtl::TStream& into, int side) {
  graphics::TPngImage png;
  png.SetPixelFormat(graphics::pf24bit);
  png.SetSize(side, side);
  for (int y = 0; y < side; ++y) {
    std::uint8_t* row = png.ScanLine(y);
    for (int x = 0; x < side; ++x, row += 3) {
      row[0] = x < side / 2 ? 0 : 255;
      row[2] = x < side / 2 ? 255 : 0;
    }
  }
  png.SaveToStream(into);
}

}  // namespace velmora::testing
