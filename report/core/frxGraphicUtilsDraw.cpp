#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "platform/graphics/Shaping.h"
#include "platform/rtl/Numbers.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxGraphicUtilsDrawn.h"
#include "report/core/frxGraphicUtilsInternal.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxVectorCanvas.h"

namespace velmora::report {

using namespace graphics;
using detail::CanvasLock;
using detail::RoundInt;

namespace {

// Cosine and sine of whole degrees, exact at the right angles.
struct Angle {
  Extended cos, sin;
  explicit Angle(Integer degrees) {
    switch (degrees) {
      case 0: cos = 1, sin = 0; break;
      case 90: cos = 0, sin = 1; break;
      case 180: cos = -1, sin = 0; break;
      case 270: cos = 0, sin = -1; break;
      default: {
        const Extended radians = degrees * std::numbers::pi_v<Extended> / 180;
        cos = std::cos(radians), sin = std::sin(radians);
      }
    }
  }
};

// Adds count increments of sign times one to entries first..last: at most one each
// while they suffice, else an even share each and the rest spread.
void distribute(std::vector<Integer>& values, Integer first, Integer last, Integer difference) {
  const Integer sign = difference < 0 ? -1 : 1;
  const Integer count = std::abs(difference);
  const Integer entries = last - first + 1;
  if (entries <= 0) return;
  if (count < entries) return SpreadIncrements(values, first, last, sign, count);
  const Integer share = count / entries;
  for (Integer i = first; i <= last; ++i) values[i] += sign * share;
  SpreadIncrements(values, first, last, sign, count - entries * share);
}

bool isBlankLine(const String& line) {
  return std::all_of(line.begin(), line.end(), [](char16_t c) { return c <= u' '; });
}

// Gives the font the values it had; its resolution is the canvas's, as it was then.
void setValues(TFont& font, const TFontValues& values) {
  font.SetName(values.Name);
  font.SetHeight(values.Height);
  font.SetColor(values.Color);
  font.SetStyle(values.Style);
  font.SetPitch(values.Pitch);
  font.SetCharset(values.Charset);
  font.SetOrientation(values.Orientation);
}

// Past these the kept texts are dropped and gathered again.
constexpr std::size_t kMaxDrawnTexts = 16384;
constexpr std::size_t kMaxDrawnUnits = std::size_t{1} << 20;

std::size_t hashOf(const TfrxTextLayoutKey& key) {
  const TfrxDrawTextSettings& settings = key.Settings;
  std::size_t h = std::hash<std::u16string>()(key.Text);
  const auto mix = [&h](std::size_t part) { h = (h ^ part) * 1099511628211u; };
  for (const Integer part : std::initializer_list<Integer>{
           settings.FFontSize, settings.FFontColor, static_cast<Integer>(settings.FFontStyle.toInt()),
           settings.FRotation, settings.FOriginalRect.Right, settings.FOriginalRect.Bottom,
           settings.FScaledRect.Left, settings.FScaledRect.Top, settings.FScaledRect.Right,
           settings.FScaledRect.Bottom, static_cast<Integer>(key.HAlign), static_cast<Integer>(key.VAlign),
           static_cast<Integer>(key.Underlines), key.PixelsPerInchX, key.PixelsPerInchY}) {
    mix(static_cast<std::size_t>(part));
  }
  // Equal scales are equal as doubles too; the long double hash costs more than the rest.
  for (const Extended part : {settings.FScaleX, settings.FScaleY, settings.FPrintScale}) {
    mix(std::bit_cast<std::uint64_t>(static_cast<double>(part)));
  }
  // The table's index takes the low bits, which the multiplications leave the least mixed.
  return h ^ (h >> 32);
}

// The part's length in two units, then the part.
void appendCounted(String& packed, std::u16string_view part) {
  const auto size = static_cast<std::uint32_t>(part.size());
  packed.push_back(static_cast<char16_t>(size & 0xFFFF));
  packed.push_back(static_cast<char16_t>(size >> 16));
  packed.append(part);
}

struct KeptText {
  TfrxTextLayoutKey key;
  TfrxDrawnText drawn;
};

// A slot of the open-addressed index: the hash beside the entry, so that a search reads
// one contiguous run of slots and touches a kept key only where the hashes agree.
struct Slot {
  std::size_t hash = 0;
  const KeptText* kept = nullptr;
};

struct DrawnTexts {
  std::vector<std::unique_ptr<const KeptText>> kept;
  // A power of two in size, at most half full.
  std::vector<Slot> slots;
  std::size_t units = 0;

