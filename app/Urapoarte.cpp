#include "app/Urapoarte.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <thread>

#include "app/FormParts.h"
#include "app/Settings.h"
#include "app/uoferta.h"
#include "app/uorder.h"
#include "app/uparol.h"
#include "app/uzicard.h"
#include "platform/mail/Mail.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"

namespace velmora::app {

using namespace velmora::ui;
using rtl::DateToStr;
using rtl::StrToDate;

Trapoarte* rapoarte = nullptr;

namespace {

const rtl::Char* const kSetClosedDay = u"UPDATE para SET datalastanulare=:dd,datalastexport=:dd ";
const rtl::Char* const kReadClosedDay = u"SELECT datalastanulare FROM  para  ";
const rtl::Char* const kSetMonday = u"UPDATE para SET dataazi=:dd ";
const rtl::Char* const kReadMonday = u"SELECT dataazi FROM  para  ";
const rtl::Char* const kDayValue = u"SELECT SUM(cant*pret) AS ss FROM pozorder WHERE sters=\"N\" AND data=:dd ";
const rtl::Char* const kDayLines = u"SELECT * FROM pozorder WHERE sters=\"N\" AND data=:dd ";
const rtl::Char* const kCopiedValue =
    u"SELECT SUM(cant*pret) AS ss FROM pozorder WHERE sters=\"N\" AND data=:dd AND id=3 ";

const rtl::Char* const kReadParaDates = u"SELECT dataazi,datalastanulare,datalastexport FROM para ";
// Only the dates the failed close wrote go back, and each only where it still holds what the
// close wrote there (:dd the day, :wa the week's Monday): a date set since, by hand, stays.
const rtl::Char* const kRestoreClosedDay =
    u"UPDATE para SET datalastanulare=IF(datalastanulare=:dd,:dl,datalastanulare),"
    u"datalastexport=IF(datalastexport=:dd,:dx,datalastexport) ";
const rtl::Char* const kRestoreWeek = u",dataazi=IF(dataazi=:wa,:da,dataazi) ";
// One close at a time per order database; a close starting beside another does not wait for
// the first.
const rtl::Char* const kTakeCloseLock = u"SELECT GET_LOCK(CONCAT(DATABASE(),'.day close'),0) AS taken ";
const rtl::Char* const kCloseLockHeld =
    u"SELECT IS_USED_LOCK(CONCAT(DATABASE(),'.day close'))=CONNECTION_ID() AS held ";
const rtl::Char* const kMailSettings = u"SELECT emailzi,emailzisubiect FROM  para  ";
const rtl::Char* const kPersonsSelect = u"SELECT data,COUNT(DISTINCT ridadr) FROM pozorder ";
const rtl::Char* const kPersonsWhere = u"WHERE data=:dd AND sters=\"N\" GROUP BY data ";
const rtl::Char* const kTotalSelect = u"SELECT codart,denu,pret,SUM(cant) AS scant, SUM(pret*cant) AS sval FROM pozorder ";
const rtl::Char* const kTotalWhere = u"WHERE data=:dd AND sters=\"N\" GROUP BY codart ORDER by denu ";
const rtl::Char* const kWhoWhatSelect = u"SELECT p.codart,p.denu,p.pret,p.cant AS scant,p.pret*p.cant AS sval,c.nume ";
const rtl::Char* const kWhoWhatFrom = u"FROM pozorder p LEFT JOIN cards c ON c.row_id=p.ridadr ";
const rtl::Char* const kWhoWhatWhere = u"WHERE p.data=:dd AND p.sters=\"N\" ORDER by c.nume,p.denu ";
// The weekday by number, which does not depend on the server's language.
const rtl::Char* const kWeekday = u"SELECT DAYOFWEEK(CURDATE()) AS dn,CURDATE() AS azii ";

// The texts of a failed close stay on one line: cron mails and journals show it whole.
String oneLine(String text) {
  for (rtl::Char& c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return text;
}

// What a failure says, whatever was thrown: the close must end the same way for all.
String failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& error) {
    return error.Message();
  } catch (const std::exception& error) {
    return rtl::UTF8ToString(error.what());
  } catch (...) {
    return u"an exception of an unknown type";
  }
}

String closeFailure(TDateTime day, const String& step, const String& cause) {
  return u"daily close " + rtl::FormatDateTime(u"yyyy-mm-dd", day) + u": " + step + u": " + oneLine(cause);
}

// A picker's date as every handler binds it: through its short-date text, at midnight.
TDateTime pickedDay(const TDateTimePicker& picker) { return StrToDate(DateToStr(picker.Date())); }

// Binds the day to every occurrence of :dd.
void bindDay(dac::TMyQuery& query, TDateTime day) {
  db::TParams& params = query.Params();
  for (int k = 0; k < params.Count(); ++k) {
    if (params[k]->Name() == u"dd") params[k]->SetAsDateTime(day);
  }
}

// Replaces the scratch query's text by one line.
void setText(dac::TMyQuery& query, const String& line) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(line);
}

