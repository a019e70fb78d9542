#pragma once
// Keyboard shortcuts: a key code with modifier bits in one word, and its text form
// ("Ctrl+A", "Shift+Ctrl+F1", "Alt+BkSp") as menus and property editors show it.

#include "platform/ui/Controls.h"

namespace velmora::ui {

using TShortCut = Word;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The key with the modifier bits of shift (ssShift, ssCtrl, ssAlt).
TShortCut ShortCut(Word key, TShiftState shift);
// Modifiers in the order "Shift+", "Ctrl+", "Alt+", then the key's name; an empty text for
// a key without a name (0 among them).
String ShortCutToText(TShortCut shortCut);
// Modifiers in any order and the key's name, ignoring case; 0 for a text that names no key.
TShortCut TextToShortCut(const String& text);

}  // namespace velmora::ui

namespace velmora::ui {

class TImageList;

// One entry of a menu: a command, a separator (caption "-") or, with items of its own, a
// submenu. An item frees the items it holds.
class TMenuItem : public TComponent {
  VELMORA_CLASS(TMenuItem, TComponent)

 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const String& Caption() const { return caption_; }
  void SetCaption(const String& value) { caption_ = value; }
  bool IsLine() const { return caption_ == u"-"; }
  bool Checked() const { return checked_; }
  void SetChecked(bool value) { checked_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // An image of the menu's image list; -1 for none.
  Integer ImageIndex() const { return imageIndex_; }
  void SetImageIndex(Integer value) { imageIndex_ = value; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value) { shortCut_ = value; }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  int IndexOf(const TMenuItem* item) const;
  // Takes the item out of its former menu.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  // Frees the items.
  void Clear();
  // The first item of that caption among these items, ignoring case; nullptr for none.
  TMenuItem* Find(const String& caption) const;

  // Fires OnClick of a visible, enabled item.
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  String caption_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  Integer imageIndex_ = -1;
  TShortCut shortCut_ = 0;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

// A menu that pops up at a point: the right-button menu of a control, a tool button's
// drop-down. Headless it only records where it was asked to show; a backend shows it and
// a chosen item gets Click.
class TPopupMenu : public TComponent {
  VELMORA_CLASS(TPopupMenu, TComponent)

 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  TMenuItem* Items() const { return items_; }
  // The images of the items' ImageIndex; not owned.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value) { images_ = value; }

  // OnPopup (which may change the items), then shows the menu with its top-left corner at
  // the point of the control's client area.
  void Popup(TControl& control, Integer x, Integer y);
  // The control and the point of the last Popup; nullptr before any.
  TControl* PopupComponent() const { return popupControl_; }
  TPoint PopupPoint() const { return popupPoint_; }
  Integer PopupCount() const { return popupCount_; }

  TNotifyEvent OnPopup;

 protected:
  void Notification(TComponent* component, rtl::TOperation operation) override;

 private:
  TMenuItem* items_;
  TImageList* images_ = nullptr;
  TControl* popupControl_ = nullptr;
  TPoint popupPoint_{};
  Integer popupCount_ = 0;
};

}  // namespace velmora::ui
