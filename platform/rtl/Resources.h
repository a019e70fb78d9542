#pragma once
// The program's compiled-in resources: blocks of bytes found by type and name, and the
// string table found by number, as the original program's resource section held them.

#include <cstddef>
#include <optional>
#include <span>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

VELMORA_EXCEPTION(EResNotFound, Exception);

// Resource types, by the names the resource section used.
inline constexpr const Char* RT_RCDATA = u"RCDATA";
inline constexpr const Char* RT_BITMAP = u"BITMAP";
inline constexpr const Char* RT_CURSOR = u"CURSOR";

// Makes a block known under a type and a name (both ignore ASCII case). The bytes are not
// copied: they are the program's own constant data. A second block under the same type
// and name replaces the first.
void RegisterResource(const String& type, const String& name, std::span<const Byte> bytes);
// The block, or nothing when no such resource was registered.
std::optional<std::span<const Byte>> FindResource(const String& type, const String& name);
// The block; raises EResNotFound "Resource <name> not found" when there is none.
std::span<const Byte> LoadResource(const String& type, const String& name);

// A read-only stream over a registered block.
class TResourceStream : public TStream {
 public:
  // Raises EResNotFound "Resource <name> not found" when there is none.
  TResourceStream(const String& resName, const String& resType);
  std::span<const Byte> Memory() const { return bytes_; }

  Integer Read(void* buffer, Integer count) override;
  // Writing and resizing raise EStreamError "Can't write to a read-only resource stream".
  Integer Write(const void* buffer, Integer count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override { return static_cast<Int64>(bytes_.size()); }
  void SetSize(Int64 newSize) override;

 private:
  std::span<const Byte> bytes_;
  Int64 position_ = 0;
};

// A text of the string table; empty when the number has none.
String LoadStr(Integer id);
// Adds or replaces a text of the string table.
void RegisterString(Integer id, const String& text);

}  // namespace velmora::rtl
