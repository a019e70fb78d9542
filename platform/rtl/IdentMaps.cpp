/*
 * Turns integers into names and names into integers by scanning a table from the front, so an
 * earlier entry hides a later one with the same value or name.
 */
#include "platform/rtl/IdentMaps.h"

#include <algorithm>

#include "platform/rtl/Collation.h"

namespace velmora::rtl {

bool IntToIdent(Integer value, String& ident, std::span<const TIdentMapEntry> map) {
  const auto it = std::find_if(map.begin(), map.end(), [value](const TIdentMapEntry& e) { return e.Value == value; });
  if (it != map.end()) ident = it->Name;
  return it != map.end();
}

bool IdentToInt(const String& ident, Integer& value, std::span<const TIdentMapEntry> map) {
  const auto it =
      std::find_if(map.begin(), map.end(), [&ident](const TIdentMapEntry& e) { return AnsiSameText(ident, e.Name); });
  if (it != map.end()) value = it->Value;
  return it != map.end();
}

void GetIdentValues(std::span<const TIdentMapEntry> map, const std::function<void(const String& name)>& proc) {
  // An empty proc throws std::bad_function_call, unless the table has no entries.
  for (const auto& entry : map) proc(entry.Name);
}

}  // namespace velmora::rtl
