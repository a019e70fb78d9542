#pragma once
// What the host-class modules share: argument access, object results, the error of
// abstract members and the module-list registration.

#include "script/fsInterpreter.h"

namespace velmora::script {

// Argument index of a handler's parameter array.
Variant ModuleArg(const Variant& params, rtl::Integer index);
// The object argument at index as a T; nil gives nullptr.
template <class T>
T* ModuleObjectArg(const Variant& params, rtl::Integer index) {
  return static_cast<T*>(InstanceOf(ModuleArg(params, index)));
}
// An object as a script value; nil crosses as 0, as scripts compare it with nil.
Variant ObjectValue(const rtl::TObject* object);
// A script's Free: only an object a script constructor made is freed. Any other object is
// owned by another object (a control's font, a document's root) or by the host, which would
// go on using freed memory; it stays, and the script gets "Cannot free <class>: it is owned
// by another object or by the host". nil is ignored.
void FreeScriptObject(rtl::TObject* object);
// What an abstract member of a class a script constructed raises.
[[noreturn]] void RaiseAbstractError();
// Registers the module's marker class and appends the module to the module list once.
void AppendRTTIModule(TfsRTTIModuleFactory factory, const rtl::TClassInfo& marker);

}  // namespace velmora::script
