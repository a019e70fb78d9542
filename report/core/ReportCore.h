#pragma once
// Start-up of report/core: the units' one-time initialisation, in unit order. The program
// calls it once before any report is made; later calls do nothing.

#include "platform/ui/Controls.h"

namespace velmora::report {

// The report stack's own screen cursors, set up by the start-up: the hand that drags
// pages, zoom, and format.
inline constexpr ui::TCursor crHand = 150;
inline constexpr ui::TCursor crZoom = 151;
inline constexpr ui::TCursor crFormat = 152;

void StartReportCore();

}  // namespace velmora::report
