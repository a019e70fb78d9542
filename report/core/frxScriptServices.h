#pragma once
// The services of the script engine that reports use, under the names reports use them by.
// The engine keeps some of them elsewhere: items are read with GetItem, the extended
// character set and the unit hook sit on its parser context, and host-class modules are
// listed as factories.

#include <cstdint>
#include <memory>

#include "platform/rtl/Object.h"
#include "script/fsInterpreter.h"

namespace velmora::report {

using TfsScriptPtr = std::unique_ptr<script::TfsScript, rtl::FreeObject>;

// A script without owner. With host classes, one instance of every registered host-class
// module is added, as a report's own script needs; an expression cache's script finds them
// through its parent instead.
TfsScriptPtr CreateScript(bool withHostClasses);
// The tag an object stamps on the items it adds (`AddedBy`), so that they can be cleared
// together.
std::uintptr_t AddedByTag(const void* owner);
// The item at index as a variable; nullptr for module objects and event adapters.
script::TfsCustomVariable* Items(const script::TfsScript& script, int index);
// Whether an item runs code when read: a compiled procedure or a host method.
bool IsProcedureOrMethod(script::TfsCustomVariable* item);

}  // namespace velmora::report
