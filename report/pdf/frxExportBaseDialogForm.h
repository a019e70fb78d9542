#pragma once
// The common export dialog: page range, where the file goes, and whether to open it
// afterwards. Filters whose options need more pages derive from it (the PDF dialog).
//
// A control whose Tag is positive shows the resource text of that key.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/pdf/frxExportBaseDialog.h"

namespace velmora::report {

class TfrxBaseExportDialog : public ui::TForm {
  VELMORA_CLASS(TfrxBaseExportDialog, ui::TForm)

 public:
  explicit TfrxBaseExportDialog(rtl::TComponent* owner);

  // The texts from the resource table, the transports registered for export ("Save to"),
  // and a page control with one page
  // folded onto the form. Runs once the form is made (OnCreate).
  virtual void UpdateResources();
  // The dialog shows the filter's settings; a slave export hides and clears "open after".
  virtual void InitFromFilter(TfrxBaseDialogExportFilter* filter);
  // The dialog's choices go into the filter.
  virtual void ApplyToFilter(TfrxBaseDialogExportFilter* filter);

  // Creates the dialog of class dialogClass, shows it with the filter's settings, applies
  // the choices on OK and returns the modal result.
  static ui::TModalResult Run(const rtl::TClassInfo& dialogClass, TfrxBaseDialogExportFilter& filter);

  ui::TPageControl* PageControl1 = nullptr;
  ui::TTabSheet* ExportPage = nullptr;
  ui::TGroupBox* GroupPageRange = nullptr;
  ui::TRadioButton* AllRB = nullptr;
  ui::TRadioButton* CurPageRB = nullptr;
  ui::TRadioButton* PageNumbersRB = nullptr;
  ui::TEdit* PageNumbersE = nullptr;
  ui::TLabel* DescrL = nullptr;
  ui::TGroupBox* GroupQuality = nullptr;
  ui::TGroupBox* GroupBox1 = nullptr;
  ui::TComboBox* FiltersNameCB = nullptr;
  ui::TCheckBox* OpenCB = nullptr;
  ui::TButton* OkB = nullptr;
  ui::TButton* CancelB = nullptr;

 protected:
  // A control placed on parent at the bounds, showing the resource text of key (0: none).
  template <class T>
  T* add(ui::TWinControl* parent, rtl::Integer key, rtl::Integer left, rtl::Integer top, rtl::Integer width,
         rtl::Integer height) {
    auto* control = new T(this);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    control->SetTag(key);
    return control;
  }
  // A further page of the page control, captioned from the resource text of key.
  ui::TTabSheet* addPage(rtl::Integer key);

 private:
  void updateTexts(ui::TWinControl& parent);
  // A copy of the transport chosen in FiltersNameCB (without a choice, of the filter's own
  // IOTransport) becomes the filter's default transport; nothing for a slave export.
  void chooseTransport(TfrxBaseDialogExportFilter* filter);
};

}  // namespace velmora::report
