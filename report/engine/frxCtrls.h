#pragma once
// The report engine's own controls: a drawn surface with its own scroll model, which the
// preview's page workspace builds on, the preview window's zoom box and the panels that
// hold boxes inside its tool bar.

#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::report {

using rtl::Integer;

// A custom control that keeps horizontal and vertical ranges, pages and positions itself
// and draws its scroll bars along its right and bottom edges. Positions stay within
// 0 … range − page; a change calls HorzPositionChanged or VertPositionChanged once.
class TfrxScrollWin : public ui::TCustomControl {
  VELMORA_CLASS(TfrxScrollWin, ui::TCustomControl)

 public:
  // The thickness of a drawn scroll bar.
  static constexpr Integer kScrollBarSize = 16;

  explicit TfrxScrollWin(rtl::TComponent* owner);

  Integer HorzRange() const { return FHorzRange; }
  void SetHorzRange(Integer value);
  Integer VertRange() const { return FVertRange; }
  void SetVertRange(Integer value);
  Integer HorzPage() const { return FHorzPage; }
  void SetHorzPage(Integer value);
  Integer VertPage() const { return FVertPage; }
  void SetVertPage(Integer value);
  Integer HorzPosition() const { return FHorzPosition; }
  void SetHorzPosition(Integer value);
  Integer VertPosition() const { return FVertPosition; }
  void SetVertPosition(Integer value);
  Integer LargeChange() const { return FLargeChange; }
  void SetLargeChange(Integer value) { FLargeChange = value; }
  Integer SmallChange() const { return FSmallChange; }
  void SetSmallChange(Integer value) { FSmallChange = value; }
  // The scroll bar's maximum: the range, or 0 when the range is smaller than the page.
  Integer HorzBarMax() const { return FHorzRange < FHorzPage ? 0 : FHorzRange; }
  Integer VertBarMax() const { return FVertRange < FVertPage ? 0 : FVertRange; }

 protected:
  virtual void HorzPositionChanged() {}
  virtual void VertPositionChanged() {}
  // Draws the bars over what Paint drew.
  void PaintScrollBars(graphics::TCanvas& canvas);

 private:
  static Integer clampPosition(Integer value, Integer range, Integer page);

  Integer FHorzPage = 0;
  Integer FHorzPosition = 0;
  Integer FHorzRange = 0;
  Integer FLargeChange = 10;
  Integer FSmallChange = 1;
  Integer FVertPage = 0;
  Integer FVertPosition = 0;
  Integer FVertRange = 0;
};

// c1 × a + c2 × (100 − a) per channel, rounded, for a below 100 (per mille from 100 on);
// system colours are taken at their current values.
graphics::TColor BlendColors(graphics::TColor c1, graphics::TColor c2, Integer a);

// How the flat combo box looks: hot while focused, being designed or under the pointer.
enum TfrxComboLook { clkNormal, clkHot, clkDroppedDown, clkDisabled };

// An editable combo box whose drop-down list may be wider than the box itself (the zoom
// box of the preview window is narrow, its entries are not).
class TfrxCustomComboBox : public ui::TComboBox {
  VELMORA_CLASS(TfrxCustomComboBox, ui::TComboBox)

 public:
  explicit TfrxCustomComboBox(rtl::TComponent* owner);

  // The drop-down list's width; 0 makes it as wide as the box.
  Integer ListWidth() const { return FListWidth; }
  void SetListWidth(Integer value) { FListWidth = value; }
  Integer DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(Integer value) { FDropDownCount = value; }
  // Where the open list sits on the screen: under the box, or above it when it would pass
  // the screen's bottom; ListWidth wide and as high as DropDownCount items.
  graphics::TRect ListBounds() const;
  // The list opens above the box.
  bool UpDropdown() const;
  // The width of the drop-down button.
  static constexpr Integer kButtonWidth = 11;
  // The look the box has now: disabled, dropped down, hot (focused or under the pointer)
  // or normal.
  TfrxComboLook Look() const;
  // The flat frame and drop-down button in a look, over the box's client area.
  void PaintFlat(graphics::TCanvas& canvas, TfrxComboLook look) const;

 private:
  graphics::TPoint screenOrigin() const;

  Integer FListWidth = 0;
  Integer FDropDownCount = 8;
  bool FMouseInControl = false;
};

class TfrxComboBox : public TfrxCustomComboBox {
  VELMORA_CLASS(TfrxComboBox, TfrxCustomComboBox)

 public:
  explicit TfrxComboBox(rtl::TComponent* owner) : TfrxCustomComboBox(owner) {}
};

// A borderless panel that holds boxes inside a tool bar: left-aligned in a horizontal bar,
// top-aligned in a vertical one.
class TfrxTBPanel : public ui::TPanel {
  VELMORA_CLASS(TfrxTBPanel, ui::TPanel)

 public:
  explicit TfrxTBPanel(rtl::TComponent* owner);
  void SetParent(ui::TWinControl* parent) override;
};

// A multi-line edit of the report engine's forms.
class TUnicodeMemo : public ui::TMemo {
  VELMORA_CLASS(TUnicodeMemo, ui::TMemo)

 public:
  explicit TUnicodeMemo(rtl::TComponent* owner) : ui::TMemo(owner) {}
};

}  // namespace velmora::report
