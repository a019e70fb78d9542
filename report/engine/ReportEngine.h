#pragma once
// Start-up of report/engine: reports made from now on run on TfrxEngine into
// TfrxPreviewPages. The program calls it once before any report is made; later calls do
// nothing.

#include "platform/ui/Controls.h"

namespace velmora::report {

// The report stack's own screen cursors.
inline constexpr ui::TCursor crHand = 150;
inline constexpr ui::TCursor crZoom = 151;
inline constexpr ui::TCursor crFormat = 152;

void StartReportEngine();

}  // namespace velmora::report
