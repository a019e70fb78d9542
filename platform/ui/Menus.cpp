/*
 * Converts shortcuts between key codes and text, and keeps the tree of menu items that a popup
 * menu shows. Both text conversions rely on keyName and kModifiers, so a name added there works in
 * either direction. In the tree, a parent's list and each item's parent_ are changed together,
 * which lets an item be freed on its own or with its parent. Popup records the request before
 * passing it to the backend, if there is one.
 */
#include "platform/ui/Menus.h"

#include <algorithm>
#include <array>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UIBackend.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

struct NamedKey {
  Word key;
  const char16_t* name;
};

constexpr std::array<NamedKey, 15> kKeyNames{{
    {VK_BACK, u"BkSp"},   {VK_TAB, u"Tab"},    {VK_RETURN, u"Enter"}, {VK_ESCAPE, u"Esc"},   {VK_SPACE, u"Space"},
    {VK_PRIOR, u"PgUp"},  {VK_NEXT, u"PgDn"},  {VK_END, u"End"},      {VK_HOME, u"Home"},    {VK_LEFT, u"Left"},
    {VK_UP, u"Up"},       {VK_RIGHT, u"Right"}, {VK_DOWN, u"Down"},   {VK_INSERT, u"Ins"},   {VK_DELETE, u"Del"},
}};

// Function keys F1 to F24.
constexpr Word kLastFunctionKey = VK_F1 + 23;

String keyName(Word key) {
  for (const auto& entry : kKeyNames) {
    if (entry.key == key) return entry.name;
  }
  if ((key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z')) return String(1, static_cast<Char>(key));
  // Counts from VK_F1, so VK_F1 + 4 gives "F5".
  if (key >= VK_F1 && key <= kLastFunctionKey) return u"F" + IntToStr(key - VK_F1 + 1);
  return String();
}

struct Modifier {
  TShortCut bit;
  const char16_t* prefix;
};

// This order is the order of the prefixes in ShortCutToText.
constexpr std::array<Modifier, 3> kModifiers{{{scShift, u"Shift+"}, {scCtrl, u"Ctrl+"}, {scAlt, u"Alt+"}}};

}  // namespace

TShortCut ShortCut(Word key, TShiftState shift) {
  // Keeps the key to the low byte, clear of the modifier bits: u'A' with Ctrl gives 0x41 | 0x4000
  // = 0x4041.
  TShortCut result = key & 0xFF;
  if (shift.Contains(ssShift)) result |= scShift;
  if (shift.Contains(ssCtrl)) result |= scCtrl;
  if (shift.Contains(ssAlt)) result |= scAlt;
  return result;
}

String ShortCutToText(TShortCut shortCut) {
  const String name = keyName(shortCut & 0xFF);
  if (name.empty()) return String();
  String text;
  for (const auto& modifier : kModifiers) {
    if ((shortCut & modifier.bit) != 0) text += modifier.prefix;
  }
  return text + name;
}

TShortCut TextToShortCut(const String& text) {
  String rest = text;
  TShortCut modifiers = 0;
  // Passes repeat until one finds no prefix, which allows any order: "Ctrl+Shift+A" loses "Ctrl+"
  // in the first pass and "Shift+" in the second, leaving "A".
  for (bool found = true; found;) {
    found = false;
    for (const auto& modifier : kModifiers) {
      const String prefix = modifier.prefix;
      // The strict comparison leaves at least one character for the key, so "Ctrl+" alone is not
      // stripped, matches no name and gives 0.
      if (rest.size() > prefix.size() && AnsiSameText(rest.substr(0, prefix.size()), prefix)) {
        modifiers |= modifier.bit;
        rest.erase(0, prefix.size());
        found = true;
      }
    }
  }
  // Looks the name up backwards by naming each code in turn; codes without a name are skipped, so
  // an empty rest matches nothing.
  for (Word key = 1; key <= 0xFF; ++key) {
    const String name = keyName(key);
    if (!name.empty() && AnsiSameText(name, rest)) return static_cast<TShortCut>(key | modifiers);
  }
  return 0;
}

}  // namespace velmora::ui

namespace velmora::ui {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  Clear();
  // Without this the parent's list would keep a pointer to a freed item. Under the parent's Clear,
  // parent_ is already null and this is skipped.
  if (parent_ != nullptr) parent_->Remove(this);
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(u"List index out of bounds (" + rtl::IntToStr(index) + u")");
  return items_[static_cast<std::size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  const auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item->parent_ != nullptr) item->parent_->Remove(item);
  if (index < 0 || index > Count()) throw rtl::EListError(u"List index out of bounds (" + rtl::IntToStr(index) + u")");
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return;
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    items_.pop_back();
    // The item is off the list and detached before it is freed, so its destructor does not call
    // back into Remove here.
    item->parent_ = nullptr;
    rtl::TObject::Free(item);
  }
}

TMenuItem* TMenuItem::Find(const String& caption) const {
  // Searches the direct items only, not those of submenus.
  for (TMenuItem* item : items_) {
    if (rtl::AnsiSameText(item->Caption(), caption)) return item;
  }
  return nullptr;
}

void TMenuItem::Click() {
  if (visible_ && enabled_ && OnClick) OnClick(this);
}

// The root item has no owner, so the destructor has to free it, and the items below go with it.
TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {}

TPopupMenu::~TPopupMenu() { rtl::TObject::Free(items_); }

void TPopupMenu::Popup(TControl& control, Integer x, Integer y) {
  // Runs first, so the backend sees the items as the handler left them.
  if (OnPopup) OnPopup(this);
  // The free notification follows the control: the former one is dropped, and repeated popups on
  // the same control do not register again.
  if (popupControl_ != &control) {
    if (popupControl_ != nullptr) popupControl_->RemoveFreeNotification(this);
    popupControl_ = &control;
    control.FreeNotification(this);
  }
  popupPoint_ = {x, y};
  ++popupCount_;
  if (Application != nullptr && Application->Backend() != nullptr) Application->Backend()->PopupMenu(*this, control, {x, y});
}

void TPopupMenu::Notification(TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  // Clears the pointer when the control goes away, so PopupComponent does not return a freed
  // control.
  if (operation == rtl::opRemove && component == popupControl_) popupControl_ = nullptr;
}

}  // namespace velmora::ui
