/*
 * Finds and runs the options dialog of an export filter, and opens the written file afterwards.
 * Runners are kept in one table for the whole process, keyed by class and guarded by a lock.
 * ShowModal looks its runner up there, unless the filter writes to a caller's stream.
 */
#include "report/pdf/frxExportBaseDialog.h"

#include <iostream>
#include <map>
#include <mutex>

#include "platform/rtl/Strings.h"
#include "platform/rtl/OS.h"

namespace velmora::report {

namespace {

struct DialogRegistry {
  std::mutex lock;
  std::map<const rtl::TClassInfo*, TfrxExportDialogRunner> runners;
};

DialogRegistry& dialogRegistry() {
  // Created on first use, so registration also works during another file's static initialization.
  static DialogRegistry registry;
  return registry;
}

}  // namespace

void TfrxBaseDialogExportFilter::RegisterExportDialog(const rtl::TClassInfo& filterClass,
                                                      TfrxExportDialogRunner runner) {
  DialogRegistry& registry = dialogRegistry();
  std::lock_guard hold(registry.lock);
  if (runner) {
    registry.runners[&filterClass] = std::move(runner);
  } else {
    // Storing an empty runner instead would be found by the lookup and hide an ancestor's dialog.
    registry.runners.erase(&filterClass);
  }
}

TfrxExportDialogRunner TfrxBaseDialogExportFilter::ExportDialogClass() const {
  DialogRegistry& registry = dialogRegistry();
  std::lock_guard hold(registry.lock);
  for (const rtl::TClassInfo* cls = ClassType(); cls != nullptr; cls = cls->ClassParent()) {
    auto found = registry.runners.find(cls);
    // Returns a copy, so the lock is released before ShowModal runs the dialog and a runner may
    // itself register dialogs.
    if (found != registry.runners.end()) return found->second;
  }
  return {};
}

ui::TModalResult TfrxBaseDialogExportFilter::ShowModal() {
  if (Stream() != nullptr) return ui::mrOk;
  const TfrxExportDialogRunner runner = ExportDialogClass();
  if (!runner) {
    std::cerr << rtl::StringToUTF8(ClassName()) << ": no export dialog can be shown; the export is cancelled\n";
    return ui::mrCancel;
  }
  return runner(*this);
}

void TfrxBaseDialogExportFilter::AfterFinish() {
  // The handler's own failure to start is not the export's: the file is written.
  if (OpenAfterExport() && Stream() == nullptr) rtl::ShellExecute(u"open", FileName());
}

}  // namespace velmora::report
