/*
 * Keeps one text or one PNG picture in memory and passes changes on to an installed mirror. Writes
 * go to the store first and then to the mirror, and storing one kind drops the other. Reads take
 * the mirror's answer in place of the store, even when it has nothing, so the stored copy counts
 * again once the mirror is removed.
 */
#include "platform/ui/Clipbrd.h"

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::ui {

using namespace velmora::rtl;
using graphics::EInvalidGraphic;

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

// Contents already stored are not sent to the new mirror.
void TClipboard::SetMirror(std::unique_ptr<TClipboardMirror> mirror) { mirror_ = std::move(mirror); }

bool TClipboard::HasFormat(TClipboardFormat format) {
  switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT: return (mirror_ != nullptr ? mirror_->Text() : text_).has_value();
    case CF_BITMAP:
    case CF_PICTURE: return (mirror_ != nullptr ? mirror_->Png() : png_).has_value();
    default: return false;
  }
}

String TClipboard::AsText() {
  const std::optional<std::string> text = mirror_ != nullptr ? mirror_->Text() : text_;
  return text.has_value() ? UTF8ToString(*text) : String();
}

void TClipboard::SetAsText(const String& value) {
  // An empty value is stored too, so without a mirror HasFormat still reports text.
  text_ = StringToUTF8(value);
  png_.reset();
  if (mirror_ != nullptr) mirror_->SetText(*text_);
}

void TClipboard::Assign(TPersistent* source) {
  auto* graphic = dynamic_cast<graphics::TGraphic*>(source);
  // A null source, or a picture without a graphic, ends in the second message below. These checks
  // come before the members are touched, so a refusal keeps the old contents.
  if (auto* picture = dynamic_cast<graphics::TPicture*>(source)) graphic = picture->Graphic();
  auto* bitmap = dynamic_cast<graphics::TBitmap*>(graphic);
  if (bitmap == nullptr) {
    // Metafiles are not read or written by the graphics layer, so they have no clipboard form.
    throw EInvalidGraphic(graphic != nullptr ? u"A " + graphic->ClassName() + u" picture cannot be put on the clipboard"
                                             : String(u"Only pictures can be put on the clipboard"));
  }
  if (bitmap->Empty()) throw EInvalidGraphic(u"An empty picture cannot be put on the clipboard");
  graphics::TPngImage png;
  png.Assign(bitmap);
  TMemoryStream bytes;
  png.SaveToStream(bytes);
  png_ = std::string(reinterpret_cast<const char*>(bytes.Memory()), static_cast<std::size_t>(bytes.Size()));
  text_.reset();
  if (mirror_ != nullptr) mirror_->SetPng(*png_);
}

void TClipboard::AssignTo(graphics::TPicture& picture) {
  const std::optional<std::string> png = mirror_ != nullptr ? mirror_->Png() : png_;
  if (!png.has_value()) throw EInvalidGraphic(u"The clipboard holds no picture");
  TMemoryStream bytes;
  bytes.Write(png->data(), static_cast<Integer>(png->size()));
  // Back to the first byte, or the load would start where the write ended.
  bytes.SetPosition(0);
  picture.LoadFromStream(bytes);
}

void TClipboard::Clear() {
  text_.reset();
  png_.reset();
  if (mirror_ != nullptr) mirror_->Clear();
}

}  // namespace velmora::ui
