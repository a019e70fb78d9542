#pragma once
// The report classes as scripts see them: the report's constants, enumerations and sets,
// its classes with the members published properties do not cover, the date functions,
// the declarations of the report's own IIF and aggregates (which the report evaluates) and
// the process-wide variables. Handlers dispatch on the very class a member was registered
// on and on its upper-cased name; a name no branch handles gives Null. Object arguments go
// through InstanceOf, so a number that is no live object raises "Class type required", and
// a live object of another class raises "Invalid class typecast"; a member reached through
// nil raises instead of touching memory.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::report::rtti {

using rtl::String;
using rtl::Variant;

// Marks the module in the class registry.
class TfrxClassRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfrxClassRTTI, rtl::TComponent)

 public:
  using TComponent::TComponent;
};

class TFunctions : public script::TfsRTTIModule {
 public:
  explicit TFunctions(script::TfsScript* AScript);
  static std::unique_ptr<script::TfsRTTIModule> Make(script::TfsScript* script);

 private:
  Variant CallMethod(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                     Variant& Params);
  Variant GetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName);
  void SetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName, const Variant& Value);
};

// Appends the module to the script engine's module list once; the program calls it after
// the forms module and before the dialogs module. It leaves the list at shutdown.
void RegisterModule();

}  // namespace velmora::report::rtti
