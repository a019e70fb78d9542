#pragma once
// The report engine's own controls: a drawn surface with its own scroll model, which the
// preview's page workspace builds on.

#include "platform/ui/Controls.h"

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

}  // namespace velmora::report
