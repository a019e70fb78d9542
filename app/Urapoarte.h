#pragma once
// The administration screen: the kitchen's tool. Its whole layout, the password prompt, the
// date settings, the copy of a day to the canteen's local server, the report mail, the day
// close (by its button or unattended), the entry to the offer editor and the ways out. The
// two day reports are the screen's own report components, exported as PDF files.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "dac/mysql/MyAccess.h"
#include "platform/db/FMTBcd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/pdf/frxExportPDF.h"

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
// A day close holds the order database: a close or a copy started beside it does nothing.
VELMORA_EXCEPTION(ECloseRunning, Exception);

// The day close failed; the text is "daily close <yyyy-mm-dd>: <step>: <cause>" on one line,
// the step one of "weekday", "lock", "para", "reports", "mail", "copy".
VELMORA_EXCEPTION(EDayCloseFailed, Exception);
// A day report could not be prepared or exported; the text names the report and the
// engine's errors.
VELMORA_EXCEPTION(EDayReportFailed, Exception);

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

// Writes a day's two reports: the total per dish to kTotalReportFile and who ordered what to
// kWhoWhatReportFile (the files given), both from the day's live order lines on the screen's
// order-database connection. A day without live lines writes neither file. Any failure to
// prepare or write either report raises; the caller then takes neither file as written.
class TDayReports {
 public:
  virtual ~TDayReports() = default;
  virtual void Produce(TDateTime day, const String& totalFile, const String& whoWhatFile) = 0;
};

class Trapoarte;
class CloseLock;

// The producer of the program: the screen's own two reports (Trapoarte::ReportTotal and
// Trapoarte::ReportWhoWhat).
class TScreenDayReports : public TDayReports {
 public:
  explicit TScreenDayReports(Trapoarte& screen) : screen_(screen) {}
  void Produce(TDateTime day, const String& totalFile, const String& whoWhatFile) override;

