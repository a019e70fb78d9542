#pragma once
// The password prompt of a protected report, and the registration that makes it the one
// report loading asks with.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::report {

class TfrxPasswordForm : public ui::TForm {
  VELMORA_CLASS(TfrxPasswordForm, ui::TForm)

 public:
  explicit TfrxPasswordForm(rtl::TComponent* owner);

  ui::TLabel* PasswordL = nullptr;
  ui::TEdit* PasswordE = nullptr;
  ui::TImage* Image1 = nullptr;
  ui::TButton *OkB = nullptr, *CancelB = nullptr;
};

// Report loading shows TfrxPasswordForm modally and takes what was typed on OK.
void RegisterPasswordForm();

}  // namespace velmora::report
