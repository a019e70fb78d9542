#pragma once
// The graphics module: fonts, pens, brushes, canvases, bitmaps, pictures and metafiles for
// scripts, with the named colours and the font, pen and brush enumerations.

#include <memory>

#include "platform/rtl/Component.h"
#include "script/fsInterpreter.h"

namespace velmora::script::graphics {

// A component with no behaviour of its own; it marks the module in the class registry.
class TfsGraphicsRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfsGraphicsRTTI, TComponent)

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

// Appends the module to the module list once; the program calls it after the classes
// module's registration.
void RegisterModule();

}  // namespace velmora::script::graphics
