#pragma once
// The administration screen: the kitchen's tool. Its day reports and the day close come
// with the report engine; here it holds its whole layout, the password prompt, the date
// settings, the copy of a day to the canteen's local server, the report mail, the entry to
// the offer editor and the ways out.

#include <cstdint>

#include "dac/mysql/MyAccess.h"
#include "platform/db/FMTBcd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::app {

using rtl::Exception;
using rtl::String;
using rtl::TDateTime;
using rtl::TObject;

// The copied value differs from the day's value: the copy was rolled back. The text is the
// one the screen shows, "Sume egale? !! <a> => <d>".
VELMORA_EXCEPTION(ECopyMismatch, Exception);
// The local server's connection returned without an error but unconnected; the text is
// "Nu pot sa ma conectez prin tunel !!" and the server's name.
VELMORA_EXCEPTION(ELocalServerUnreachable, Exception);

inline constexpr const rtl::Char* kTotalReportFile = u"c:\\velmora\\totaltarsk.pdf";
inline constexpr const rtl::Char* kWhoWhatReportFile = u"c:\\velmora\\cinecetarsk.pdf";

// The password prompt: an input box captioned and prompted "qpmxfz20e=" with an empty
// default; true only when the text entered is the administrator's code exactly. Cancel
// gives the empty default, which never matches; a wrong code gives no message.
bool PasswordAccepted();

// The report mail of a day, one message on a connection of its own: subject and one-line
// body `subject` followed by the day as a short date; from the installation's "mailfrom"
// named "Quorvane Software"; to every address of the comma-separated `recipients`; the two
// report files attached as application/pdf. The server, login and authorities are the
// installation's smtp keys with "gapppass" (parolamail) as the password. Raises
// EConvertError naming "smtphost" when no server is set, and mail::EMailError for a list
// without an address and for every failure of the sending.
void SendReportMail(const String& recipients, const String& subject, TDateTime day);

// The day's value in the order database and the copied value on the local server.
struct TDaySums {
  db::TBcd a = db::NullBcd();
  db::TBcd d = db::NullBcd();
};

class Trapoarte : public ui::TForm {
  VELMORA_CLASS(Trapoarte, ui::TForm)

 public:
  explicit Trapoarte(rtl::TComponent* owner);

  ui::TDateTimePicker* dt1 = nullptr;
  ui::TDateTimePicker* dt2 = nullptr;
  ui::TDateTimePicker* dt3 = nullptr;
  ui::TLabel* Label4 = nullptr;
  ui::TLabel* Label5 = nullptr;
  ui::TRadioGroup* RadioGroup2 = nullptr;
  dac::TMyConnection* MyC = nullptr;
  // The canteen's local server; connected only by the copy.
  dac::TMyConnection* myd1 = nullptr;
  dac::TMyQuery* q2 = nullptr;
  dac::TMyQuery* q3 = nullptr;
  dac::TMyQuery* q4 = nullptr;
  dac::TMyQuery* qd1 = nullptr;
  dac::TMyQuery* qd2 = nullptr;
  dac::TMyQuery* qd1s = nullptr;

  // The copy of the day's live order lines to the local server ("lintabase"), on the server
  // that "versiune" names: the day's earlier copies retired, the lines inserted and the
  // copied value checked, in one transaction of the local server that is rolled back on any
  // error or when the values differ (ECopyMismatch); ELocalServerUnreachable when the
  // connection comes back unconnected. Any other error of either server passes through.
  // Leaves myd1 disconnected. Waits 1500 ms on the loop's clock after connecting.
  TDaySums CopyDay(TDateTime day);

  void FormActivate(TObject* sender);
  // "Setare Data Blocata".
  void Button4Click(TObject* sender);
  // "Setare Data Luni".
  void Button5Click(TObject* sender);
  // "Cuplare Data".
  void Button6Click(TObject* sender);
  // "Oferta saptamanii".
  void Button7Click(TObject* sender);
  // "Exit".
  void Button3Click(TObject* sender);
  void FormClose(TObject* sender, rtl::TCloseAction& action);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;

 private:
  // Holds the screen busy while a handler that uses the scratch queries runs; a handler
  // started inside it (from a nested message pass) does nothing.
  class BusyScope {
   public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    bool& busy_;
  };

  // Runs the UPDATE of para with the day as :dd, then shows the date the column now holds.
  void setParaDate(const String& update, const String& read, const String& column, TDateTime day, ui::TLabel& shown);
  // Blocks the screen for the time on the loop's clock.
  void pause(std::uint64_t milliseconds);

  bool busy_ = false;
};

extern Trapoarte* rapoarte;

}  // namespace velmora::app