 private:
  Trapoarte& screen_;
};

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
  ui::TCheckBox* CheckBox1 = nullptr;
  ui::TCheckBox* CheckBox2 = nullptr;
  ui::TTimer* Timer1 = nullptr;
  dac::TMyConnection* MyC = nullptr;
  // The canteen's local server; connected only by the copy.
  dac::TMyConnection* myd1 = nullptr;
  dac::TMyQuery* q2 = nullptr;
  dac::TMyQuery* q3 = nullptr;
  dac::TMyQuery* q4 = nullptr;
  dac::TMyQuery* qd1 = nullptr;
  dac::TMyQuery* qd2 = nullptr;
  dac::TMyQuery* qd1s = nullptr;
  report::TfrxDBDataset* frxDBDataset1 = nullptr;
  report::TfrxDBDataset* frxDBDataset2 = nullptr;
  report::TfrxDBDataset* frxDBDataset3 = nullptr;
  // The total per dish (Letter) and who ordered what (A4).
  report::TfrxReport* frxReport1 = nullptr;
  report::TfrxReport* frxReport2 = nullptr;
  report::TfrxPDFExport* frxPDFExport1 = nullptr;
  report::TfrxPDFExport* frxPDFExport2 = nullptr;

  // The total per dish of the day's live lines (q3 and q2 on MyC) exported to file with
  // frxPDFExport1; with "showreport" ticked the prepared report is previewed first, and the
  // export waits for the preview to close. A day without lines writes nothing and gives
  // false. A failed prepare or export raises EDayReportFailed. Leaves MyC disconnected.
  bool ReportTotal(TDateTime day, const String& file);
  // Who ordered what (q3, q4, q2), exported to file with frxPDFExport2; otherwise as
  // ReportTotal.
  bool ReportWhoWhat(TDateTime day, const String& file);

  // The copy of the day's live order lines to the local server ("lintabase"), on the server
  // that "versiune" names: the day's earlier copies retired, the lines inserted and the
  // copied value checked, in one transaction of the local server that is rolled back on any
  // error or when the values differ (ECopyMismatch); ELocalServerUnreachable when the
  // connection comes back unconnected. Any other error of either server passes through.
  // Leaves myd1 disconnected. Waits 1500 ms on the loop's clock after connecting. beforeCommit
  // runs once the values agree, just before the commit; what it raises rolls the copy back.
  TDaySums CopyDay(TDateTime day, const std::function<void()>& beforeCommit = {});

  // The day close, one unit, one at a time per order database: a named lock of the order
  // server taken first (without waiting: a close already running fails it at the step
  // "lock", before anything is read or written) and held to the end; para's three dates
  // read; the day closed in para (datalastanulare and datalastexport), and with moveWeek
  // dataazi set to the Monday after the day (a Friday); both report files deleted and
  // written again by the producer; the mail sent when both were written and "2email" is
  // ticked; the day copied to the local server (CopyDay, its own transaction). Every step
  // after the read, and the copy's commit, first checks that the lock is still held
  // (its connection may have ended): a lost lock fails the close at the step "lock". A
  // failure at any later step puts back, in one UPDATE, each of para's dates that this close
  // wrote and that still holds what it wrote, provided the lock is still held (once it has
  // gone, another close may have closed the same day meanwhile: the dates stay); it raises
  // EDayCloseFailed naming the day, the step and the cause. Waits 10000 ms
  // (unattended 1000 ms) on the loop's clock after closing the day in para.
  TDaySums CloseDay(TDateTime day, bool moveWeek);
  // Who writes the reports of the day close; the screen starts with its own reports.
  void SetDayReports(std::unique_ptr<TDayReports> reports) { reports_ = std::move(reports); }

  // Entering the screen (shown, or back from another screen) sets dt1 and dt2 to tomorrow
  // and dt3 to three days ahead; a window of its own handing the activation back changes no
  // date. Unattended, the first activation starts the close's timer.
  void FormActivate(TObject* sender);
  // Activation passing to another screen, or the screen hidden: the next activation enters it.
  void FormDeactivate(TObject* sender);
  // "Lista total produse / zi": both report files deleted, the total of dt1's day written.
  // Like a copy, it holds the day close's lock: beside a running close it says so and
  // touches no file.
  void Button1Click(TObject* sender);
  // "Lista cine/ce": its own file written again, then the mail when "2email" is ticked and
  // both files hold dt1's day from this run; under the day close's lock, as "Lista total".
  void Button2Click(TObject* sender);
  // "Setare Data Blocata".
  void Button4Click(TObject* sender);
  // "Setare Data Luni".
  void Button5Click(TObject* sender);
  // "Cuplare Data"; a day close running elsewhere holds it off (its lock), and it says so.
  void Button6Click(TObject* sender);
  // "ButonUnicInchidereZi": the day close of dt1's day after the password prompt.
  void Button8Click(TObject* sender);
  // The unattended close, once per run: the weekday of the order server's date decides the
  // day (Monday to Thursday the next day, Friday the next Monday, Thursday moving the week
  // too); Saturday and Sunday close nothing. The application then terminates, with exit
  // code 1 and the EDayCloseFailed text as one stderr line when the close failed.
  void Timer1Timer(TObject* sender);
  // "Oferta saptamanii".
  void Button7Click(TObject* sender);
  // "Exit".
  void Button3Click(TObject* sender);
  // While a handler is busy (a report, the copy, the close) the screen refuses to close.
  void FormClose(TObject* sender, rtl::TCloseAction& action);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;

 private:
  // Holds the screen busy while a handler that uses the scratch queries runs; a handler
  // started inside it (from a nested message pass) does nothing, and the screen does not
  // close.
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

  // Takes the day close's lock for a report button; false, having said so, when a close runs.
  bool holdForReport(std::optional<CloseLock>& lock);
  // Deletes both report files and has the producer write them; tells whether both exist.
  bool writeReports(TDateTime day);
  // The mail settings from para; the mail when "2email" is ticked and both files exist.
  void mailReports(TDateTime day, bool written);

  // One report of the day: q3 (and q4) opened, the scratch query q2 given the lines and
  // opened; with rows, the dataset enabled and the report exported to file. Tells whether
  // it was written; leaves the queries closed and MyC disconnected.
  bool writeReport(TDateTime day, std::initializer_list<const rtl::Char*> scratch, bool openQ4,
                   report::TfrxDBDataset& rows, report::TfrxReport& report, report::TfrxPDFExport& pdf,
                   const String& file);
  // Prepares the report over the datasets it lists, previews it when "showreport" is
  // ticked, exports it to file; raises EDayReportFailed naming what failed.
  void exportReport(report::TfrxReport& report, report::TfrxPDFExport& pdf, const String& file);
  // Deletes the file unless it is absent; raises when it stays.
  static void deleteReportFile(const String& file);
  // Closes q2, q3 and q4 and disconnects MyC, as both reports leave them.
  void closeReportQueries();

  bool busy_ = false;
  // The next activation enters the screen.
  bool entering_ = true;
  // The day whose total report this run wrote last, while its file stands.
  std::optional<TDateTime> totalWritten_;
  // The unattended close was scheduled in this run.
  bool closeScheduled_ = false;
  std::unique_ptr<TDayReports> reports_ = std::make_unique<TScreenDayReports>(*this);
};

extern Trapoarte* rapoarte;

}  // namespace velmora::app