  const KeptText* find(const TfrxTextLayoutKey& key) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = key.Hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.kept == nullptr) return nullptr;
      if (slot.hash == key.Hash && slot.kept->key == key) return slot.kept;
    }
  }

  void index(const KeptText& text) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = text.key.Hash & mask;
    while (slots[i].kept != nullptr) i = (i + 1) & mask;
    slots[i] = Slot{text.key.Hash, &text};
  }
};

// Guarded by the layout lock, which every drawing of a text holds.
DrawnTexts& drawnTexts() {
  static DrawnTexts store;
  return store;
}

thread_local TfrxDrawnText* recording = nullptr;

}  // namespace

TFontValues FontValuesOf(const TFont& font) {
  return TFontValues{font.Name(),  font.Height(), font.PixelsPerInch(), font.Color(),
                     font.Style(), font.Pitch(),  font.Charset(),       font.Orientation()};
}

const TfrxDrawnText* FindDrawnText(const TfrxTextLayoutKey& key) {
  const KeptText* kept = drawnTexts().find(key);
  return kept == nullptr ? nullptr : &kept->drawn;
}

void KeepDrawnText(const TfrxTextLayoutKey& key, TfrxDrawnText drawn) {
  DrawnTexts& store = drawnTexts();
  const std::size_t units = key.Text.size();
  if (store.kept.size() >= kMaxDrawnTexts || store.units + units > kMaxDrawnUnits) {
    store.kept.clear();
    std::fill(store.slots.begin(), store.slots.end(), Slot{});
    store.units = 0;
  }
  if (store.find(key) != nullptr) return;
  if (2 * (store.kept.size() + 1) > store.slots.size()) {
    constexpr std::size_t kFirstSlots = 1024;
    store.slots.assign(std::max(kFirstSlots, 2 * store.slots.size()), Slot{});
    for (const auto& text : store.kept) store.index(*text);
  }
  store.kept.push_back(std::make_unique<const KeptText>(KeptText{key, std::move(drawn)}));
  store.index(*store.kept.back());
  store.units += units;
}

TfrxDrawnTextRecording::TfrxDrawnTextRecording(TfrxDrawnText& drawn) : previous_(recording) { recording = &drawn; }

TfrxDrawnTextRecording::~TfrxDrawnTextRecording() { recording = previous_; }

void DrawAgain(TfrxDrawText& drawText, TCanvas& canvas, const TRect& scaledRect, const TfrxDrawnText& drawn) {
  if (!drawn.Drew) return;
  TFont& font = canvas.Font();
  canvas.SetBkMode(TRANSPARENT);
  for (const TfrxDrawnText::Step& step : drawn.Steps) {
    if (step.Rule) {
      canvas.MoveTo(scaledRect.Left + step.Origin.X, scaledRect.Top + step.Origin.Y);
      canvas.LineTo(scaledRect.Left + step.End.X, scaledRect.Top + step.End.Y);
    } else {
      setValues(font, step.Font);
      const Integer x = scaledRect.Left + step.Origin.X, y = scaledRect.Top + step.Origin.Y;
      if (step.FractionalAdvances.empty()) {
        canvas.ExtTextOut(x, y, step.Options, &scaledRect, step.Text, step.Advances);
      } else {
        canvas.ExtTextOutFractional(x, y, step.Options, &scaledRect, step.Text, step.FractionalAdvances,
                                    step.GlyphScale);
      }
    }
  }
  setValues(font, drawn.FinalFont);
  drawText.LockCanvas();
  drawText.Canvas().Font().SetStyle(drawn.LayoutStyle);
  drawText.UnlockCanvas();
}

