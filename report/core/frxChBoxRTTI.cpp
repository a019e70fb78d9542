#include "report/core/frxChBoxRTTI.h"

#include <algorithm>

#include "report/core/frxChBox.h"
#include "script/modules/fsIniRTTI.h"
#include "script/modules/fsModuleTools.h"

namespace velmora::report::chbox {

TFunctions::TFunctions(script::TfsScript* AScript) : TfsRTTIModule(AScript) {
  AScript->AddEnum(u"TfrxCheckStyle", u"csCross, csCheck, csLineCross, csPlus");
  AScript->AddEnum(u"TfrxUncheckStyle", u"usEmpty, usCross, usLineCross, usMinus");
  AScript->AddClass(&TfrxCheckBoxView::StaticClass(), u"TfrxView");
}

std::unique_ptr<script::TfsRTTIModule> TFunctions::Make(script::TfsScript* script) {
  return std::make_unique<TFunctions>(script);
}

void RegisterModule() {
  // The list is made before this guard, so it still exists when the guard takes the
  // module out at shutdown.
  static const struct Registration {
    Registration() {
      script::ini::RegisterModule();
      script::AppendRTTIModule(&TFunctions::Make, TfrxChBoxRTTI::StaticClass());
    }
    ~Registration() {
      auto& modules = script::GetRTTIModuleClasses();
      modules.erase(std::remove(modules.begin(), modules.end(), &TFunctions::Make), modules.end());
    }
  } registration;
}

}  // namespace velmora::report::chbox
