#pragma once
// How a view looks and where it links to: the frame with its four sides and drop shadow,
// the three fills and the hyperlink. Each draws itself on a device rectangle and writes
// its differences from another instance as XML attributes for prepared pages.

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"

namespace velmora::report {

using graphics::TCanvas;
using graphics::TColor;
using rtl::Extended;
using rtl::Integer;
using rtl::String;

class TfrxReport;

enum TfrxFrameStyle { fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare };
VELMORA_ENUM_TYPE(TfrxFrameStyle, fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare)

enum TfrxFrameType { ftLeft, ftRight, ftTop, ftBottom };
VELMORA_ENUM_TYPE(TfrxFrameType, ftLeft, ftRight, ftTop, ftBottom)
using TfrxFrameTypes = rtl::EnumSet<TfrxFrameType, ftBottom>;

// Draws a line of width pixels with the canvas's pen as parallel one-pixel lines, spread
// across the line's shorter direction; width 0 counts as 1.
void DrawThickLine(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Integer width);

class TfrxFrame;

// One side of a frame.
class TfrxFrameLine : public rtl::TPersistent {
  VELMORA_CLASS(TfrxFrameLine, rtl::TPersistent)

 public:
  explicit TfrxFrameLine(TfrxFrame* frame) : FFrame(frame) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TfrxFrameStyle Style() const { return FStyle; }
  void SetStyle(TfrxFrameStyle value) { FStyle = value; }
  Extended Width() const { return FWidth; }
  void SetWidth(Extended value) { FWidth = value; }

  // " Frame.<lineName>.Color=..." and so on; the flags tell which frame-level values the
  // text already holds, so a reader sets those first and this side's own after them.
  String Diff(TfrxFrameLine* line, const String& lineName, bool colorChanged, bool styleChanged,
              bool widthChanged) const;

 private:
  bool isColorStored() const;
  bool isStyleStored() const;
  bool isWidthStored() const;

  TfrxFrame* FFrame;
  TColor FColor = graphics::clBlack;
  TfrxFrameStyle FStyle = fsSolid;
  Extended FWidth = 1;
};

class TfrxFrame : public rtl::TPersistent {
  VELMORA_CLASS(TfrxFrame, rtl::TPersistent)

 public:
  TfrxFrame();
  ~TfrxFrame() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;

  TfrxFrameLine* LeftLine() const { return &FLeftLine; }
  void SetLeftLine(TfrxFrameLine* value) { FLeftLine.Assign(value); }
  TfrxFrameLine* TopLine() const { return &FTopLine; }
  void SetTopLine(TfrxFrameLine* value) { FTopLine.Assign(value); }
  TfrxFrameLine* RightLine() const { return &FRightLine; }
  void SetRightLine(TfrxFrameLine* value) { FRightLine.Assign(value); }
  TfrxFrameLine* BottomLine() const { return &FBottomLine; }
  void SetBottomLine(TfrxFrameLine* value) { FBottomLine.Assign(value); }
  // Colour, style and width set the four sides too.
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  TfrxFrameStyle Style() const { return FStyle; }
  void SetStyle(TfrxFrameStyle value);
  Extended Width() const { return FWidth; }
  void SetWidth(Extended value);
  bool DropShadow() const { return FDropShadow; }
  void SetDropShadow(bool value) { FDropShadow = value; }
  Extended ShadowWidth() const { return FShadowWidth; }
  void SetShadowWidth(Extended value) { FShadowWidth = value; }
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor value) { FShadowColor = value; }
  TfrxFrameTypes Typ() const { return FTyp; }
  void SetTyp(TfrxFrameTypes value) { FTyp = value; }

  // The shadow in the strip right of and below (fx, fy)-(fx1, fy1), then the present
  // sides in the order left, right, top, bottom.
  void Draw(TCanvas& canvas, Integer fx, Integer fy, Integer fx1, Integer fy1, Extended scaleX, Extended scaleY);
  String Diff(TfrxFrame* frame) const;

 private:
  bool isShadowWidthStored() const { return FShadowWidth != 4; }
  bool isWidthStored() const { return FWidth != 1; }
  void drawSide(TCanvas& canvas, const TfrxFrameLine& line, Integer x, Integer y, Integer x1, Integer y1,
                bool startNeighbour, bool endNeighbour, Integer width);

  // Held in the frame: every view and band has one, and a page rebuilds hundreds of them.
  // Mutable as the owning pointers were: the const getters hand out sides to change.
  mutable TfrxFrameLine FLeftLine{this}, FTopLine{this}, FRightLine{this}, FBottomLine{this};
  TColor FColor = graphics::clBlack;
  bool FDropShadow = false;
  Extended FShadowWidth = 4;
  TColor FShadowColor = graphics::clBlack;
  TfrxFrameStyle FStyle = fsSolid;
  TfrxFrameTypes FTyp;
  Extended FWidth = 1;
};

enum TfrxFillType { ftBrush, ftGradient, ftGlass };
VELMORA_ENUM_TYPE(TfrxFillType, ftBrush, ftGradient, ftGlass)

class TfrxCustomFill : public rtl::TPersistent {
  VELMORA_CLASS(TfrxCustomFill, rtl::TPersistent)

 public:
  // Paints the device rectangle (x, y)-(x1, y1).
  virtual void Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended scaleX,
                    Extended scaleY) = 0;
  // Attributes " <prefix>.<name>=\"value\""; all of them against a fill of another class.
  virtual String Diff(TfrxCustomFill* fill, const String& prefix) const = 0;
};

class TfrxBrushFill : public TfrxCustomFill {
  VELMORA_CLASS(TfrxBrushFill, TfrxCustomFill)

