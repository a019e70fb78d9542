#pragma once
// Tables of named integer values (colour, charset and cursor identifiers): lookups both
// ways over a fixed array, names compared ignoring case.

#include <functional>
#include <span>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

struct TIdentMapEntry {
  Integer Value;
  const char16_t* Name;
};

// The first entry's name for the value; false, ident unchanged, when none has it.
bool IntToIdent(Integer value, String& ident, std::span<const TIdentMapEntry> map);
// The value of the entry named ident; false, value unchanged, when none is.
bool IdentToInt(const String& ident, Integer& value, std::span<const TIdentMapEntry> map);
// Calls proc with each name in table order.
void GetIdentValues(std::span<const TIdentMapEntry> map, const std::function<void(const String& name)>& proc);

}  // namespace velmora::rtl
