#pragma once
// The administration screen: the kitchen's tool. Its reports, mail, date settings, day
// close and copy to the local server come with the report engine; here it holds its whole
// layout, the password prompt, the entry to the offer editor and the ways out.

#include "dac/mysql/MyAccess.h"
#include "platform/ui/Forms.h"

namespace velmora::app {

using rtl::TObject;

// The password prompt: an input box captioned and prompted "qpmxfz20e=" with an empty
// default; true only when the text entered is the administrator's code exactly. Cancel
// gives the empty default, which never matches; a wrong code gives no message.
bool PasswordAccepted();

class Trapoarte : public ui::TForm {
  VELMORA_CLASS(Trapoarte, ui::TForm)

 public:
  explicit Trapoarte(rtl::TComponent* owner);

  dac::TMyConnection* MyC = nullptr;
  // The canteen's local server; connected only by the copy.
  dac::TMyConnection* myd1 = nullptr;
  dac::TMyQuery* q2 = nullptr;
  dac::TMyQuery* q3 = nullptr;
  dac::TMyQuery* q4 = nullptr;

  // "Oferta saptamanii".
  void Button7Click(TObject* sender);
  // "Exit".
  void Button3Click(TObject* sender);
  void FormClose(TObject* sender, rtl::TCloseAction& action);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;
};

extern Trapoarte* rapoarte;

}  // namespace velmora::app