 public:
  TfrxBrushFill() = default;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;
  void Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended scaleX,
            Extended scaleY) override;
  String Diff(TfrxCustomFill* fill, const String& prefix) const override;

  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor value) { FBackColor = value; }
  TColor ForeColor() const { return FForeColor; }
  void SetForeColor(TColor value) { FForeColor = value; }
  graphics::TBrushStyle Style() const { return FStyle; }
  void SetStyle(graphics::TBrushStyle value) { FStyle = value; }

 private:
  TColor FBackColor = graphics::clNone;
  TColor FForeColor = graphics::clBlack;
  graphics::TBrushStyle FStyle = graphics::bsSolid;
};

enum TfrxGradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
VELMORA_ENUM_TYPE(TfrxGradientStyle, gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter)

class TfrxGradientFill : public TfrxCustomFill {
  VELMORA_CLASS(TfrxGradientFill, TfrxCustomFill)

 public:
  TfrxGradientFill() = default;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;
  void Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended scaleX,
            Extended scaleY) override;
  String Diff(TfrxCustomFill* fill, const String& prefix) const override;
  // The middle colour: per channel start + MulDiv(127, end - start, 255).
  TColor GetColor() const;

  TColor StartColor() const { return FStartColor; }
  void SetStartColor(TColor value) { FStartColor = value; }
  TColor EndColor() const { return FEndColor; }
  void SetEndColor(TColor value) { FEndColor = value; }
  TfrxGradientStyle GradientStyle() const { return FGradientStyle; }
  void SetGradientStyle(TfrxGradientStyle value) { FGradientStyle = value; }

 private:
  TColor FStartColor = graphics::clWhite;
  TColor FEndColor = graphics::clBlack;
  TfrxGradientStyle FGradientStyle = gsHorizontal;
};

enum TfrxGlassFillOrientation { foVertical, foHorizontal, foVerticalMirror, foHorizontalMirror };
VELMORA_ENUM_TYPE(TfrxGlassFillOrientation, foVertical, foHorizontal, foVerticalMirror, foHorizontalMirror)

class TfrxGlassFill : public TfrxCustomFill {
  VELMORA_CLASS(TfrxGlassFill, TfrxCustomFill)

 public:
  TfrxGlassFill() = default;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;
  void Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended scaleX,
            Extended scaleY) override;
  String Diff(TfrxCustomFill* fill, const String& prefix) const override;
  TColor GetColor() const { return FColor; }
  // Per channel c + rnd((255 - c) * Blend), at most 255.
  TColor BlendColor() const;
  // BlendColor less 6 in each channel, never below 0.
  TColor HatchColor() const;

  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  Extended Blend() const { return FBlend; }
  void SetBlend(Extended value) { FBlend = value; }
  bool Hatch() const { return FHatch; }
  void SetHatch(bool value) { FHatch = value; }
  TfrxGlassFillOrientation Orientation() const { return FOrient; }
  void SetOrientation(TfrxGlassFillOrientation value) { FOrient = value; }

 private:
  bool isBlendStored() const { return FBlend != 0; }

  TColor FColor = graphics::clGray;
  Extended FBlend = 0.5;
  bool FHatch = false;
  TfrxGlassFillOrientation FOrient = foHorizontal;
};

// A new fill of that kind with its initial values.
std::unique_ptr<TfrxCustomFill> CreateFillOfType(TfrxFillType kind);
// ftGradient and ftGlass for those classes, ftBrush for anything else.
TfrxFillType FillTypeOf(const TfrxCustomFill* fill);

enum TfrxHyperlinkKind { hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom };
VELMORA_ENUM_TYPE(TfrxHyperlinkKind, hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom)

class TfrxHyperlink : public rtl::TPersistent {
  VELMORA_CLASS(TfrxHyperlink, rtl::TPersistent)

 public:
  TfrxHyperlink() = default;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;
  // Texts escaped; Expression is never written: prepared pages keep the evaluated Value.
  String Diff(TfrxHyperlink* link, const String& prefix) const;
  // Stores Value in the report variables ReportVariable names: several names and values
  // split at ValuesSeparator's first character, names beyond the last value taking the
  // last one; names that are not report variables are skipped.
  void AssignVariables(TfrxReport* report) const;

  TfrxHyperlinkKind Kind() const { return FKind; }
  void SetKind(TfrxHyperlinkKind value) { FKind = value; }
  const String& DetailReport() const { return FDetailReport; }
  void SetDetailReport(const String& value) { FDetailReport = value; }
  const String& DetailPage() const { return FDetailPage; }
  void SetDetailPage(const String& value) { FDetailPage = value; }
  const String& Expression() const { return FExpression; }
  void SetExpression(const String& value) { FExpression = value; }
  const String& ReportVariable() const { return FReportVariable; }
  void SetReportVariable(const String& value) { FReportVariable = value; }
  const String& Value() const { return FValue; }
  void SetValue(const String& value) { FValue = value; }
  const String& ValuesSeparator() const { return FValuesSeparator; }
  void SetValuesSeparator(const String& value) { FValuesSeparator = value; }
  const String& TabCaption() const { return FTabCaption; }
  void SetTabCaption(const String& value) { FTabCaption = value; }

 private:
  bool isValuesSeparatorStored() const { return FValuesSeparator != u";"; }

  TfrxHyperlinkKind FKind = hkURL;
  String FDetailReport, FDetailPage, FExpression, FReportVariable, FValue;
  String FValuesSeparator = u";";
  String FTabCaption;
};

}  // namespace velmora::report