void TfrxDrawText::FillLayoutKey(TfrxTextLayoutKey& key, const rtl::TWideStrings& text, bool firstParaBreak,
                                 bool lastParaBreak, TCanvas& canvas, TfrxHAlign hAlign, TfrxVAlign vAlign,
                                 TfrxUnderlinesTextMode underlinesTextMode) const {
  TfrxDrawTextSettings& settings = key.Settings;
  settings = *this;
  settings.FFontName.clear();
  settings.FOriginalRect = TRect{0, 0, FOriginalRect.Width(), FOriginalRect.Height()};
  if (FRotation % 360 == 0) settings.FScaledRect = TRect{0, 0, FScaledRect.Width(), FScaledRect.Height()};
  key.FirstParaBreak = firstParaBreak;
  key.LastParaBreak = lastParaBreak;
  key.HAlign = hAlign;
  key.VAlign = vAlign;
  key.Underlines = underlinesTextMode;
  // Through the class registry, a short walk, instead of a dynamic_cast per text drawn.
  key.Printer = rtl::asClass<TfrxPrinterCanvas>(&canvas) != nullptr;
  key.PixelsPerInchX = canvas.GetDeviceCaps(LOGPIXELSX);
  key.PixelsPerInchY = canvas.GetDeviceCaps(LOGPIXELSY);
  key.FontPixelsPerInch = canvas.Font().PixelsPerInch();
  // Cleared, not made anew: a key kept from one text to the next keeps its room.
  key.Text.clear();
  appendCounted(key.Text, FFontName);
  const auto* wide = rtl::asClass<TfrxWideStrings>(&text);
  for (Integer i = 0; i < text.Count(); ++i) {
    if (wide != nullptr) appendCounted(key.Text, wide->Line(i));
    else appendCounted(key.Text, text.Strings(i));
  }
  key.Hash = hashOf(key);
}

