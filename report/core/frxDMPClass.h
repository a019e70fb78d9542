#pragma once
// Objects for character-mode printers: a text object, a line, a raw printer command and a
// page. Positions and sizes snap to a grid of character cells, so that what the layout
// shows is what the printer's fixed character grid can print.

#include "report/core/frxClass.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"

namespace velmora::report {

// One character cell in report pixels, and report pixels per millimetre.
inline constexpr Extended fr1CharX = DotMatrixCharWidth;
inline constexpr Extended fr1CharY = DotMatrixCharHeight;
inline constexpr Extended fr01cm = PixelsPerMillimetre;

enum TfrxDMPFontStyle {
  fsxBold,
  fsxItalic,
  fsxUnderline,
  fsxSuperScript,
  fsxSubScript,
  fsxCondensed,
  fsxWide,
  fsx12cpi,
  fsx15cpi
};
VELMORA_ENUM_TYPE(TfrxDMPFontStyle, fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed,
                  fsxWide, fsx12cpi, fsx15cpi)
using TfrxDMPFontStyles = rtl::EnumSet<TfrxDMPFontStyle, fsx15cpi>;

class TfrxDMPMemoView : public TfrxCustomMemoView {
  VELMORA_CLASS(TfrxDMPMemoView, TfrxCustomMemoView)

 public:
  // A memo in the printer's font: Courier New 12, no gaps, no extra spacing.
  explicit TfrxDMPMemoView(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;
  // Places the object exactly, off the grid.
  void SetBoundsDirect(Extended left, Extended top, Extended width, Extended height);
  // On a dot-matrix page a parent font brings the page's printer styles too.
  void SetParentFont(bool value) override;

  // The device rectangle reaches half a cell beyond the object on every side, as the
  // printer's characters sit centred in their cells.
  void BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  bool IsEMFExportable() override { return AllowVectorExport(); }
  // Whole character lines and columns.
  Extended CalcHeight() override;
  Extended CalcWidth() override;
  // The lines that fit the object, each cut to the columns that fit, each ending CR LF.
  String GetoutBoundText();
  // Font, spacing and gaps as the printer prints them.
  void ResetFontOptions();

  TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
  void SetFontStyle(TfrxDMPFontStyles value);
  bool TruncOutboundText() const { return FTruncOutboundText; }
  void SetTruncOutboundText(bool value) { FTruncOutboundText = value; }
  bool isFontStyleStored() const { return !ParentFont(); }

 private:
  TfrxDMPFontStyles FFontStyle;
  bool FTruncOutboundText = false;
};

// A line through the middle of character cells.
class TfrxDMPLineView : public TfrxCustomLineView {
  VELMORA_CLASS(TfrxDMPLineView, TfrxCustomLineView)

 public:
  explicit TfrxDMPLineView(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetParentFont(bool value) override;

  TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
  void SetFontStyle(TfrxDMPFontStyles value);
  bool isFontStyleStored() const { return !ParentFont(); }

 private:
  TfrxDMPFontStyles FFontStyle;
};

// Raw bytes sent to the printer where the object stands.
class TfrxDMPCommand : public TfrxView {
  VELMORA_CLASS(TfrxDMPCommand, TfrxView)

 public:
  explicit TfrxDMPCommand(rtl::TComponent* owner) : TfrxView(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;

  // The characters of Command: "#27#64" lists decimal codes, "1B40" hexadecimal pairs (a
  // final odd digit is dropped). Anything not a number raises EConvertError.
  String ToChr() const;

  const String& Command() const { return FCommand; }
  void SetCommand(const String& value) { FCommand = value; }

 private:
  String FCommand;
};

// A page whose paper and margins are whole character cells.
class TfrxDMPPage : public TfrxReportPage {
  VELMORA_CLASS(TfrxDMPPage, TfrxReportPage)

 public:
  explicit TfrxDMPPage(rtl::TComponent* owner);
  // A page of prepared pages, made for the report it came from.
  TfrxDMPPage(rtl::TComponent* owner, TfrxReport* report);
  static void DefinePublished(rtl::TPublishedTable& table);

  // The report page's defaults with one-cell margins and the paper cut to whole cells.
  void SetDefaults() override;
  void SetPaperWidth(Extended value) override;
  void SetPaperHeight(Extended value) override;
  void SetPaperSize(Integer value) override;
  // The turned paper in whole cells again, as a load of the page would make it.
  void SetOrientation(TPrinterOrientation value) override;

  TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
  // The page font follows, and so do the objects that take the page's font.
  void SetFontStyle(TfrxDMPFontStyles value);

 private:
  void resetFont();
  // The paper in whole cells, by rounding or by cutting.
  void snapPaper(bool truncate);

  TfrxDMPFontStyles FFontStyle;
};

// Start-up of the unit, once: the page joins the class registry, the three objects the
// report object registry; all leave at shutdown.
void StartDMPClasses();

}  // namespace velmora::report
