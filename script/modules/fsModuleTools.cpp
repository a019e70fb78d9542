/*
 * Gives the host-class modules one way to read arguments, pass objects to scripts and free them,
 * raise the abstract error and join the module list.
 */
#include "script/modules/fsModuleTools.h"

#include <algorithm>

#include "platform/rtl/ClassInfo.h"

namespace velmora::script {

Variant ModuleArg(const Variant& params, rtl::Integer index) { return rtl::VarArrayGet(params, {index}); }

Variant ObjectValue(const rtl::TObject* object) { return object == nullptr ? Variant(0) : Variant::FromObject(object); }

void FreeScriptObject(rtl::TObject* object) {
  if (object == nullptr) return;
  if (!TakeScriptCreated(object))
    throw rtl::Exception(u"Cannot free " + object->ClassName() + u": it is owned by another object or by the host");
  rtl::TObject::Free(object);
}

void RaiseAbstractError() { throw rtl::EAbstractError(u"Abstract Error"); }

void AppendRTTIModule(TfsRTTIModuleFactory factory, const rtl::TClassInfo& marker) {
  rtl::RegisterClass(marker);
  auto& modules = GetRTTIModuleClasses();
  // The factory's address is the key: a second call with the same factory leaves the list, and its
  // order, unchanged.
  if (std::find(modules.begin(), modules.end(), factory) == modules.end()) modules.push_back(factory);
}

}  // namespace velmora::script
