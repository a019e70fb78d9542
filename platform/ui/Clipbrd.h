#pragma once
// The program's one clipboard, holding text, a picture, or both. A window-system backend
// mirrors it to the desktop's clipboard (text as UTF-8, pictures as PNG): what is put here
// goes there at once, and reading asks the desktop first, so text another program copied
// is what a paste gets. Headless it is a plain store.
//
// User-interface thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Object.h"

namespace velmora::ui {

using rtl::String;

// The formats a caller can ask for: text (8-bit and Unicode are one text here), and
// pictures (bitmaps and the registered picture format are one PNG picture here).
// Metafile pictures are never held.
using TClipboardFormat = unsigned;
inline constexpr TClipboardFormat CF_TEXT = 1;
inline constexpr TClipboardFormat CF_BITMAP = 2;
inline constexpr TClipboardFormat CF_METAFILEPICT = 3;
inline constexpr TClipboardFormat CF_UNICODETEXT = 13;
inline constexpr TClipboardFormat CF_PICTURE = 0xC000;

// The desktop side of the clipboard. Reads give nullopt when the desktop holds nothing of
// that kind.
class TClipboardMirror {
 public:
  virtual ~TClipboardMirror() = default;
  virtual void SetText(const std::string& utf8) = 0;
  virtual void SetPng(const std::string& png) = 0;
  virtual std::optional<std::string> Text() = 0;
  virtual std::optional<std::string> Png() = 0;
  virtual void Clear() = 0;
};

class TClipboard {
 public:
  TClipboard();
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  bool HasFormat(TClipboardFormat format);
  // Empty when the clipboard holds no text. Setting replaces whatever it held.
  String AsText();
  void SetAsText(const String& value);
  // Puts a picture (a TPicture or any raster TGraphic) on the clipboard, replacing what it
  // held. A metafile or an empty picture raises EInvalidGraphic and changes nothing.
  void Assign(rtl::TPersistent* source);
  // Fills the picture with the clipboard's picture; EInvalidGraphic "The clipboard holds no
  // picture" when there is none, and the picture keeps what it held.
  void AssignTo(graphics::TPicture& picture);
  void Clear();

  // Installed by a backend; nullptr goes back to the plain store.
  void SetMirror(std::unique_ptr<TClipboardMirror> mirror);

 private:
  std::optional<std::string> text_;  // UTF-8
  std::optional<std::string> png_;
  std::unique_ptr<TClipboardMirror> mirror_;
};

TClipboard& Clipboard();

}  // namespace velmora::ui
