#pragma once
// The question asked when a report and the report it inherits from hold objects of the
// same name: delete the duplicates or rename them. The caller shows it modally and reads
// DeleteRB / RenameRB.

#include <memory>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::report {

class TfrxInheritErrorForm : public ui::TForm {
  VELMORA_CLASS(TfrxInheritErrorForm, ui::TForm)

 public:
  explicit TfrxInheritErrorForm(rtl::TComponent* owner);

  ui::TLabel* MessageL = nullptr;
  ui::TRadioButton *DeleteRB = nullptr, *RenameRB = nullptr;
  // 32 × 32 in its colour with image 0 of ImageList1, the warning sign, at its top-left
  // corner.
  ui::TPaintBox* PaintBox1 = nullptr;
  std::unique_ptr<ui::TImageList> ImageList1;
  ui::TButton *OkB = nullptr, *CancelB = nullptr;
};

// Installs the form as the report's answer to duplicate names when inheriting.
void RegisterInheritErrorForm();

}  // namespace velmora::report
