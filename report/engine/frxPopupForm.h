#pragma once
// The borderless window an in-place editor drops down over the page. It closes when it
// loses the activation, remembering when, so that the click that took the activation away
// does not open it again at once.

#include <optional>

#include "platform/ui/Forms.h"

namespace velmora::report {

class TfrxPopupForm : public ui::TForm {
  VELMORA_CLASS(TfrxPopupForm, ui::TForm)

 public:
  explicit TfrxPopupForm(rtl::TComponent* owner);
};

// The input clock (ui::InputTickCount) when a pop-up last lost the activation; empty before.
std::optional<rtl::Cardinal> PopupFormLastDeactivated();

}  // namespace velmora::report
