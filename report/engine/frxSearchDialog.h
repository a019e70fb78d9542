#pragma once
// The preview's "Find Text" dialog: the text to find, case sensitivity, and whether the
// search starts at the first page. The text of the last confirmed search is kept for the
// process and offered again.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::report {

class TfrxSearchDialog : public ui::TForm {
  VELMORA_CLASS(TfrxSearchDialog, ui::TForm)

 public:
  explicit TfrxSearchDialog(rtl::TComponent* owner);
  ~TfrxSearchDialog() override;

  ui::TEdit& TextE() const { return *FTextE; }
  // The replace row above the text, hidden: the preview only finds.
  ui::TPanel& ReplacePanel() const { return *FReplacePanel; }
  ui::TEdit& ReplaceE() const { return *FReplaceE; }
  // The text row and the row of options and buttons, under the replace row.
  ui::TPanel& Panel2() const { return *FPanel2; }
  ui::TPanel& Panel3() const { return *FPanel3; }
  ui::TCheckBox& CaseCB() const { return *FCaseCB; }
  ui::TCheckBox& TopCB() const { return *FTopCB; }
  ui::TButton& OkB() const { return *FOkB; }
  ui::TButton& CancelB() const { return *FCancelB; }

  // The last search text confirmed in any search dialog of the process.
  static const rtl::String& LastSearchText();

 private:
  // The form's height: the rows it shows, one under the other.
  void fitToRows();

  ui::TPanel* FReplacePanel = nullptr;
  ui::TPanel* FPanel2 = nullptr;
  ui::TPanel* FPanel3 = nullptr;
  ui::TLabel* FReplaceL = nullptr;
  ui::TEdit* FReplaceE = nullptr;
  ui::TLabel* FTextL = nullptr;
  ui::TEdit* FTextE = nullptr;
  ui::TGroupBox* FSearchL = nullptr;
  ui::TCheckBox* FCaseCB = nullptr;
  ui::TCheckBox* FTopCB = nullptr;
  ui::TButton* FOkB = nullptr;
  ui::TButton* FCancelB = nullptr;
};

}  // namespace velmora::report
