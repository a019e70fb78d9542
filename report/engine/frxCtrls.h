#pragma once
// The report engine's own controls: a drawn surface with its own scroll model, which the
// preview's page workspace builds on, the preview window's zoom box and the panels that
// hold boxes inside its tool bar.

#include <memory>

#include "platform/rtl/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::report {

using rtl::Integer;
using rtl::String;

// A custom control that keeps horizontal and vertical ranges, pages and positions itself
// and shows them on two scroll bars along its right and bottom edges, inside its border
// and bevel. Positions stay within 0 … range − page; a change calls HorzPositionChanged or
// VertPositionChanged once. What the bars ask (a line, a page, the dragged thumb, either
// end) comes to ScrollMessage; presses on a bar never reach the control itself.
class TfrxScrollWin : public ui::TCustomControl {
  VELMORA_CLASS(TfrxScrollWin, ui::TCustomControl)

 public:
  // The thickness of a scroll bar.
  static constexpr Integer kScrollBarSize = 16;

  explicit TfrxScrollWin(rtl::TComponent* owner);

  // bsSingle draws a sunken edge two pixels wide inside the bounds; the bars and the
  // client area move inside it.
  ui::TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(ui::TBorderStyle value);
  // A bevel inside the border: two pixels for tile and soft, one for flat.
  ui::TBevelKind BevelKind() const { return bevelKind_; }
  void SetBevelKind(ui::TBevelKind value);
  // The area inside border, bevel and bars, in client coordinates.
  graphics::TRect ClientArea() const;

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
  // The bars: maximum the range (0 when the range is smaller than the page), the page and
  // the position.
  ui::TScrollBar* HorzScrollBar() const { return horzBar_; }
  ui::TScrollBar* VertScrollBar() const { return vertBar_; }

  // A bar's request: a line or a page by SmallChange or LargeChange, the thumb codes the
  // bar's track position while its thumb is dragged (else pos), top 0, bottom the range;
  // other codes change nothing. The result goes through the position setter.
  void ScrollMessage(ui::TScrollBarKind kind, ui::TScrollCode code, Integer pos);

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

 protected:
  // The client area in the control's colour, the frame over it.
  void Paint() override;
  // The control keeps Tab, Enter and Escape: they move no focus and press no form button.
  void DoKeyPress(rtl::Char& key) override;
  virtual void HorzPositionChanged() {}
  virtual void VertPositionChanged() {}
  // The client area took a new size (bounds, border or bevel changed); nothing here.
  virtual void ClientAreaChanged() {}
  // A point of the client area, not of the frame or of the square between the bars.
  bool InClientArea(Integer x, Integer y) const;
  // The border, the bevel and the square between the bars, over what Paint drew.
  void PaintFrame(graphics::TCanvas& canvas);

 private:
  static Integer clampPosition(Integer value, Integer range, Integer page);
  Integer frameWidth() const;
  void placeBars();
  void updateBar(ui::TScrollBar& bar, Integer range, Integer page, Integer position);

  ui::TBorderStyle FBorderStyle = ui::bsNone;
  ui::TBevelKind bevelKind_ = ui::bkNone;
  Integer FHorzPage = 0;
  Integer FHorzPosition = 0;
  Integer FHorzRange = 0;
  Integer FLargeChange = 10;
  Integer FSmallChange = 1;
  Integer FVertPage = 0;
  Integer FVertPosition = 0;
  Integer FVertRange = 0;
  ui::TScrollBar* horzBar_ = nullptr;
  ui::TScrollBar* vertBar_ = nullptr;
};

// The sunken client edge of a three-dimensional control, two pixels inside rect.
void DrawSunkenEdge(graphics::TCanvas& canvas, const graphics::TRect& rect);

// c1 × a + c2 × (100 − a) per channel, rounded, for a below 100 (per mille from 100 on);
// system colours are taken at their current values.
graphics::TColor BlendColors(graphics::TColor c1, graphics::TColor c2, Integer a);

// How the flat combo box looks: hot while focused, being designed or under the pointer.
enum TfrxComboLook { clkNormal, clkHot, clkDroppedDown, clkDisabled };

class TfrxCustomComboBox;

// The items of a flat combo box. The chosen item stays chosen, by its place and not by its
// text, as items come, go, move or are renamed around it and as turning Sorted on orders
// them; removed, nothing is chosen.
class TfrxComboItems : public rtl::TStringList {
 public:
  explicit TfrxComboItems(TfrxCustomComboBox& box) : FBox(box) {}
  Integer AddObject(const String& s, rtl::TObject* object) override;
  void InsertObject(Integer index, const String& s, rtl::TObject* object) override;
  void Delete(Integer index) override;
  void Clear() override;
  void Move(Integer curIndex, Integer newIndex) override;
  void Exchange(Integer index1, Integer index2) override;
  void SetSortedKeepingChosen(bool value);

 protected:
  void Put(Integer index, const String& s) override;

 private:
  TfrxCustomComboBox& FBox;
};

// The open list of a flat combo box, in a borderless pop-up window: one row of the box's
// item height per item, the row under the pointer (or picked by the arrow keys)
// highlighted; a click on a row picks its item.
class TfrxComboList : public ui::TCustomControl {
  VELMORA_CLASS(TfrxComboList, ui::TCustomControl)