// Replaces the query's text by the lines.
void setLines(dac::TMyQuery& query, std::initializer_list<const rtl::Char*> lines) {
  query.Close();
  query.SQL().Clear();
  for (const rtl::Char* line : lines) query.SQL().Add(line);
}

// ss of the query's first row; 0 when there is none or it is null.
db::TBcd readSum(dac::TMyQuery& query) {
  query.Open();
  db::TBcd sum = db::NullBcd();
  if (!query.Eof() && !query.FieldByName(u"ss")->IsNull()) sum = query.FieldByName(u"ss")->AsBCD();
  query.Close();
  return sum;
}

}  // namespace

// The day close's hold on the order server: a named lock, on a connection of its own so that
// the reports' disconnects of MyC keep it. The server frees it when that connection ends, so
// a close that dies holds nothing, and a close whose connection was lost holds nothing either.
class CloseLock {
 public:
  explicit CloseLock(dac::TMyConnection& orders) {
    connection_.Assign(&orders);
    query_.SetConnection(&connection_);
    setText(query_, kTakeCloseLock);
    query_.Open();
    const bool taken = !query_.Eof() && query_.FieldByName(u"taken")->AsInteger() == 1;
    query_.Close();
    if (!taken) throw ECloseRunning(u"another day close is running on this order database");
  }
  CloseLock(const CloseLock&) = delete;
  CloseLock& operator=(const CloseLock&) = delete;
  ~CloseLock() {
    try {
      query_.Close();
      connection_.SetConnected(false);
    } catch (...) {
      // A connection already lost holds no lock.
    }
  }

  // Whether the lock is still this one's; false also when its connection cannot answer.
  bool Held() {
    try {
      setText(query_, kCloseLockHeld);
      query_.Open();
      const bool held = !query_.Eof() && query_.FieldByName(u"held")->AsInteger() == 1;
      query_.Close();
      return held;
    } catch (...) {
      return false;
    }
  }
  // Raises unless the lock is still this one's: once it has gone another close may be running.
  void Check() {
    if (!Held()) throw ECloseRunning(u"the day close lost its lock on this order database (its connection ended)");
  }

 private:
  dac::TMyConnection connection_{nullptr};
  dac::TMyQuery query_{nullptr};
};

namespace {

String sumText(const db::TBcd& sum) { return rtl::FloatToStr(db::BcdToDouble(sum)); }

void showWarning(const String& text) {
  if (modrulare != u"D") MessageDlg(text, mtWarning, TMsgDlgButtons{mbOK, mbCancel}, 0);
}

// The program's other screens; every other window that takes the activation from this
// screen (a progress window, the preview, the prompt, a box) is one of its own.
bool isOtherScreen(const TCustomForm* form) {
  return form != nullptr && (form == Form1 || form == order || form == zicard || form == oferta_saptamanii);
}

std::vector<String> addressList(const String& recipients) {
  std::vector<String> addresses;
  std::size_t start = 0;
  while (start <= recipients.size()) {
    std::size_t comma = recipients.find(u',', start);
    if (comma == String::npos) comma = recipients.size();
    const String address = rtl::Trim(recipients.substr(start, comma - start));
    if (!address.empty()) addresses.push_back(address);
    start = comma + 1;
  }
  return addresses;
}

}  // namespace