void TfrxDrawText::DrawText(TCanvas& canvas, TfrxHAlign hAlign, TfrxVAlign vAlign,
                            TfrxUnderlinesTextMode underlinesTextMode) {
  // Rules run across the page; a rotated text's lines do not.
  if (FRotation % 360 != 0) underlinesTextMode = ulmNone;
  const Integer n = FText->Count();
  if ((n == 0 || FHTMLTags->Count() == 0) && underlinesTextMode == ulmNone) return;
  CanvasLock guard(*FCanvas);
  if (recording != nullptr) recording->Drew = true;
  const bool printer = dynamic_cast<TfrxPrinterCanvas*>(&canvas) != nullptr;
  const Integer ppiY = canvas.GetDeviceCaps(LOGPIXELSY);
  const auto targetHeight = [&](Integer size) {
    return printer ? -RoundInt(static_cast<Extended>(ppiY) * size * FPrintScale / 72)
                   : -RoundInt(size * FScaleY * 96 / 72);
  };

  TFont& font = canvas.Font();
  font.Assign(&FCanvas->Font());
  font.SetHeight(targetHeight(FFontSize));
  if (n > 0 && FHTMLTags->Count() > 0 && FHTMLTags->Items(0).Count() > 0) {
    TfrxHTMLTag& first = FHTMLTags->Items(0).Items(0);
    if (!first.Default) {
      font.SetStyle(first.Style);
      font.SetColor(FMonoFont ? clBlack : first.Color);
      font.SetHeight(targetHeight(first.Size));
    }
    first.Default = true;
  }
  const Integer rotation = (FRotation % 360 + 360) % 360;
  const Integer replacedOrientation = font.Orientation();
  if (rotation != 0) font.SetOrientation(rotation * 10);

  const Integer fc = GetFontHeight(canvas);
  const Integer fl = GetFontHeight(*FCanvas);
  Integer H;
  if (printer) {
    const Extended q = static_cast<Extended>(FDefPPI) / ppiY / FPrintScale;
    H = RoundInt((FLineSpacing * FScaleY * q * n + static_cast<Extended>(fl) * n) / q);
  } else {
    const Extended q = static_cast<Extended>(FDefPPI) / 96;
    H = RoundInt((FLineSpacing * q * n + static_cast<Extended>(fl) * n) / q * FScaleY);
  }
  const Integer step = RoundInt(FLineSpacing * FScaleY) + fc;
  const Integer D = FWysiwyg ? H - n * step : 0;

  // Where the block starts, how long its lines are and how much room is left along the
  // direction in which lines advance.
  FRotation = rotation;
  const Angle angle(rotation);
  const Extended c = std::abs(angle.cos), s = std::abs(angle.sin);
  // Named variables, not a structured binding: clang 14 cannot capture bindings in a lambda.
  const Integer L = FScaledRect.Left, T = FScaledRect.Top, R = FScaledRect.Right, B = FScaledRect.Bottom;
  Integer X = L, Y = T, W = R - L, F = B - T - H;
  Extended fy = angle.cos, fx = angle.sin;
  if (rotation % 90 != 0) {
    W = RoundInt((R - L - H * s) / c);
    fx = 0;
  }
  if (rotation == 0 || rotation == 180) {
    X = rotation == 0 ? L : R;
    Y = rotation == 0 ? T : B;
  } else if (rotation == 90 || rotation == 270) {
    X = rotation == 90 ? L : R;
    Y = rotation == 90 ? B : T;
    W = B - T;
    F = R - L - H;
  } else if (rotation < 90) {
    Y = T + RoundInt(W * s);
    F = B - Y - RoundInt(H * c);
    fy = 1;
  } else if (rotation < 180) {
    X = L + RoundInt(W * c);
    Y = B;
    F = B - T - RoundInt(H * c + W * s);
    fy = -1;
  } else if (rotation < 270) {
    X = R;
    Y = B - RoundInt(W * s);
    F = Y - T - RoundInt(H * c);
    fy = -1;
  } else {
    X = L + RoundInt(H * s);
    F = B - T - RoundInt(W * s + H * c);
    fy = 1;
  }
  if (FLineSpacing < 0 && vAlign != vaTop) F -= std::abs(RoundInt(2 * FLineSpacing));
  if (vAlign == vaBottom) {
    Y += RoundInt(F * fy);
    X += RoundInt(F * fx);
  } else if (vAlign == vaCenter) {
    Y += RoundInt(F * fy / 2);
    X += RoundInt(F * fx / 2);
  }

  std::vector<Integer> steps(static_cast<std::size_t>(n), step);
  if (n > 1) distribute(steps, 0, n - 2, D);

  canvas.SetBkMode(TRANSPARENT);
  const Integer pitch = RoundInt(FScaleY) + fc;
  const auto rule = [&](Integer y) {
    canvas.MoveTo(X, y);
    canvas.LineTo(X + W, y);
    if (recording != nullptr) {
      TfrxDrawnText::Step& step = recording->Steps.emplace_back();
      step.Rule = true;
      step.Origin = TPoint{X - L, y - T};
      step.End = TPoint{X + W - L, y - T};
    }
  };
  if (underlinesTextMode == ulmUnderlinesAll && n == 0 && pitch > 0) {
    for (Integer m = 1; m <= (B - T) / pitch; ++m) {
      if (T + m * pitch < B) rule(T + m * pitch);
    }
  }

  for (Integer i = 0; i < n; ++i) {
    const Integer flags = lineFlags(i);
    TfrxHAlign align = hAlign;
    const bool indented = (flags & kLineStartsParagraph) != 0 && (hAlign == haLeft || hAlign == haBlock);
    const Integer indent = indented ? RoundInt(FParagraphGap * FScaleX) : 0;
    // The last line of a justified paragraph is not justified.
    if ((flags & kLineEndsParagraph) != 0 && hAlign == haBlock) align = FRTLReading ? haRight : haLeft;
    const String line = FText->Strings(i);
    DrawTextLine(canvas, line, X + indent, Y, W - indent, i, align, printer, ppiY);
    if (underlinesTextMode != ulmNone && pitch > 0) {
      if (underlinesTextMode == ulmUnderlinesAll && i == 0 && vAlign != vaTop) {
        for (Integer m = 0; m <= (Y - T) / pitch; ++m) {
          if (Y - m * pitch > T) rule(Y - m * pitch);
        }
      }
      const Integer under = Y + pitch;
      if (T < under && under < B && !(underlinesTextMode == ulmUnderlinesText && isBlankLine(line))) rule(under);
      if (underlinesTextMode == ulmUnderlinesAll && i == n - 1 && vAlign != vaBottom) {
        for (Integer m = 0; m <= (B - Y) / pitch - 2; ++m) {
          if (Y + (m + 2) * pitch < B) rule(Y + (m + 2) * pitch);
        }
      }
    }
    Y += RoundInt(steps[i] * angle.cos);
    X += RoundInt(steps[i] * angle.sin);
  }
  if (rotation != 0) font.SetOrientation(replacedOrientation);
  if (recording != nullptr) {
    recording->FinalFont = FontValuesOf(font);
    recording->LayoutStyle = FCanvas->Font().Style();
  }
}

