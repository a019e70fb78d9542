#pragma once
// The PDF export's options on four pages: export settings, document information, security
// and viewer preferences.

#include "report/pdf/frxExportBaseDialogForm.h"

namespace velmora::report {

class TfrxPDFExportDialog : public TfrxBaseExportDialog {
  VELMORA_CLASS(TfrxPDFExportDialog, TfrxBaseExportDialog)

 public:
  explicit TfrxPDFExportDialog(rtl::TComponent* owner);

  void InitFromFilter(TfrxBaseDialogExportFilter* filter) override;
  // A Quality text that is no integer raises EConvertError; what was copied before stays.
  void ApplyToFilter(TfrxBaseDialogExportFilter* filter) override;

  ui::TCheckBox *PDFACB = nullptr, *EmbeddedCB = nullptr, *PrintOptCB = nullptr, *OutlineCB = nullptr,
                *BackgrCB = nullptr, *TransparentCB = nullptr;
  ui::TLabel* Label2 = nullptr;
  ui::TEdit* Quality = nullptr;
  ui::TTabSheet* InfoPage = nullptr;
  ui::TGroupBox* DocInfoGB = nullptr;
  ui::TEdit *TitleE = nullptr, *AuthorE = nullptr, *SubjectE = nullptr, *KeywordsE = nullptr, *CreatorE = nullptr,
            *ProducerE = nullptr;
  ui::TTabSheet* SecurityPage = nullptr;
  ui::TGroupBox* SecGB = nullptr;
  ui::TLabel *OwnPassL = nullptr, *UserPassL = nullptr;
  ui::TEdit *OwnPassE = nullptr, *UserPassE = nullptr;
  ui::TGroupBox* PermGB = nullptr;
  ui::TCheckBox *PrintCB = nullptr, *ModCB = nullptr, *CopyCB = nullptr, *AnnotCB = nullptr;
  ui::TTabSheet* ViewerPage = nullptr;
  ui::TGroupBox* ViewerGB = nullptr;
  ui::TCheckBox *HideToolbarCB = nullptr, *HideMenubarCB = nullptr, *HideWindowUICB = nullptr,
                *FitWindowCB = nullptr, *CenterWindowCB = nullptr, *PrintScalingCB = nullptr;
};

// Makes the two dialogs the ones the export filters show (TfrxBaseDialogExportFilter and
// TfrxPDFExport); a program that shows export dialogs calls it once at start-up.
void RegisterExportDialogs();

}  // namespace velmora::report