bool PasswordAccepted() { return InputBox(u"qpmxfz20e=", u"qpmxfz20e=", u"") == Installation().admincode; }

void SendReportMail(const String& recipients, const String& subject, TDateTime day) {
  const TInstallation& installation = Installation();
  if (installation.smtphost.empty()) {
    throw rtl::EConvertError(u"Setting \"smtphost\" (" + SettingsFilePath() +
                             u" or VELMORA_SMTPHOST) is not set: the report mail has no server");
  }
  mail::TSmtpSettings settings;
  settings.Host = installation.smtphost;
  settings.Port = installation.smtpport;
  settings.Username = installation.smtpuser;
  settings.Password = parolamail;
  const String& caFile = installation.mailcafile;
  settings.CAFile = caFile.empty() || caFile[0] == u'/' || caFile.rfind(u"c:\\", 0) == 0
                        ? caFile
                        : rtl::UTF8ToString(rtl::VelmoraHome() + "/") + caFile;

  mail::TMailMessage message;
  message.Subject = subject + DateToStr(day);
  message.Body = message.Subject;
  message.From = {installation.mailfrom, u"Quorvane Software"};
  message.Recipients = addressList(recipients);
  if (message.Recipients.empty()) throw mail::EMailError(u"The report mail has no recipient: \"" + recipients + u"\"");
  message.Attachments = {{kTotalReportFile, "application/pdf"}, {kWhoWhatReportFile, "application/pdf"}};
  mail::SendMail(settings, message);
}

void TScreenDayReports::Produce(TDateTime day, const String& totalFile, const String& whoWhatFile) {
  screen_.ReportTotal(day, totalFile);
  screen_.ReportWhoWhat(day, whoWhatFile);
}

Trapoarte::Trapoarte(rtl::TComponent* owner) : TForm(owner) {}

void Trapoarte::Loaded() {
  TForm::Loaded();
  dt1 = FormPart<TDateTimePicker>(*this, u"dt1");
  dt2 = FormPart<TDateTimePicker>(*this, u"dt2");
  dt3 = FormPart<TDateTimePicker>(*this, u"dt3");
  Label4 = FormPart<TLabel>(*this, u"Label4");
  Label5 = FormPart<TLabel>(*this, u"Label5");
  RadioGroup2 = FormPart<TRadioGroup>(*this, u"RadioGroup2");
  CheckBox1 = FormPart<TCheckBox>(*this, u"CheckBox1");
  CheckBox2 = FormPart<TCheckBox>(*this, u"CheckBox2");
  Timer1 = FormPart<TTimer>(*this, u"Timer1");
  MyC = FormPart<dac::TMyConnection>(*this, u"MyC");
  myd1 = FormPart<dac::TMyConnection>(*this, u"myd1");
  q2 = FormPart<dac::TMyQuery>(*this, u"q2");
  q3 = FormPart<dac::TMyQuery>(*this, u"q3");
  q4 = FormPart<dac::TMyQuery>(*this, u"q4");
  qd1 = FormPart<dac::TMyQuery>(*this, u"qd1");
  qd2 = FormPart<dac::TMyQuery>(*this, u"qd2");
  qd1s = FormPart<dac::TMyQuery>(*this, u"qd1s");
  frxDBDataset1 = FormPart<report::TfrxDBDataset>(*this, u"frxDBDataset1");
  frxDBDataset2 = FormPart<report::TfrxDBDataset>(*this, u"frxDBDataset2");
  frxDBDataset3 = FormPart<report::TfrxDBDataset>(*this, u"frxDBDataset3");
  frxReport1 = FormPart<report::TfrxReport>(*this, u"frxReport1");
  frxReport2 = FormPart<report::TfrxReport>(*this, u"frxReport2");
  frxPDFExport1 = FormPart<report::TfrxPDFExport>(*this, u"frxPDFExport1");
  frxPDFExport2 = FormPart<report::TfrxPDFExport>(*this, u"frxPDFExport2");
}

