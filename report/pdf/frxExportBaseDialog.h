#pragma once
// The base of export filters that ask for their options in a modal dialog before they
// export and can open the written file afterwards. The dialogs themselves belong to the
// user interface, which registers one per filter class; a filter whose class has none
// behaves like a dialog that cannot be shown.

#include <functional>

#include "platform/ui/Controls.h"
#include "report/core/frxClassEngine.h"

namespace velmora::report {

class TfrxBaseDialogExportFilter;

// Shows the filter's options modally, copies them into the filter on OK and returns the
// modal result.
using TfrxExportDialogRunner = std::function<ui::TModalResult(TfrxBaseDialogExportFilter& filter)>;

class TfrxBaseDialogExportFilter : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxBaseDialogExportFilter, TfrxCustomExportFilter)

 public:
  explicit TfrxBaseDialogExportFilter(rtl::TComponent* owner) : TfrxCustomExportFilter(owner) {}

  // With a caller's stream OK at once. Otherwise the dialog registered for this class (or
  // the nearest ancestor); without one, a line on stderr naming the filter, and Cancel.
  ui::TModalResult ShowModal() override;
  // With OpenAfterExport and no caller's stream, the written file is opened with the
  // desktop's handler.
  void AfterFinish() override;

  // The dialog of a filter class; an empty runner removes the registration.
  static void RegisterExportDialog(const rtl::TClassInfo& filterClass, TfrxExportDialogRunner runner);
  // The runner for this filter's class; empty when none is registered.
  TfrxExportDialogRunner ExportDialogClass() const;
};

}  // namespace velmora::report
