#include "platform/ui/TouchKeyboard.h"

#include <algorithm>

#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

struct KeyDefinition {
  const char16_t* caption;
  Word key;
  Char typed;
  // Width in quarter key units, so the wide keys line up with the rows above.
  int quarters;
};

// The "Standard" layout: four rows of ten key units each.
const std::vector<std::vector<KeyDefinition>>& standardRows() {
  static const std::vector<std::vector<KeyDefinition>> rows = [] {
    std::vector<std::vector<KeyDefinition>> result;
    const auto letters = [](const char16_t* text) {
      std::vector<KeyDefinition> row;
      for (const char16_t* c = text; *c != 0; ++c) row.push_back({nullptr, static_cast<Word>(*c), *c, 4});
      return row;
    };
    result.push_back(letters(u"1234567890"));
    result.push_back(letters(u"QWERTYUIOP"));
    auto home = letters(u"ASDFGHJKL");
    home.push_back({u"\u232B", VK_BACK, u'\b', 4});
    result.push_back(home);
    auto bottom = letters(u"ZXCVBNM");
    bottom.push_back({u"Space", VK_SPACE, u' ', 8});
    bottom.push_back({u"Enter", VK_RETURN, u'\r', 4});
    result.push_back(bottom);
    return result;
  }();
  return rows;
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
  for (Integer r = 0; r < rowCount; ++r) {
    Integer quarter = 0;
    for (const KeyDefinition& key : rows[static_cast<std::size_t>(r)]) {
      const Integer left = Width() * quarter / 40;
      quarter += key.quarters;
      const Integer right = Width() * quarter / 40;
      const String caption = key.caption != nullptr ? String(key.caption) : String(1, key.typed);
      keys_.push_back({caption, key.key, key.typed, {left, r * rowHeight, right, (r + 1) * rowHeight}});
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
  form->DispatchKeyDown(typed.Key, {});
  if (typed.Typed != 0) form->DispatchKeyPress(typed.Typed);
  form->DispatchKeyUp(typed.Key, {});
}

void TTouchKeyboard::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  canvas.Brush().SetColor(graphics::clWhite);
  for (const TKeyCap& key : keys_) {
    const TRect face{key.Bounds.Left + 1, key.Bounds.Top + 1, key.Bounds.Right - 1, key.Bounds.Bottom - 1};
    canvas.Rectangle(face);
    const graphics::TSize extent = canvas.TextExtent(key.Caption);
    canvas.TextOut(face.Left + (face.Width() - extent.cx) / 2, face.Top + (face.Height() - extent.cy) / 2, key.Caption);
  }
}

void TTouchKeyboard::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TTouchKeyboard, Layout);
}

}  // namespace velmora::ui