void Trapoarte::pause(std::uint64_t milliseconds) {
  const rtl::TMessageLoop& loop = Application->Loop();
  const std::uint64_t until = loop.Now() + milliseconds;
  for (std::uint64_t now = loop.Now(); now < until; now = loop.Now()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(until - now, 20)));
  }
}

void Trapoarte::FormActivate(TObject*) {
  // A report's progress window, the prompt or a box handing the activation back must leave
  // the day the administrator picked: only entering the screen starts the dates afresh.
  if (entering_) {
    entering_ = false;
    const TDateTime today = rtl::Date();
    dt1->SetDate(today + 1);
    dt2->SetDate(today + 1);
    dt3->SetDate(today + 3);
  }
  // Once per run: a later activation (after a box, say) must not start a second close.
  if (modrulare == u"D" && !closeScheduled_) {
    closeScheduled_ = true;
    Timer1->SetEnabled(true);
  }
}

void Trapoarte::FormDeactivate(TObject*) {
  if (!Visible() || isOtherScreen(Screen().ActiveForm())) entering_ = true;
}

void Trapoarte::setParaDate(const String& update, const String& read, const String& column, TDateTime day,
                            TLabel& shown) {
  setText(*q2, update);
  bindDay(*q2, day);
  q2->ExecSQL();
  setText(*q2, read);
  q2->Open();
  shown.SetCaption(DateToStr(q2->FieldByName(column)->AsDateTime()));
  q2->Close();
}

void Trapoarte::Button4Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  const TDateTime day = pickedDay(*dt2);
  if (modrulare != u"D" && !PasswordAccepted()) return;
  setParaDate(kSetClosedDay, kReadClosedDay, u"datalastanulare", day, *Label5);
}

void Trapoarte::Button5Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  const TDateTime monday = pickedDay(*dt3);
  if (!PasswordAccepted()) return;
  setParaDate(kSetMonday, kReadMonday, u"dataazi", monday, *Label4);
}

TDaySums Trapoarte::CopyDay(TDateTime day, const std::function<void()>& beforeCommit) {
  TDaySums sums;
  setText(*q2, kDayValue);
  bindDay(*q2, day);
  sums.a = readSum(*q2);

  myd1->SetServer(RadioGroup2->ItemIndex() == 1 ? String(u"localhost") : Installation().locserver);
  myd1->SetConnected(true);
  pause(1500);
  if (!myd1->Connected()) throw ELocalServerUnreachable(u"Nu pot sa ma conectez prin tunel !!" + myd1->Server());
  try {
    // A copy is whole or absent: a line missing on the local server would go unnoticed.
    myd1->StartTransaction();
    bindDay(*qd1s, day);
    qd1s->ExecSQL();
    setText(*q2, kDayLines);
    bindDay(*q2, day);
    for (q2->Open(); !q2->Eof(); q2->Next()) {
      qd1->ParamByName(u"ridadr")->SetAsInteger(q2->FieldByName(u"ridadr")->AsInteger());
      qd1->ParamByName(u"data")->SetAsDateTime(q2->FieldByName(u"data")->AsDateTime());
      qd1->ParamByName(u"codart")->SetAsString(q2->FieldByName(u"codart")->AsString());
      qd1->ParamByName(u"denu")->SetAsString(q2->FieldByName(u"denu")->AsString());
      qd1->ParamByName(u"cant")->SetAsFloat(q2->FieldByName(u"cant")->AsFloat());
      qd1->ParamByName(u"pret")->SetAsFloat(q2->FieldByName(u"pret")->AsFloat());
      qd1->ParamByName(u"gest")->SetAsInteger(q2->FieldByName(u"gest")->AsInteger());
      qd1->ExecSQL();
    }
    q2->Close();
    setText(*qd2, kCopiedValue);
    bindDay(*qd2, day);
    sums.d = readSum(*qd2);
    if (db::BcdCompare(sums.a, sums.d) != 0) {
      throw ECopyMismatch(u"Sume egale? !! " + sumText(sums.a) + u" => " + sumText(sums.d));
    }
    if (beforeCommit) beforeCommit();
    myd1->Commit();
  } catch (...) {
    q2->Close();
    try {
      if (myd1->InTransaction()) myd1->Rollback();
      myd1->SetConnected(false);
    } catch (...) {
      // The first error says what went wrong; a lost connection rolls back by itself.
    }
    throw;
  }
  myd1->SetConnected(false);
  return sums;
}

