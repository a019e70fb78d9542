#pragma once
// The ini-file module: settings files of sections and keys for scripts, with string lists
// kept in a section under numbered keys and whole files copied to and from streams.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::script::ini {

// A component with no behaviour of its own; it marks the module in the class registry.
class TfsIniRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfsIniRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

class TFunctions : public TfsRTTIModule {
 public:
  explicit TFunctions(TfsScript* AScript);
  static std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

 private:
  Variant CallMethod(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                     Variant& Params);
  Variant GetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName);
};

// Appends the module to the module list once; the program calls it after the dialogs
// module's registration.
void RegisterModule();

}  // namespace velmora::script::ini
