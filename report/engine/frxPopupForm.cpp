#include "report/engine/frxPopupForm.h"

namespace velmora::report {

namespace {

// Empty until a pop-up first lost the activation; the clock may read 0 then.
std::optional<rtl::Cardinal> lastDeactivated;

}  // namespace

std::optional<rtl::Cardinal> PopupFormLastDeactivated() { return lastDeactivated; }

TfrxPopupForm::TfrxPopupForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsNone);
  SetFormStyle(ui::fsStayOnTop);
  SetBounds(0, 0, 658, 28);
  OnDeactivate = [this](rtl::TObject*) {
    lastDeactivated = ui::InputTickCount();
    Close();
  };
  // Shown without a modal result, the window goes away with its closing.
  OnClose = [this](rtl::TObject*, ui::TCloseAction& action) {
    if (ModalResult() == ui::mrNone) action = rtl::caFree;
  };
}

}  // namespace velmora::report