void Trapoarte::Button6Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  try {
    // A copy beside a close (cron's, or another screen's) would put the day on the local
    // server twice.
    CloseLock lock(*MyC);
    const TDaySums sums = CopyDay(pickedDay(*dt2), [&] { lock.Check(); });
    showWarning(u"Sume egale? !! " + sumText(sums.a) + u" => " + sumText(sums.d));
  } catch (const ECloseRunning& running) {
    showWarning(running.Message());
  } catch (const ECopyMismatch& mismatch) {
    showWarning(mismatch.Message());
  } catch (const ELocalServerUnreachable& unreachable) {
    showWarning(unreachable.Message());
  } catch (...) {
    showWarning(u"Erroare ! Ceva nu a mers ok !!");
  }
}

void Trapoarte::deleteReportFile(const String& file) {
  // Only this run's files may be mailed: a file that cannot be removed would go out stale.
  if (!rtl::DeleteFile(file) && rtl::GetLastError() != ENOENT) {
    throw Exception(u"cannot delete " + rtl::ShownPath(file) + u": " + rtl::SysErrorMessage(rtl::GetLastError()));
  }
}

void Trapoarte::exportReport(report::TfrxReport& report, report::TfrxPDFExport& pdf, const String& file) {
  // A failure raises with the engine's errors, so the engine itself shows no box.
  report.EngineOptions()->SetNewSilentMode(report::simSilent);
  if (!report.PrepareReport(true)) {
    throw EDayReportFailed(report.Name() + u" cannot be prepared: " + rtl::Trim(report.Errors().Text()));
  }
  if (CheckBox2->Checked()) report.ShowPreparedReport();
  pdf.SetFileName(file);
  if (!report.Export(&pdf)) {
    const String errors = rtl::Trim(report.Errors().Text());
    throw EDayReportFailed(report.Name() + u" cannot be exported to " + rtl::ShownPath(file) +
                           (errors.empty() ? String() : u": " + errors));
  }
}

bool Trapoarte::writeReport(TDateTime day, std::initializer_list<const rtl::Char*> scratch, bool openQ4,
                            report::TfrxDBDataset& rows, report::TfrxReport& report, report::TfrxPDFExport& pdf,
                            const String& file) {
  MyC->SetConnected(true);
  bool written = false;
  try {
    setLines(*q3, {kPersonsSelect, kPersonsWhere});
    bindDay(*q3, day);
    q3->Open();
    if (openQ4) {
      bindDay(*q4, day);
      q4->Open();
    }
    setLines(*q2, scratch);
    bindDay(*q2, day);
    q2->Open();
    if (!q2->Eof()) {
      rows.SetEnabled(true);
      exportReport(report, pdf, file);
      written = true;
    }
  } catch (...) {
    closeReportQueries();
    throw;
  }
  closeReportQueries();
  return written;
}

bool Trapoarte::ReportTotal(TDateTime day, const String& file) {
  return writeReport(day, {kTotalSelect, kTotalWhere}, false, *frxDBDataset1, *frxReport1, *frxPDFExport1, file);
}

bool Trapoarte::ReportWhoWhat(TDateTime day, const String& file) {
  return writeReport(day, {kWhoWhatSelect, kWhoWhatFrom, kWhoWhatWhere}, true, *frxDBDataset3, *frxReport2,
                     *frxPDFExport2, file);
}

void Trapoarte::closeReportQueries() {
  q2->Close();
  q3->Close();
  q4->Close();
  MyC->SetConnected(false);
}

bool Trapoarte::holdForReport(std::optional<CloseLock>& lock) {
  try {
    lock.emplace(*MyC);
    return true;
  } catch (const ECloseRunning& running) {
    showWarning(running.Message());
    return false;
  }
}

