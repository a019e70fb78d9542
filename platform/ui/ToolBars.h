#pragma once
// Tool bars and their buttons, speed buttons, the status bar with its panels and the
// splitter between two aligned panes. All of them paint themselves, so a backend shows
// them as drawn areas.

#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

namespace velmora::ui {

// A flat button with a glyph: a strip of NumGlyphs equal cells (up, disabled, ...), the
// cell's bottom-left pixel being its transparent colour. With a GroupIndex it stays down
// when clicked and lets the other buttons of its group in the same parent up; AllowAllUp
// lets a click on the down button raise it.
class TSpeedButton : public TGraphicControl {
  VELMORA_CLASS(TSpeedButton, TGraphicControl)

 public:
  explicit TSpeedButton(TComponent* owner);
  ~TSpeedButton() override;

  graphics::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const graphics::TBitmap* value);
  // 1 to 4; the others are refused with EInvalidOperation "NumGlyphs must be between 1 and 4".
  Integer NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(Integer value);
  Integer GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(Integer value) { groupIndex_ = value; }
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value) { allowAllUp_ = value; }
  // Only a grouped button stays down; setting it raises the group's others.
  bool Down() const { return down_; }
  void SetDown(bool value);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);

  void Click() override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<graphics::TBitmap> glyph_;
  Integer numGlyphs_ = 1;
  Integer groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool down_ = false;
  bool flat_ = true;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
VELMORA_ENUM_TYPE(TToolButtonStyle, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider)

class TToolBar;

// A button of a tool bar: its image from the bar's Images, its caption under the image
// when the bar shows captions. A check button toggles Down; grouped check buttons next to
// each other act as one group (AllowAllUp lets all be up). A drop-down button opens its
// DropdownMenu under itself from its arrow part, a plain button with a menu and no OnClick
// from anywhere.
class TToolButton : public TGraphicControl {
  VELMORA_CLASS(TToolButton, TGraphicControl)

 public:
  // The width of a drop-down button's arrow part and of a separator.
  static constexpr Integer kArrowWidth = 12;
  static constexpr Integer kSeparatorWidth = 8;

  explicit TToolButton(TComponent* owner);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle value);
  Integer ImageIndex() const { return imageIndex_; }
  void SetImageIndex(Integer value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool value) { grouped_ = value; }
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value) { allowAllUp_ = value; }
  TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
  void SetDropdownMenu(TPopupMenu* value) { dropdownMenu_ = value; }
  // The tool bar the button sits in; nullptr elsewhere.
  TToolBar* ToolBar() const;
  bool IsSeparator() const { return style_ == tbsSeparator || style_ == tbsDivider; }
  // Opens the drop-down menu under the button.
  void ShowDropdown();

  void SetParent(TWinControl* parent) override;
  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

 protected:
  void Paint() override;
  void VisibleChanged() override;
  void TextChanged() override;

 private:
  // The grouped check buttons next to this one, this one included.
  std::vector<TToolButton*> group() const;
  void relayout();

  TToolButtonStyle style_ = tbsButton;
  Integer imageIndex_ = -1;
  bool down_ = false;
  bool grouped_ = false;
  bool allowAllUp_ = false;
  bool menuShown_ = false;
  TPopupMenu* dropdownMenu_ = nullptr;
};

// Holds tool buttons and other controls (boxes in panels) left to right in control order,
// ButtonHeight high, wrapping to another row only when Wrapable. With AutoSize the bar's
// height follows its rows.
class TToolBar : public TCustomControl {
  VELMORA_CLASS(TToolBar, TCustomControl)

 public:
  static constexpr Integer kBorder = 2;

  explicit TToolBar(TComponent* owner);
  // Not owned.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool value);
  Integer ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(Integer value);
  Integer ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(Integer value);
  bool Wrapable() const { return wrapable_; }
  void SetWrapable(bool value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  Integer ButtonCount() const;
  // The tool buttons in control order; raises EListError "List index out of bounds (%d)".
  TToolButton* Buttons(Integer index) const;
  // Places the visible controls again; called for the buttons' own changes, and by owners
  // after they showed or hid a control that is no tool button.
  void Arrange();
  // The width a button takes: separators kSeparatorWidth; with captions at least the
  // caption's width + 8; drop-down buttons kArrowWidth more.
  Integer ButtonExtent(const TToolButton& button) const;

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

 protected:
  void Paint() override;

 private:
  TImageList* images_ = nullptr;
  Integer buttonHeight_ = 22;
  Integer buttonWidth_ = 23;
  bool showCaptions_ = false;
  bool wrapable_ = true;
  bool autoSize_ = false;
  bool arranging_ = false;
};

class TStatusBar;

// One panel of a status bar: a text in a sunken frame Width pixels wide (the last panel
// takes the rest of the bar).
class TStatusPanel {
 public:
  explicit TStatusPanel(TStatusBar& bar) : bar_(bar) {}
  const String& Text() const { return text_; }
  // Repaints the bar when the text differs.
  void SetText(const String& value);
  Integer Width() const { return width_; }
  void SetWidth(Integer value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 private:
  TStatusBar& bar_;
  String text_;
  Integer width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusBar : public TCustomControl {
  VELMORA_CLASS(TStatusBar, TCustomControl)

 public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  Integer PanelCount() const { return static_cast<Integer>(panels_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TStatusPanel& Panels(Integer index) const;
  TStatusPanel& AddPanel();
  void ClearPanels();
  // Where a panel is drawn, in the bar's client coordinates.
  TRect PanelRect(Integer index) const;
  // With SimplePanel the bar shows SimpleText across its width instead of the panels.
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool value);
  const String& SimpleText() const { return simpleText_; }
  void SetSimpleText(const String& value);

 protected:
  void Paint() override;

 private:
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  bool simplePanel_ = false;
  String simpleText_;
};

// A bar between an aligned pane and the client-aligned control beside it: dragging it
// resizes the pane (the one of the same alignment whose edge touches the splitter), keeping
// the pane and what remains of the client at least MinSize. OnMoved follows the release.
class TSplitter : public TGraphicControl {
  VELMORA_CLASS(TSplitter, TGraphicControl)

 public:
  explicit TSplitter(TComponent* owner);
  Integer MinSize() const { return minSize_; }
  void SetMinSize(Integer value) { minSize_ = value; }
  // The pane the splitter resizes now; nullptr when no visible control touches it.
  TControl* Pane() const;

  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void MouseMove(TShiftState shift, Integer x, Integer y) override;
  void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

  TNotifyEvent OnMoved;

 protected:
  void Paint() override;

 private:
  bool vertical() const { return Align() == alLeft || Align() == alRight; }
  TControl* dragged_ = nullptr;
  Integer startPointer_ = 0;
  Integer startSize_ = 0;
  Integer minSize_ = 30;
};

}  // namespace velmora::ui