void TfrxDrawText::DrawTextLine(TCanvas& canvas, const String& line, Integer x, Integer y, Integer width,
                                Integer lineIndex, TfrxHAlign align, bool printer, Integer ppiY) {
  const auto len = static_cast<Integer>(line.size());
  if (len == 0) return;
  CanvasLock guard(*FCanvas);
  const Extended k = static_cast<Extended>(FDefPPI) / FScrPPI;
  TFont& font = canvas.Font();
  const TFontStyles t0 = font.Style();
  FCanvas->Font().SetStyle(t0);
  const Integer layoutSpacing = RoundInt(FCharSpacing * k);
  const Integer layoutWidth =
      FHTMLTags->FillCharSpacingArray(FTempArray, line, *FCanvas, lineIndex, layoutSpacing, false) - layoutSpacing;
  const std::vector<Integer> layoutAdvances(FTempArray.begin(), FTempArray.begin() + len);
  const Integer targetSpacing = RoundInt(FCharSpacing * FScaleX);
  const Integer targetWidth =
      FHTMLTags->FillCharSpacingArray(FTempArray, line, canvas, lineIndex, targetSpacing, false) - targetSpacing;
  font.SetStyle(t0);
  std::vector<Integer> advances(FTempArray.begin(), FTempArray.begin() + len);

  Integer ppiX = canvas.GetDeviceCaps(LOGPIXELSX);
  if (ppiX == 0) ppiX = 96;
  Integer wanted = printer ? RoundInt(layoutWidth * FPrintScale / (static_cast<Extended>(FDefPPI) / ppiX))
                           : RoundInt(layoutWidth / (static_cast<Extended>(FDefPPI) / 96) * FScaleX);
  if (!FWysiwyg) wanted = targetWidth;
  Integer d = wanted - targetWidth;
  const Angle angle(FRotation);
  std::vector<Integer> blanks;
  switch (align) {
    case haRight:
      x += RoundInt((width - wanted + 1) * angle.cos);
      y -= RoundInt((width - wanted + 1) * angle.sin);
      x -= 1;
      if ((t0.Contains(fsBold) || t0.Contains(fsItalic)) && FRotation == 0) x -= 1;
      break;
    case haCenter:
      x += RoundInt((width - wanted) / 2.0L * angle.cos);
      y -= RoundInt((width - wanted) / 2.0L * angle.sin);
      break;
    case haBlock:
      for (Integer i = 0; i < len; ++i) {
        if (line[i] == u' ' || line[i] == u'\u00A0') blanks.push_back(i);
      }
      // The WYSIWYG correction is not applied to a justified line.
      if (!blanks.empty()) d = std::abs(width) - targetWidth;
      break;
    case haLeft: break;
  }
  if (!blanks.empty()) {
    const Integer sign = d < 0 ? -1 : 1;
    const auto b = static_cast<Integer>(blanks.size());
    const Integer magnitude = std::abs(d);
    for (Integer j = 0; j < b; ++j) advances[blanks[j]] += sign * (magnitude / b + (j < magnitude % b ? 1 : 0));
  } else {
    distribute(advances, 0, len - 1, d);
  }

  // With WYSIWYG the glyphs stand where the layout put them, scaled to the target in
  // fractional pixels: at small sizes whole-pixel advances are off by up to a pixel each
  // and run letters into each other. The line keeps the width the whole-pixel advances
  // give it; a justified line's blanks share what its letters leave of that.
  std::vector<double> placed;
  const Integer layoutTotal = layoutWidth + layoutSpacing;
  if (FWysiwyg && layoutTotal > 0) {
    const double scale = static_cast<double>(wanted + targetSpacing) / layoutTotal;
    placed.resize(static_cast<std::size_t>(len));
    for (Integer i = 0; i < len; ++i) placed[i] = layoutAdvances[i] * scale;
    if (!blanks.empty()) {
      double total = 0, letters = 0;
      for (Integer i = 0; i < len; ++i) total += advances[i];
      for (Integer i = 0; i < len; ++i) letters += placed[i];
      for (Integer blank : blanks) letters -= placed[blank];
      for (Integer blank : blanks) placed[blank] = (total - letters) / static_cast<double>(blanks.size());
    }
  }

  // Runs of one style, each output with its characters' advances.
  TfrxHTMLTags* records = lineIndex < FHTMLTags->Count() ? &FHTMLTags->Items(lineIndex) : nullptr;
  const auto recordAt = [&](Integer i) -> TfrxHTMLTag* {
    return records != nullptr && i < records->Count() ? &records->Items(i) : nullptr;
  };
  Integer dy = 0;
  if (const TfrxHTMLTag* first = recordAt(0)) dy = RoundInt(static_cast<Extended>(first->AddY) * first->Size * FScaleY);
  // Where the runs drawn so far end along the line, exactly and as the whole pixels the
  // pen moved by.
  double pen = 0;
  Integer penPixels = 0;
  const auto output = [&](Integer from, Integer to, Cardinal options) {
    if (to <= from) return;
    const String run = line.substr(from, to - from);
    const std::vector<Integer> runAdvances(advances.begin() + from, advances.begin() + to);
    const Integer runX = x + RoundInt(dy * angle.sin), runY = y + RoundInt(dy * angle.cos);
    std::vector<double> runPlaced;
    // A placed run's whole-pixel advances, rounded from the line's running sum, so that
    // they add up to what the pen moves by.
    std::vector<Integer> runWhole;
    if (!placed.empty()) {
      runPlaced.assign(placed.begin() + from, placed.begin() + to);
      Integer last = penPixels;
      for (double advance : runPlaced) {
        pen += advance;
        const auto next = static_cast<Integer>(std::lround(pen));
        runWhole.push_back(next - last);
        last = next;
      }
    }
    const std::vector<Integer>& wholeAdvances = runPlaced.empty() ? runAdvances : runWhole;
    // Placed glyphs are drawn at the exact em the font's whole-pixel height was rounded
    // from: at 7 pixels for 6.67, a small font's letters would close the gaps between them.
    double glyphScale = 1;
    if (!runPlaced.empty() && font.Height() < 0) {
      const TfrxHTMLTag* style = recordAt(from);
      const Extended size = style != nullptr ? style->Size : FFontSize;
      const double em = printer ? static_cast<double>(size * ppiY * FPrintScale / 72)
                                : static_cast<double>(size * FScaleY * 96 / 72);
      if (RoundInt(em) == -font.Height() && em > 0) glyphScale = em / -font.Height();
    }
    if (!runPlaced.empty()) {
      canvas.ExtTextOutFractional(runX, runY, options, &FScaledRect, run, runPlaced, glyphScale);
    } else {
      canvas.ExtTextOut(runX, runY, options, &FScaledRect, run, FWysiwyg ? runAdvances : std::vector<Integer>());
    }
    if (recording != nullptr) {
      TfrxDrawnText::Step& step = recording->Steps.emplace_back();
      step.Origin = TPoint{runX - FScaledRect.Left, runY - FScaledRect.Top};
      step.Options = options;
      step.Text = run;
      if (!runPlaced.empty()) {
        step.FractionalAdvances = runPlaced;
        step.GlyphScale = glyphScale;
      } else if (FWysiwyg) {
        step.Advances = runAdvances;
      }
      step.Font = FontValuesOf(font);
    }
    if (FWysiwyg && FVC != nullptr) {
      FVC->ExtTextOutW(runX, runY, static_cast<Integer>(options), FScaledRect, run.data(), to - from, wholeAdvances.data());
    }
    Integer runWidth = 0;
    for (Integer advance : wholeAdvances) runWidth += advance;
    penPixels += runWidth;
    if (FRotation == 0) {
      x += runWidth;
    } else {
      x += RoundInt(runWidth * angle.cos);
      y -= RoundInt(runWidth * angle.sin);
    }
  };
  // The runs of one style in logical order, each with its font.
  struct StyleRun {
    Integer from, to;
    Integer height;
    TFontStyles style;
    TColor color;
    Integer dy;
  };
  std::vector<StyleRun> styles{{0, len, font.Height(), font.Style(), font.Color(), dy}};
  for (Integer i = 0; i < len; ++i) {
    TfrxHTMLTag* record = recordAt(i);
    if (record == nullptr || record->Default) continue;
    record->Default = true;
    styles.back().to = i;
    // A printer's fonts follow its vertical resolution, as the block's did.
    styles.push_back(StyleRun{i, len,
                              printer ? -RoundInt(static_cast<Extended>(record->Size) * ppiY * FPrintScale / 72)
                                      : -RoundInt(record->Size * FScaleY * 96 / 72),
                              record->Style, FMonoFont ? clBlack : record->Color,
                              RoundInt(static_cast<Extended>(record->AddY) * record->Size * FScaleY)});
  }
  const auto select = [&](const StyleRun& style) {
    font.SetHeight(style.height);
    font.SetStyle(style.style);
    font.SetColor(style.color);
    dy = style.dy;
  };
  const auto options = static_cast<Cardinal>(FOptions);
  if (styles.size() == 1 || (!FRTLReading && !NeedsShaping(line))) {
    for (const StyleRun& style : styles) {
      select(style);
      output(style.from, style.to, options);
    }
    return;
  }
  // Runs of several styles in a line with right-to-left text stand in the line's visual
  // order: each is cut where the direction changes, the parts are ordered by their
  // levels, and each part is drawn in its own direction. Drawn one after the other in
  // logical order, a right-to-left line's words would stand in reverse.
  const auto styleAt = [&](Integer at) -> const StyleRun& {
    return *std::find_if(styles.begin(), styles.end(), [at](const StyleRun& run) { return at < run.to; });
  };
  std::vector<TShapedRun> parts;
  for (const TShapedRun& run : ItemizeRuns(line, FRTLReading)) {
    for (Integer at = run.Start, end = run.Start + run.Length; at < end;) {
      const Integer to = std::min(end, styleAt(at).to);
      parts.push_back(TShapedRun{at, to - at, run.Level, run.Script, {}});
      at = to;
    }
  }
  for (const TShapedRun& part : ReorderRuns(std::move(parts))) {
    select(styleAt(part.Start));
    const Cardinal direction = part.Level % 2 != 0 ? ETO_RTLREADING : 0;
    output(part.Start, part.Start + part.Length, (options & ~ETO_RTLREADING) | direction);
  }
  // The canvas keeps the font of the line's last run.
  select(styles.back());
}

}  // namespace velmora::report
