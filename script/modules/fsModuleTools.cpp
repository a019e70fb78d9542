#include "script/modules/fsModuleTools.h"

#include <algorithm>

#include "platform/rtl/ClassInfo.h"

namespace velmora::script {

Variant ModuleArg(const Variant& params, rtl::Integer index) { return rtl::VarArrayGet(params, {index}); }

Variant ObjectValue(const void* object) {
  return object == nullptr ? Variant(0) : Variant::FromObject(static_cast<const rtl::TObject*>(object));
}

void RaiseAbstractError() { throw rtl::EAbstractError(u"Abstract Error"); }

void AppendRTTIModule(TfsRTTIModuleFactory factory, const rtl::TClassInfo& marker) {
  rtl::RegisterClass(marker);
  auto& modules = GetRTTIModuleClasses();
  if (std::find(modules.begin(), modules.end(), factory) == modules.end()) modules.push_back(factory);
}

}  // namespace velmora::script
