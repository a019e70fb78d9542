#pragma once
// The dialogs module: the common dialogs for scripts, with MessageDlg, InputBox and
// InputQuery. Without a display, or unattended, they answer at once through the user
// interface's hooks and never block.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::script::dialogs {

// A component with no behaviour of its own; it marks the module in the class registry.
class TfsDialogsRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfsDialogsRTTI, TComponent)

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
};

// Appends the module to the module list once; the program calls it after the forms
// module's registration and the report engine's class module.
void RegisterModule();

}  // namespace velmora::script::dialogs