 public:
  TfrxComboList(rtl::TComponent* owner, TfrxCustomComboBox& box);
  // The highlighted item, -1 for none; the rows scroll so that it shows.
  Integer ItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer value);
  Integer TopIndex() const { return FTopIndex; }
  // The item of the row under a point of the list, -1 for none.
  Integer ItemAtPos(graphics::TPoint point) const;

 protected:
  void Paint() override;
  void MouseMove(rtl::TShiftState shift, Integer x, Integer y) override;
  void MouseUp(rtl::TMouseButton button, rtl::TShiftState shift, Integer x, Integer y) override;

 private:
  Integer rows() const;

  TfrxCustomComboBox& FBox;
  Integer FItemIndex = -1;
  Integer FTopIndex = 0;
};

// A flat, self-drawn, editable combo box whose drop-down list may be wider than the box
// itself (the zoom box of the preview window is narrow, its entries are not). The box
// keeps the text and the caret; typing edits the text and leaves no item selected.
class TfrxCustomComboBox : public ui::TCustomControl {
  VELMORA_CLASS(TfrxCustomComboBox, ui::TCustomControl)

 public:
  explicit TfrxCustomComboBox(rtl::TComponent* owner);
  ~TfrxCustomComboBox() override;

  rtl::TStrings* Items() const { return FItems.get(); }
  void SetItems(rtl::TStrings* value) { FItems->Assign(value); }
  // -1 for none; setting it shows the item's text and fires nothing.
  Integer ItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer value);
  // As the user picks an item from the list or with the arrow keys: ItemIndex, then
  // OnChange when it changed.
  void Select(Integer index);
  // The height of one row of the drop-down list.
  Integer ItemHeight() const { return FItemHeight; }
  void SetItemHeight(Integer value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // The items kept in alphabetical order; turning it on sorts them, the chosen item stays.
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool value);
  // The most UTF-16 units typing leaves in the edit part; 0 for no limit. Text set by the
  // program or an item is not cut.
  Integer MaxLength() const { return maxLength_; }
  void SetMaxLength(Integer value);
  // The caret, in UTF-16 units from the start; setting the text puts it at the end.
  // Setting it also ends a selection.
  Integer SelStart() const { return FCaret; }
  void SetSelStart(Integer value);
  // The selected text of the edit part runs SelLength units from SelStart: typing replaces
  // it, Backspace and Delete remove it, the caret keys end it.
  Integer SelLength() const { return FSelLength; }
  void SetSelLength(Integer value);
  void SelectAll();
  String SelText() const;
  // The edit part's caret keys, Backspace, Delete, and Ctrl with A, C, X, V and Z.
  bool IsEditingKey(rtl::Word key, rtl::TShiftState shift) const override;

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
  // Opening shows the list in its pop-up window at ListBounds and fires OnDropDown;
  // closing (also when the window loses the activation) fires OnCloseUp.
  bool DroppedDown() const { return FList != nullptr; }
  void SetDroppedDown(bool value);
  // The open list; nullptr while closed.
  TfrxComboList* List() const { return FList; }
  // The width of the drop-down button.
  static constexpr Integer kButtonWidth = 11;
  // The look the box has now: disabled, dropped down, hot (focused or under the pointer)
  // or normal.
  TfrxComboLook Look() const;
  // The flat frame and drop-down button in a look, over the box's client area.
  void PaintFlat(graphics::TCanvas& canvas, TfrxComboLook look) const;
  void SetEnabled(bool value) override;

  rtl::TNotifyEvent OnChange;
  rtl::TNotifyEvent OnDropDown;
  rtl::TNotifyEvent OnCloseUp;

 protected:
  void Paint() override;
  void MouseDown(rtl::TMouseButton button, rtl::TShiftState shift, Integer x, Integer y) override;
  void DoKeyDown(rtl::Word& key, rtl::TShiftState shift) override;
  void DoKeyPress(rtl::Char& key) override;
  void DoEnter() override;
  void DoExit() override;
  void TextChanged() override;
  // In the edit part a double click selects the word under the pointer, a triple click
  // all of the text.
  void DblClick() override;
  void TripleClick() override;

 private:
  friend class TfrxComboList;
  friend class TfrxComboItems;
  // The caret position nearest a point of the box.
  Integer positionAt(Integer x) const;
  // The text without the selection, the caret where it began; false without a selection.
  bool deleteSelection();
  void insertAtCaret(const String& text);
  graphics::TPoint screenOrigin() const;
  // The list's row was picked (index -1: closed without a pick).
  void listPicked(Integer index);
  void listClosed();
  // An item chosen from the keyboard: its text, the caret where the user left it.
  void selectKeepingCaret(Integer index);
  // The text as typing left it, with the caret where typing put it.
  void typed(const String& value, Integer caret);

  std::unique_ptr<TfrxComboItems> FItems;
  Integer FItemIndex = -1;
  Integer FItemHeight = 16;
  Integer FListWidth = 0;
  Integer FDropDownCount = 8;
  Integer FCaret = 0;
  Integer FSelLength = 0;
  // Where the last press in the edit part put the caret, for the clicks that follow.
  Integer pressedAt_ = 0;
  bool FReadOnly = false;
  Integer maxLength_ = 0;
  bool FTyping = false;
  bool FMouseInControl = false;
  TfrxComboList* FList = nullptr;
  ui::TCustomForm* FListForm = nullptr;
  // The input clock when the list last closed by losing the activation: the press that
  // took it away does not open it again.
  static constexpr rtl::Cardinal kReopenGuard = 100;
  rtl::Cardinal FClosedAt = 0;
  bool FClosedByDeactivation = false;
};

class TfrxComboBox : public TfrxCustomComboBox {
  VELMORA_CLASS(TfrxComboBox, TfrxCustomComboBox)

 public:
  explicit TfrxComboBox(rtl::TComponent* owner) : TfrxCustomComboBox(owner) {}

  static void DefinePublished(rtl::TPublishedTable& table);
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
