#pragma once
// The script module of the check box: the two style enumerations and the class, so that
// report scripts can name csCheck, usMinus and TfrxCheckBoxView.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::report::chbox {

// Marks the module in the class registry.
class TfrxChBoxRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfrxChBoxRTTI, rtl::TComponent)

 public:
  using TComponent::TComponent;
};

class TFunctions : public script::TfsRTTIModule {
 public:
  explicit TFunctions(script::TfsScript* AScript);
  static std::unique_ptr<script::TfsRTTIModule> Make(script::TfsScript* script);
};

// Appends the module to the script engine's module list once, after the ini module, so
// that every script made afterwards has it; it leaves the list at shutdown.
void RegisterModule();

}  // namespace velmora::report::chbox
