#include "platform/ui/TouchKeyboard.h"

#include <algorithm>

#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

// What a key does besides typing.
enum class KeyRole { Types, Shift, CapsLock };

struct KeyDefinition {
  const char16_t* caption;
  Word key;
  // The character typed without Shift and Caps Lock; #0 for none.
  Char typed;
  // Width in quarter key units, so the wide keys line up with the rows above.
  int quarters;
  KeyRole role = KeyRole::Types;
};

// The "Standard" layout: five rows of ten key units each, small letters until Shift (for
// the next key) or Caps Lock (until tapped again) makes them capitals. Every caption is
// plain text, so any face the fonts give draws it.
const std::vector<std::vector<KeyDefinition>>& standardRows() {
  static const std::vector<std::vector<KeyDefinition>> rows = [] {
    std::vector<std::vector<KeyDefinition>> result;
    const auto letters = [](const char16_t* text) {
      std::vector<KeyDefinition> row;
      for (const char16_t* c = text; *c != 0; ++c) {
        const auto code = static_cast<Word>(*c >= u'a' && *c <= u'z' ? *c - u'a' + u'A' : *c);
        row.push_back({nullptr, code, *c, 4});
      }
      return row;
    };
    result.push_back(letters(u"1234567890"));
    result.push_back(letters(u"qwertyuiop"));
    auto home = letters(u"asdfghjkl");
    home.insert(home.begin(), {u"Caps", VK_CAPITAL, 0, 4, KeyRole::CapsLock});
    result.push_back(home);
    auto bottom = letters(u"zxcvbnm");
    bottom.insert(bottom.begin(), {u"Shift", VK_SHIFT, 0, 4, KeyRole::Shift});
    bottom.push_back({u"Back", VK_BACK, u'\b', 8});
    result.push_back(bottom);
    result.push_back({{u"Space", VK_SPACE, u' ', 32}, {u"Enter", VK_RETURN, u'\r', 8}});
    return result;
  }();
  return rows;
}

const KeyDefinition* definitionOf(Word key) {
  for (const auto& row : standardRows()) {
    for (const KeyDefinition& definition : row) {
      if (definition.key == key) return &definition;
    }
  }
  return nullptr;
}

}  // namespace

TTouchKeyboard::TTouchKeyboard(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(false);
  layOut();
}

void TTouchKeyboard::SetLayout(const String& value) {
  if (value != u"Standard") throw EInvalidOperation(u"Unknown keyboard layout '" + value + u"'");
  layout_ = value;
}

void TTouchKeyboard::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TCustomControl::SetBounds(left, top, width, height);
  layOut();
}

void TTouchKeyboard::layOut() {
  keys_.clear();
  const auto& rows = standardRows();
  const auto rowCount = static_cast<Integer>(rows.size());
  const Integer rowHeight = Height() / rowCount;
  const bool capitals = shift_ != capsLock_;
  for (Integer r = 0; r < rowCount; ++r) {
    Integer quarter = 0;
    for (const KeyDefinition& key : rows[static_cast<std::size_t>(r)]) {
      const Integer left = Width() * quarter / 40;
      quarter += key.quarters;
      const Integer right = Width() * quarter / 40;
      const Char typed = capitals && key.typed >= u'a' && key.typed <= u'z' ? Char(key.typed - u'a' + u'A') : key.typed;
      const String caption = key.caption != nullptr ? String(key.caption) : String(1, typed);
      keys_.push_back({caption, key.key, typed, {left, r * rowHeight, right, (r + 1) * rowHeight}});
    }
  }
}

const TTouchKeyboard::TKeyCap* TTouchKeyboard::KeyAt(TPoint point) const {
  for (const TKeyCap& key : keys_) {
    if (point.X >= key.Bounds.Left && point.X < key.Bounds.Right && point.Y >= key.Bounds.Top &&
        point.Y < key.Bounds.Bottom) {
      return &key;
    }
  }
  return nullptr;
}

void TTouchKeyboard::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  const TKeyCap* key = KeyAt({x, y});
  TCustomForm* form = ParentForm();
  if (key == nullptr || form == nullptr) return;
  // Copied: a handler may change the layout while the key travels.
  const TKeyCap typed = *key;
  const KeyDefinition* definition = definitionOf(typed.Key);
  if (definition != nullptr && definition->role != KeyRole::Types) {
    if (definition->role == KeyRole::Shift) shift_ = !shift_;
    else capsLock_ = !capsLock_;
    layOut();
    Invalidate();
    return;
  }
  const TShiftState state = shift_ ? TShiftState{ssShift} : TShiftState{};
  if (shift_) {
    // Shift holds for one key, as a finger on the hardware key would.
    shift_ = false;
    layOut();
    Invalidate();
  }
  form->DispatchKeyDown(typed.Key, state);
  if (typed.Typed != 0) form->DispatchKeyPress(typed.Typed);
  form->DispatchKeyUp(typed.Key, state);
}

void TTouchKeyboard::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  for (const TKeyCap& key : keys_) {
    const TRect face{key.Bounds.Left + 1, key.Bounds.Top + 1, key.Bounds.Right - 1, key.Bounds.Bottom - 1};
    // A Shift or Caps Lock that is on shows pressed.
    const bool on = (key.Key == VK_SHIFT && shift_) || (key.Key == VK_CAPITAL && capsLock_);
    canvas.Brush().SetColor(on ? graphics::clSilver : graphics::clWhite);
    canvas.Rectangle(face);
    const graphics::TSize extent = canvas.TextExtent(key.Caption);
    canvas.TextOut(face.Left + (face.Width() - extent.cx) / 2, face.Top + (face.Height() - extent.cy) / 2, key.Caption);
  }
}

void TTouchKeyboard::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TTouchKeyboard, Layout);
}

}  // namespace velmora::ui
