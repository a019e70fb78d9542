#pragma once
// The classes module: lists, string lists, streams, collections and components of the
// runtime library, with the file-mode and seek-origin constants, as script classes.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::script::classes {

// A component with no behaviour of its own; it marks the module in the class registry.
class TfsClassesRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfsClassesRTTI, TComponent)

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
  void SetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName,
               const Variant& Value);
};

// Appends the module to the module list once; the program calls it right after the system
// module is in place, before any script runs AddRTTI.
void RegisterModule();

}  // namespace velmora::script::classes
