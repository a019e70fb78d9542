#pragma once
// The login screen (the program's main window) and the state the screens share.
//
// A person logs in with a user name and password typed on the on-screen keyboard; the
// administrator opens the administration screen with the administrator's user name and an
// empty password; "Astept card !" switches the kiosk to the card screen. The screen's
// activation decides the run mode from the first command-line argument.

#include "dac/mysql/MyAccess.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::app {

using rtl::Integer;
using rtl::String;
using rtl::TObject;

// Shared state, process-wide. idcard is the identified person's cards.row_id (0: nobody)
// and numecard the name of the last person matched; modrulare is the run mode, "D"
// unattended, "N" interactive; parolamail the mail account's password.
extern Integer idcard;
extern String numecard;
extern String modrulare;
extern String parolamail;
// The program's first command-line argument; a non-empty one selects the unattended close.
extern String firstArgument;

// Sets parolamail from the settings file's last "gapppass" line, however long its value; a
// missing file or line leaves it as it was. Only the file holds the mail password.
void ReadMailPassword();

class TForm1 : public ui::TForm {
  VELMORA_CLASS(TForm1, ui::TForm)

 public:
  explicit TForm1(rtl::TComponent* owner);

  ui::TEdit* Edit1 = nullptr;
  ui::TEdit* Edit2 = nullptr;
  ui::TButton* Button1 = nullptr;
  dac::TMyConnection* Myc = nullptr;
  dac::TMyQuery* q2 = nullptr;
  dac::TMyQuery* qk = nullptr;

  void FormActivate(TObject* sender);
  void FormClose(TObject* sender, rtl::TCloseAction& action);
  void Edit1KeyDown(TObject* sender, rtl::Word& key, rtl::TShiftState shift);
  void Edit2KeyDown(TObject* sender, rtl::Word& key, rtl::TShiftState shift);
  void Button1Click(TObject* sender);
  void Button2Click(TObject* sender);
  void Button3Click(TObject* sender);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;
};

extern TForm1* Form1;

}  // namespace velmora::app
