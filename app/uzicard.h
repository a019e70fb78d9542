#pragma once
// The card screen: the kiosk's waiting screen. A badge reader typing as a keyboard enters
// the card's code and Enter into the green-on-green box that keeps the focus; a code that
// identifies a live person opens the ordering screen for that person.

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::app {

using rtl::TObject;

class Tzicard : public ui::TForm {
  VELMORA_CLASS(Tzicard, ui::TForm)

 public:
  explicit Tzicard(rtl::TComponent* owner);

  ui::TEdit* Edit1 = nullptr;

  void FormActivate(TObject* sender);
  void Edit1KeyPress(TObject* sender, rtl::Char& key);
  // "exit" and a click on the product line.
  void Button1Click(TObject* sender);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;
};

extern Tzicard* zicard;

}  // namespace velmora::app
