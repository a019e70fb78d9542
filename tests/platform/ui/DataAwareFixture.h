#pragma once
// What a control painted, read back as text: the texts of the drawing calls it made on a
// recording canvas, with where they start and in which colour.

#include <string>
#include <vector>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Strings.h"

namespace velmora::ui::test {

struct PaintedText {
  std::string text;
  graphics::TPoint origin;
  graphics::TColor color;
};

// Records paint(canvas) on a width x height surface and returns its texts in drawing order.
template <typename Paint>
std::vector<PaintedText> PaintedTexts(Integer width, Integer height, Paint paint) {
  graphics::TMetafile recording;
  recording.SetWidth(width);
  recording.SetHeight(height);
  {
    graphics::TMetafileCanvas canvas(recording, 0);
    paint(canvas);
  }
  std::vector<PaintedText> texts;
  for (const graphics::TDrawRecord& record : recording.Records()) {
    if (record.Kind == graphics::TDrawKind::ExtTextOut)
      texts.push_back({rtl::StringToUTF8(record.Text), record.Origin, record.Font.Color});
  }
  return texts;
}

// Just the texts.
inline std::vector<std::string> Texts(const std::vector<PaintedText>& painted) {
  std::vector<std::string> texts;
  for (const PaintedText& text : painted) texts.push_back(text.text);
  return texts;
}

}  // namespace velmora::ui::test
