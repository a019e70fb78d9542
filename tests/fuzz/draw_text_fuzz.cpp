// The text layout over random tagged text: the first bytes choose the width, options,
// spacing and alignments, the rest is UTF-16 text (tags, colour values, surrogates, CR
// and LF). Laid out, measured, cut at the rectangle and drawn on a bitmap.
#include <cstddef>
#include <cstdint>

#include "report/core/frxGraphicUtils.h"

using namespace velmora;
using namespace velmora::report;

namespace {

constexpr std::size_t kHeader = 8;

void configure(TfrxDrawText& drawText, const std::uint8_t* h, const rtl::TWideStrings& lines) {
  graphics::TFont font;
  font.SetName(h[3] & 1 ? u"Arial" : u"Courier New");
  font.SetSize(6 + h[3] % 20);
  drawText.SetFont(font);
  const std::uint8_t flags = h[2];
  drawText.SetOptions(flags & 1, flags & 2, flags & 4, flags & 8, flags & 16, flags & 32, (h[4] - 128) * 3);
  drawText.SetGaps(h[5] % 16, (h[6] % 8) * 0.5L, (h[7] % 16) - 4);
  const Integer width = 1 + (h[0] | h[1] << 8) % 700;
  const Integer height = 1 + h[5] * 2;
  const Extended scale = flags & 64 ? 1.5L : 1;
  drawText.SetDimensions(scale, scale, 1, graphics::TRect{0, 0, width, height},
                         graphics::TRect{0, 0, static_cast<Integer>(width * scale), static_cast<Integer>(height * scale)});
  drawText.SetText(lines, flags & 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader || size > 8192) return 0;
  const std::uint8_t* h = data;
  rtl::TStringList lines;
  String paragraph;
  for (std::size_t i = kHeader; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == u'\n') {
      lines.Add(paragraph);
      paragraph.clear();
    } else {
      paragraph += unit;
    }
  }
  lines.Add(paragraph);

  TfrxDrawText& drawText = GlobalDrawText();
  DrawTextLock lock(drawText);
  configure(drawText, h, lines);
  drawText.CalcWidth();
  drawText.CalcHeight();
  drawText.UnusedSpace();
  bool paraBreak = false;
  drawText.GetOutBoundsText(paraBreak);
  drawText.GetInBoundsText();

  configure(drawText, h, lines);
  graphics::TBitmap bitmap;
  bitmap.SetSize(64, 64);
  drawText.DrawText(bitmap.Canvas(), static_cast<TfrxHAlign>(h[6] % 4), static_cast<TfrxVAlign>(h[7] % 3),
                    static_cast<TfrxUnderlinesTextMode>(h[4] % 4));
  return 0;
}