void Trapoarte::Button1Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  const TDateTime day = pickedDay(*dt1);
  // A day close deletes, writes and mails these same files: a report beside it would go out
  // in its mail, or its own files would go missing.
  std::optional<CloseLock> lock;
  if (!holdForReport(lock)) return;
  totalWritten_.reset();
  deleteReportFile(kTotalReportFile);
  deleteReportFile(kWhoWhatReportFile);
  if (ReportTotal(day, kTotalReportFile)) totalWritten_ = day;
}

void Trapoarte::Button2Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  const TDateTime day = pickedDay(*dt1);
  std::optional<CloseLock> lock;
  if (!holdForReport(lock)) return;
  deleteReportFile(kWhoWhatReportFile);
  const bool written = ReportWhoWhat(day, kWhoWhatReportFile);
  // Only a total of the same day, written by this run, goes out beside it.
  mailReports(day, written && totalWritten_ == day && rtl::FileExists(kTotalReportFile));
}

bool Trapoarte::writeReports(TDateTime day) {
  totalWritten_.reset();
  deleteReportFile(kTotalReportFile);
  deleteReportFile(kWhoWhatReportFile);
  reports_->Produce(day, kTotalReportFile, kWhoWhatReportFile);
  return rtl::FileExists(kTotalReportFile) && rtl::FileExists(kWhoWhatReportFile);
}

void Trapoarte::mailReports(TDateTime day, bool written) {
  setText(*q2, kMailSettings);
  q2->Open();
  const String recipients = q2->FieldByName(u"emailzi")->AsString();
  const String subject = q2->FieldByName(u"emailzisubiect")->AsString();
  q2->Close();
  if (CheckBox1->Checked() && written) SendReportMail(recipients, subject, day);
}

TDaySums Trapoarte::CloseDay(TDateTime day, bool moveWeek) {
  std::optional<CloseLock> lock;
  try {
    lock.emplace(*MyC);
  } catch (...) {
    throw EDayCloseFailed(closeFailure(day, u"lock", failureText(std::current_exception())));
  }
  String step = u"para";
  // Each later step starts only while the close still holds the order database.
  const auto next = [&](const rtl::Char* name) {
    step = u"lock";
    lock->Check();
    step = name;
  };
  struct ParaDates {
    TDateTime dataazi;
    TDateTime datalastanulare;
    TDateTime datalastexport;
  };
  std::optional<ParaDates> before;
  bool dayWritten = false;
  bool weekWritten = false;
  // The Monday after the closed Friday: a repeated close leaves the week where the first put it.
  const TDateTime nextMonday = day + 3;
  try {
    setText(*q2, kReadParaDates);
    q2->Open();
    if (q2->Eof()) throw Exception(u"para has no row");
    before = ParaDates{q2->FieldByName(u"dataazi")->AsDateTime(), q2->FieldByName(u"datalastanulare")->AsDateTime(),
                       q2->FieldByName(u"datalastexport")->AsDateTime()};
    q2->Close();
    next(u"para");
    dayWritten = true;
    setParaDate(kSetClosedDay, kReadClosedDay, u"datalastanulare", day, *Label5);
    pause(modrulare == u"D" ? 1000 : 10000);
    next(u"reports");
    const bool written = writeReports(day);
    next(u"mail");
    mailReports(day, written);
    if (moveWeek) {
      next(u"para");
      weekWritten = true;
      setText(*q2, kSetMonday);
      bindDay(*q2, nextMonday);
      q2->ExecSQL();
    }
    next(u"copy");
    return CopyDay(day, [&] { next(u"copy"); });
  } catch (...) {
    String cause = failureText(std::current_exception());
    // Once the lock has gone, another close may have taken it, closed the same day (the same
    // dates) and ended: putting them back would reopen a day whose reports went out.
    if (dayWritten && !lock->Held()) {
      cause += u" (para's dates not restored: the close lost its lock, and another day close may have closed the day "
               u"since)";
    } else if (dayWritten) {
      try {
        setText(*q2, kRestoreClosedDay);
        if (weekWritten) q2->SQL().Add(kRestoreWeek);
        bindDay(*q2, day);
        q2->ParamByName(u"dl")->SetAsDateTime(before->datalastanulare);
        q2->ParamByName(u"dx")->SetAsDateTime(before->datalastexport);
        if (weekWritten) {
          q2->ParamByName(u"wa")->SetAsDateTime(nextMonday);
          q2->ParamByName(u"da")->SetAsDateTime(before->dataazi);
        }
        q2->ExecSQL();
      } catch (...) {
        cause += u" (para's dates not restored: " + failureText(std::current_exception()) + u")";
      }
    }
    throw EDayCloseFailed(closeFailure(day, step, cause));
  }
}

