#pragma once
// The print dialog: printer, pages, copies, print mode and order before a prepared report
// is printed. Choosing a printer in it makes that printer the process's current one at
// once; leaving with anything but OK selects the previous one again, except when the
// print-to-file question was cancelled after OK (the choice then stays).

#include <memory>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClass.h"

namespace velmora::report {

class TfrxPrintDialog : public ui::TForm {
  VELMORA_CLASS(TfrxPrintDialog, ui::TForm)

 public:
  explicit TfrxPrintDialog(rtl::TComponent* owner);

  // Set before ShowModal: the report whose print options are shown and receive the
  // choices, and the duplex mode shown, which receives the chosen one on OK.
  TfrxReport* AReport = nullptr;
  TfrxDuplexMode ADuplexMode = dmNone;
  rtl::Integer OldIndex = -1;

  void FormShow();
  void FormHide();
  void PrintersCBClick();
  void PropButtonClick();
  void PrintModeCBClick();

  ui::TGroupBox* Label12 = nullptr;
  ui::TLabel *NameL = nullptr, *WhereL = nullptr, *WhereL1 = nullptr;
  ui::TComboBox* PrintersCB = nullptr;
  ui::TButton* PropButton = nullptr;
  ui::TCheckBox* FileCB = nullptr;
  ui::TGroupBox* Label1 = nullptr;
  ui::TRadioButton *AllRB = nullptr, *CurPageRB = nullptr, *PageNumbersRB = nullptr;
  ui::TEdit* PageNumbersE = nullptr;
  ui::TLabel* DescrL = nullptr;
  ui::TGroupBox* Label2 = nullptr;
  ui::TLabel* CopiesL = nullptr;
  ui::TEdit* CopiesE = nullptr;
  ui::TUpDown* UpDown1 = nullptr;
  ui::TCheckBox* CollateCB = nullptr;
  ui::TPaintBox* CopiesPB = nullptr;
  // The copies picture shows one of these two, following CollateCB; both stay hidden.
  ui::TImage *CollateImg = nullptr, *NonCollateImg = nullptr;
  ui::TGroupBox* ScaleGB = nullptr;
  ui::TComboBox* PrintModeCB = nullptr;
  // One picture per print mode, in the list's order.
  std::unique_ptr<ui::TImageList> PrintModeIL;
  ui::TLabel* PagSizeL = nullptr;
  ui::TComboBox* PagPageSizeCB = nullptr;
  ui::TGroupBox* OtherGB = nullptr;
  ui::TLabel *PrintL = nullptr, *DuplexL = nullptr, *OrderL = nullptr;
  ui::TComboBox *PrintPagesCB = nullptr, *DuplexCB = nullptr, *OrderCB = nullptr;
  ui::TButton *OkB = nullptr, *CancelB = nullptr;
  ui::TSaveDialog* FileDlg = nullptr;

 private:
  template <class T>
  T* add(ui::TWinControl* parent, rtl::Integer left, rtl::Integer top, rtl::Integer width, rtl::Integer height);
  void drawPrinter(rtl::Integer index, const graphics::TRect& rect);
  void drawPrintMode(rtl::Integer index, const graphics::TRect& rect);
  void paintCopies();
  void drawPictures();
};

// Makes TfrxPrintDialog the dialog prepared reports show before printing.
void RegisterPrintDialog();

}  // namespace velmora::report
