/*
 * Holds one graphic of whatever class suits the picture, choosing that class from a file's
 * extension, from the first bytes of a stream or from the object being copied. Each load or copy
 * fills a separate graphic before take() installs it, so an exception on the way leaves the old
 * picture standing. take() also hooks the graphic's change event, through which later edits reach
 * the picture's own OnChange. A table of registered formats, guarded by one mutex, adds extensions
 * to the built-in ones; recognition by content does not consult it.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// Uses the run-time class, so a copy made through a TGraphic pointer keeps its real type. The
// unique_ptr owns the new object until the cast is checked, so the throw frees it.
std::unique_ptr<TGraphic> newOfSameClass(const TGraphic& graphic) {
  std::unique_ptr<TObject> made(graphic.ClassType()->Create());
  if (dynamic_cast<TGraphic*>(made.get()) == nullptr) throw EInvalidGraphic(u"Cannot copy a " + graphic.ClassName());
  return std::unique_ptr<TGraphic>(static_cast<TGraphic*>(made.release()));
}

struct TFileFormat {
  String Description;
  const TClassInfo* GraphicClass;
};

// Registered by the units at start-up, keyed by the lowered extension with its full stop.
std::map<String, TFileFormat>& fileFormats() {
  // Built on first use, so registrations made during static initialisation work in whatever order
  // the units start.
  static std::map<String, TFileFormat> formats;
  return formats;
}

std::mutex& fileFormatsLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TGraphic> graphicForExtension(const String& fileName) {
  const String extension = AnsiLowerCase(ExtractFileExt(fileName));
  if (extension == u".bmp") return std::make_unique<TBitmap>();
  if (extension == u".png") return std::make_unique<TPngImage>();
  if (extension == u".jpg" || extension == u".jpeg" || extension == u".jpe" || extension == u".jfif") {
    return std::make_unique<TJPEGImage>();
  }
  if (extension == u".gif") return std::make_unique<TGIFImage>();
  if (extension == u".ico") return std::make_unique<TIcon>();
  if (extension == u".cur") throw EInvalidGraphic(u"Cursor files are not pictures");
  if (extension == u".wmf" || extension == u".emf") return std::make_unique<TMetafile>();
  // Reached only when no built-in extension matched, so a registration for ".png" does not replace
  // the built-in class. The lock covers just the lookup; the object is created after its release,
  // because a constructor that touched this table would otherwise deadlock.
  const TClassInfo* registered = nullptr;
  {
    std::lock_guard<std::mutex> guard(fileFormatsLock());
    if (const auto found = fileFormats().find(extension); found != fileFormats().end()) {
      registered = found->second.GraphicClass;
    }
  }
  if (registered != nullptr) {
    std::unique_ptr<TObject> made(registered->Create());
    if (auto* graphic = dynamic_cast<TGraphic*>(made.get())) {
      made.release();
      return std::unique_ptr<TGraphic>(graphic);
    }
  }
  throw EInvalidGraphic(u"Unknown picture file extension (" + extension + u")");
}

// The signatures in the order they are tried; the first match decides.
std::unique_ptr<TGraphic> graphicForContent(const std::vector<std::uint8_t>& head) {
  const auto starts = [&head](std::initializer_list<std::uint8_t> bytes, std::size_t at = 0) {
    return head.size() >= at + bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (head.size() >= 14 && starts({'B', 'M'})) return std::make_unique<TBitmap>();
  if (starts({0xFF, 0xD8})) return std::make_unique<TJPEGImage>();
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return std::make_unique<TPngImage>();
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
    return std::make_unique<TGIFImage>();
  }
  if ((head.size() >= 22 && starts({0xD7, 0xCD, 0xC6, 0x9A})) || (head.size() >= 108 && starts({' ', 'E', 'M', 'F'}, 40))) {
    return std::make_unique<TMetafile>();
  }
  // The loosest test, so it comes last: bytes 2 and 3 are the directory's little-endian type, 0 or
  // 1 for an icon. A cursor begins 00 00 02 00 and falls through to the error.
  if (head.size() >= 6 && head[3] == 0 && head[2] <= 1) return std::make_unique<TIcon>();
  throw EInvalidGraphic(u"Unknown picture format");
}

}  // namespace

void RegisterPictureFileFormat(const String& extension, const String& description,
                               const TClassInfo& graphicClass) {
  if (!graphicClass.InheritsFrom(&TGraphic::StaticClass())) {
    throw EInvalidGraphic(graphicClass.ClassName() + u" is not a graphic class");
  }
  std::lock_guard<std::mutex> guard(fileFormatsLock());
  // The extension is given without its full stop: "TGA" is stored as ".tga". A second registration
  // replaces the first. Only the address of graphicClass is kept, so it must outlive the table's
  // use.
  fileFormats()[u"." + AnsiLowerCase(extension)] = TFileFormat{description, &graphicClass};
}

String PictureFileFormatDescription(const String& extension) {
  std::lock_guard<std::mutex> guard(fileFormatsLock());
  const auto found = fileFormats().find(u"." + AnsiLowerCase(extension));
  return found != fileFormats().end() ? found->second.Description : String();
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::graphicChanged(TObject*) {
  if (OnChange) OnChange(this);
}

// A null graphic clears the picture, and OnChange fires in that case too.
void TPicture::take(std::unique_ptr<TGraphic> graphic) {
  FGraphic = std::move(graphic);
  if (FGraphic) FGraphic->OnChange = rtl::TNotifyEvent(this, &TPicture::graphicChanged);
  graphicChanged(this);
}

void TPicture::SetGraphic(TGraphic* value) {
  if (value == nullptr) return take(nullptr);
  if (value == FGraphic.get()) return;
  auto copy = newOfSameClass(*value);
  // The copy is not hooked yet, so changes it reports while being filled do not reach OnChange;
  // take() then notifies once.
  copy->Assign(value);
  take(std::move(copy));
}

TBitmap& TPicture::Bitmap() {
  auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get());
  if (bitmap == nullptr) {
    // A graphic that is not a TBitmap is dropped here, not converted: asking for the bitmap of a
    // metafile leaves an empty bitmap in its place.
    take(std::make_unique<TBitmap>());
    bitmap = static_cast<TBitmap*>(FGraphic.get());
  }
  return *bitmap;
}

void TPicture::LoadFromFile(const String& fileName) {
  auto graphic = graphicForExtension(fileName);
  graphic->LoadFromFile(fileName);
  take(std::move(graphic));
}

void TPicture::SaveToFile(const String& fileName) const {
  if (!FGraphic) throw EInvalidGraphic(u"The picture is empty");
  FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromStream(TStream& stream) {
  const Int64 start = stream.Position();
  // 108 bytes is the most that a signature test asks for, the EMF one. A shorter stream gives a
  // shorter head, which the tests check for.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::clamp<Int64>(stream.Size() - start, 0, 108)));
  if (!head.empty()) stream.ReadBuffer(head.data(), static_cast<Integer>(head.size()));
  // The graphic reads its own header, so it must start at the signature again.
  stream.SetPosition(start);
  auto graphic = graphicForContent(head);
  graphic->LoadFromStream(stream);
  take(std::move(graphic));
}

void TPicture::SaveToStream(TStream& stream) const {
  if (!FGraphic) throw EInvalidGraphic(u"The picture is empty");
  FGraphic->SaveToStream(stream);
}

void TPicture::Assign(TPersistent* source) {
  if (source == nullptr) return SetGraphic(nullptr);
  // Assigning an empty picture empties this one.
  if (auto* picture = dynamic_cast<TPicture*>(source)) return SetGraphic(picture->Graphic());
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) return SetGraphic(graphic);
  TPersistent::Assign(source);
}

void TPicture::DefineProperties(TFiler& filer) {
  // The data carries no class name; reading relies on the signature alone. It is offered for
  // writing only when a graphic is held, as SaveToStream throws without one.
  filer.DefineBinaryProperty(
      u"Data", [this](TStream& stream) { LoadFromStream(stream); }, [this](TStream& stream) { SaveToStream(stream); },
      FGraphic != nullptr);
}

void TPicture::AssignTo(TPersistent* dest) {
  if (auto* graphic = dynamic_cast<TGraphic*>(dest); graphic != nullptr && FGraphic) return graphic->Assign(FGraphic.get());
  TPersistent::AssignTo(dest);
}

}  // namespace velmora::graphics