void Trapoarte::Button8Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  const TDateTime day = pickedDay(*dt1);
  if (!PasswordAccepted()) return;
  dt2->SetDate(day);
  CheckBox1->SetChecked(true);
  const TDaySums sums = CloseDay(day, false);
  showWarning(u"Sume egale? !! " + sumText(sums.a) + u" => " + sumText(sums.d));
  showWarning(u"Gata !!");
}

void Trapoarte::Timer1Timer(TObject*) {
  Timer1->SetEnabled(false);
  if (busy_) {
    // A handler holds the scratch queries; the close comes on the next tick.
    Timer1->SetEnabled(true);
    return;
  }
  BusyScope busy(busy_);
  String failure;
  TDateTime today = rtl::Date();
  int weekday = 0;
  try {
    setText(*q2, kWeekday);
    q2->Open();
    weekday = q2->FieldByName(u"dn")->AsInteger();
    today = q2->FieldByName(u"azii")->AsDateTime();
    q2->Close();
  } catch (...) {
    failure = closeFailure(today, u"weekday", failureText(std::current_exception()));
  }
  // 1 is Sunday and 7 Saturday: nothing to close.
  if (failure.empty() && weekday >= 2 && weekday <= 6) {
    const TDateTime day = today + (weekday == 6 ? 3 : 1);
    dt1->SetDate(day);
    dt2->SetDate(day);
    CheckBox1->SetChecked(true);
    try {
      CloseDay(day, weekday == 5);
      pause(1000);
    } catch (const EDayCloseFailed& error) {
      failure = error.Message();
    }
  }
  try {
    q2->Close();
    MyC->SetConnected(false);
    myd1->SetConnected(false);
  } catch (...) {
    // The program ends now; the outcome is already known.
  }
  if (!failure.empty()) {
    std::cerr << rtl::StringToUTF8(failure) << std::endl;
    Application->SetExitCode(1);
  }
  Application->Terminate();
}

void Trapoarte::Button7Click(TObject*) {
  if (busy_) return;
  BusyScope busy(busy_);
  if (PasswordAccepted()) oferta_saptamanii->ShowModal();
}

void Trapoarte::Button3Click(TObject*) {
  // The running handler still reads q2 and q3 on MyC.
  if (busy_) return;
  q2->Close();
  q3->Close();
  MyC->SetConnected(false);
  Close();
}

void Trapoarte::FormClose(TObject*, rtl::TCloseAction& action) {
  // A report or the copy runs the message loop: the screen stays until it has ended.
  if (busy_) {
    action = rtl::caNone;
    return;
  }
  q4->Close();
  q2->Close();
  q3->Close();
  MyC->SetConnected(false);
  myd1->SetConnected(false);
}

void Trapoarte::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, Trapoarte, FormActivate);
  VELMORA_METHOD(table, Trapoarte, FormDeactivate);
  VELMORA_METHOD(table, Trapoarte, Button1Click);
  VELMORA_METHOD(table, Trapoarte, Button2Click);
  VELMORA_METHOD(table, Trapoarte, Button4Click);
  VELMORA_METHOD(table, Trapoarte, Button5Click);
  VELMORA_METHOD(table, Trapoarte, Button6Click);
  VELMORA_METHOD(table, Trapoarte, Button7Click);
  VELMORA_METHOD(table, Trapoarte, Button8Click);
  VELMORA_METHOD(table, Trapoarte, Timer1Timer);
  VELMORA_METHOD(table, Trapoarte, Button3Click);
  VELMORA_METHOD(table, Trapoarte, FormClose);
}

}  // namespace velmora::app
