/*
 * Starts the report engine once per process: the script modules are registered first, then the
 * report core, then the classes, factories and hooks that supply prepared pages, the preview and
 * progress windows and the in-place editors.
 */
#include "report/engine/ReportEngine.h"

#include <memory>
#include <mutex>

#include "platform/rtl/ClassInfo.h"
#include "report/core/ReportCore.h"
#include "report/engine/frxClassRTTI.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxInPlaceClipboards.h"
#include "report/engine/frxInPlaceEditors.h"
#include "report/engine/frxIOTransportDialog.h"
#include "report/engine/frxPreviewForm.h"
#include "report/engine/frxPreviewPages.h"
#include "report/engine/frxProgress.h"
#include "script/modules/fsClassesRTTI.h"
#include "script/modules/fsDialogsRTTI.h"
#include "script/modules/fsFormsRTTI.h"
#include "script/modules/fsGraphicsRTTI.h"

namespace velmora::report {

void StartReportEngine() {
  // A second thread waits in call_once until the first has finished, so a return means that all is
  // registered. If a step throws, the flag stays unset and the next call begins again at the first
  // step.
  static std::once_flag started;
  std::call_once(started, [] {
    // Scripts meet the modules in this order, each after the ones its classes derive
    // from; the report core adds the ini and check-box modules behind them.
    script::classes::RegisterModule();
    script::graphics::RegisterModule();
    script::forms::RegisterModule();
    rtti::RegisterModule();
    script::dialogs::RegisterModule();
    StartReportCore();
    rtl::RegisterClasses({&TfrxPreviewPages::StaticClass(), &TfrxOutline::StaticClass()});
    // The factory returns a unique_ptr, so the caller owns the pages.
    SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
    RegisterEngine();
    rtl::RegisterClasses({&TfrxPreviewForm::StaticClass(), &TfrxProgress::StaticClass()});
    SetPreviewWindowHook(&ShowPreviewWindow);
    SetProgressWindowFactory(&CreateProgressWindow);
    RegisterIOTransportRegistry();
    RegisterInPlaceClipboards();
    RegisterInPlaceEditors();
  });
}

}  // namespace velmora::report
