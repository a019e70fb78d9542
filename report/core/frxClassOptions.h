/*
 * Holds settings as private fields behind one-line accessors, with a table per class that makes
 * chosen properties reachable by name. Most setters store what they are given without a range
 * check; the exceptions convert a bool to an enum, copy into an owned object or look up a
 * connection. Field initialisers, Assign, Clear and DefinePublished each cover their own set of
 * fields, so a new field needs a decision in all four places. The report record additionally
 * carries the password state of a load and a pointer to its report.
 */
#pragma once
// The four option records a report owns (engine, preview, print, report), stored under the
// report's property of the same name. Part of the frxClass unit; frxClass.h includes it.

#include <functional>
#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

// Three modes share one field in the engine record. The older bool property can tell only
// simSilent from the other two.
VELMORA_ENUM_TYPE(TfrxSilentMode, simMessageBoxes, simSilent, simReThrow)

class TfrxReport;

// The settings fall into two groups: those in the published table, which Assign also copies, and
// the thread, form and data set settings, which belong to one running report and are set from
// code.
class TfrxEngineOptions : public rtl::TPersistent {
  VELMORA_CLASS(TfrxEngineOptions, rtl::TPersistent)

 public:
  TfrxEngineOptions();
  // From another engine record: everything but DestroyForms, EnableThreadSafe,
  // UseGlobalDataSetList and ReportThread. Other sources are ignored.
  void Assign(rtl::TPersistent* source) override;
  // Only ConvertNulls, IgnoreDevByZero and DoublePass.
  void Clear();
  // Each Default in the table equals the initialiser of its field below. Keep the two in step when
  // either changes.
  static void DefinePublished(rtl::TPublishedTable& table);

  bool ConvertNulls() const { return FConvertNulls; }
  void SetConvertNulls(bool value) { FConvertNulls = value; }
  bool DestroyForms() const { return FDestroyForms; }
  void SetDestroyForms(bool value) { FDestroyForms = value; }
  bool DoublePass() const { return FDoublePass; }
  void SetDoublePass(bool value) { FDoublePass = value; }
  Integer MaxMemSize() const { return FMaxMemSize; }
  void SetMaxMemSize(Integer value) { FMaxMemSize = value; }
  bool PrintIfEmpty() const { return FPrintIfEmpty; }
  void SetPrintIfEmpty(bool value) { FPrintIfEmpty = value; }
  // A borrowed pointer, null until set. The record never deletes the thread, so whoever sets it
  // must clear it before the thread object goes away.
  rtl::TThread* ReportThread() const { return FReportThread; }
  void SetReportThread(rtl::TThread* value) { FReportThread = value; }
  // Also read by TfrxReportOptions::CheckPassword, which does not open a prompt while this is on.
  bool EnableThreadSafe() const { return FEnableThreadSafe; }
  void SetEnableThreadSafe(bool value) { FEnableThreadSafe = value; }
  // A view of NewSilentMode kept for older report files.
  bool SilentMode() const { return FSilentMode == simSilent; }
  // Passing false also replaces simReThrow by simMessageBoxes. Reading SilentMode and writing the
  // result back is therefore not neutral: simReThrow reads as false and comes back as
  // simMessageBoxes.
  void SetSilentMode(bool value) { FSilentMode = value ? simSilent : simMessageBoxes; }
  TfrxSilentMode NewSilentMode() const { return FSilentMode; }
  void SetNewSilentMode(TfrxSilentMode value) { FSilentMode = value; }
  const String& TempDir() const { return FTempDir; }
  void SetTempDir(const String& value) { FTempDir = value; }
  bool UseFileCache() const { return FUseFileCache; }
  void SetUseFileCache(bool value) { FUseFileCache = value; }
  bool UseGlobalDataSetList() const { return FUseGlobalDataSetList; }
  void SetUseGlobalDataSetList(bool value) { FUseGlobalDataSetList = value; }
  bool IgnoreDevByZero() const { return FIgnoreDevByZero; }
  void SetIgnoreDevByZero(bool value) { FIgnoreDevByZero = value; }

 private:
  // These initialisers are the only source of defaults for the fields that Clear leaves alone,
  // such as FMaxMemSize and FDestroyForms.
  bool FConvertNulls = true;
  bool FDestroyForms = true;
  bool FDoublePass = false;
  Integer FMaxMemSize = 10;
  bool FPrintIfEmpty = true;
  rtl::TThread* FReportThread = nullptr;
  bool FEnableThreadSafe = false;
  // Backs both SilentMode and NewSilentMode; there is no separate bool to keep in step.
  TfrxSilentMode FSilentMode = simMessageBoxes;
  String FTempDir;
  bool FUseFileCache = false;
  bool FUseGlobalDataSetList = true;
  bool FIgnoreDevByZero = false;
};

// pbInplaceEdit has to stay last, because TfrxPreviewButtons below names it as the highest member
// of the set. A new button goes before it, and into the registration list as well.
enum TfrxPreviewButton {
  pbPrint,
  pbLoad,
  pbSave,
  pbExport,
  pbZoom,
  pbFind,
  pbOutline,
  pbPageSetup,
  pbTools,
  pbEdit,
  pbNavigator,
  pbExportQuick,
  pbNoClose,
  pbNoFullScreen,
  pbNoEmail,
  pbCopy,
  pbPaste,
  pbSelection,
  pbInplaceEdit
};
// Repeats the enum above value by value. A value missing here would have no registered name.
VELMORA_ENUM_TYPE(TfrxPreviewButton, pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools,
                  pbEdit, pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail, pbCopy, pbPaste, pbSelection,
                  pbInplaceEdit)
using TfrxPreviewButtons = rtl::EnumSet<TfrxPreviewButton, pbInplaceEdit>;

// zmDefault is both the initial mode and the Default in the published table.
enum TfrxZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
VELMORA_ENUM_TYPE(TfrxZoomMode, zmDefault, zmWholePage, zmPageWidth, zmManyPages)

class TfrxPreviewOptions : public rtl::TPersistent {
  VELMORA_CLASS(TfrxPreviewOptions, rtl::TPersistent)

 public:
  TfrxPreviewOptions() = default;
  // Every field, from another preview record.
  void Assign(rtl::TPersistent* source) override;
  // The outline, the page cache and the thumbnails; Zoom and the buttons stay.
  void Clear();
  // Lists the properties that can be reached by name; RTLPreview is left out and has to be set
  // from code.
  static void DefinePublished(rtl::TPublishedTable& table);

  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool value) { FAllowEdit = value; }
  bool AllowPreviewEdit() const { return FAllowPreviewEdit; }
  void SetAllowPreviewEdit(bool value) { FAllowPreviewEdit = value; }
  // Returned by value, so changing the result does not change the record. To add or remove a
  // button, copy the set, edit it and pass it to SetButtons.
  TfrxPreviewButtons Buttons() const { return FButtons; }
  void SetButtons(TfrxPreviewButtons value) { FButtons = value; }
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }
  bool Maximized() const { return FMaximized; }
  void SetMaximized(bool value) { FMaximized = value; }
  bool MDIChild() const { return FMDIChild; }
  void SetMDIChild(bool value) { FMDIChild = value; }
  bool Modal() const { return FModal; }
  void SetModal(bool value) { FModal = value; }
  bool OutlineExpand() const { return FOutlineExpand; }
  void SetOutlineExpand(bool value) { FOutlineExpand = value; }
  bool OutlineVisible() const { return FOutlineVisible; }
  void SetOutlineVisible(bool value) { FOutlineVisible = value; }
  Integer OutlineWidth() const { return FOutlineWidth; }
  void SetOutlineWidth(Integer value) { FOutlineWidth = value; }
  Integer PagesInCache() const { return FPagesInCache; }
  void SetPagesInCache(Integer value) { FPagesInCache = value; }
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool value) { FShowCaptions = value; }
  bool ThumbnailVisible() const { return FThumbnailVisible; }
  void SetThumbnailVisible(bool value) { FThumbnailVisible = value; }
  // Kept apart from ZoomMode: setting one does not adjust the other. A value of 0 is the one that
  // zoomStored treats as not worth storing.
  Extended Zoom() const { return FZoom; }
  void SetZoom(Extended value) { FZoom = value; }
  TfrxZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TfrxZoomMode value) { FZoomMode = value; }
  bool PictureCacheInFile() const { return FPictureCacheInFile; }
  void SetPictureCacheInFile(bool value) { FPictureCacheInFile = value; }
  bool RTLPreview() const { return FRTLPreview; }
  void SetRTLPreview(bool value) { FRTLPreview = value; }

 private:
  // Used by the published table to decide whether Zoom is stored. The initial 1.0 gives true, so
  // the usual zoom is stored as well; only exactly 0 gives false.
  bool zoomStored() const { return FZoom != 0; }

  bool FAllowEdit = true;
  bool FAllowPreviewEdit = true;
  // Fourteen of the nineteen values. Left out are the three pbNo values, pbPaste and
  // pbInplaceEdit, so these apply only when the set is given explicitly.
  TfrxPreviewButtons FButtons{pbPrint,     pbLoad, pbSave,      pbExport,      pbZoom, pbFind,     pbOutline,
                              pbPageSetup, pbTools, pbEdit,     pbNavigator, pbExportQuick, pbCopy, pbSelection};
  bool FDoubleBuffered = true;
  bool FMaximized = true;
  bool FMDIChild = false;
  bool FModal = true;
  // This field, the visible flag, the width, the page cache and the thumbnail flag are also reset
  // by Clear, which repeats the values given here.
  bool FOutlineExpand = true;
  bool FOutlineVisible = false;
  Integer FOutlineWidth = 120;
  Integer FPagesInCache = 50;
  bool FShowCaptions = false;
  bool FThumbnailVisible = false;
  Extended FZoom = 1.0;
  TfrxZoomMode FZoomMode = zmDefault;
  bool FPictureCacheInFile = false;
  // Copied by Assign, but neither reset by Clear nor published.
  bool FRTLPreview = false;
};

// pmDefault is the value that Clear puts back and the table names as default.
enum TfrxPrintMode { pmDefault, pmSplit, pmJoin, pmScale };
VELMORA_ENUM_TYPE(TfrxPrintMode, pmDefault, pmSplit, pmJoin, pmScale)
enum TfrxPrintPages { ppAll, ppOdd, ppEven };
VELMORA_ENUM_TYPE(TfrxPrintPages, ppAll, ppOdd, ppEven)
enum TfrxDuplexMode { dmNone, dmVertical, dmHorizontal, dmSimplex };
// TfrxReportPage uses this type for its own Duplex property too, so a change here affects pages as
// well as print settings.
VELMORA_ENUM_TYPE(TfrxDuplexMode, dmNone, dmVertical, dmHorizontal, dmSimplex)

class TfrxPrintOptions : public rtl::TPersistent {
  VELMORA_CLASS(TfrxPrintOptions, rtl::TPersistent)

 public:
  // Runs Clear, which is what gives Printer its initial text; the initialisers below cover the
  // rest.
  TfrxPrintOptions();
  // All but SwapPageSize, PrnOutFileName, Duplex and the pages-on-sheet count.
  void Assign(rtl::TPersistent* source) override;
  // Printer becomes the "prDefault" text; SwapPageSize and PrnOutFileName stay.
  void Clear();
  static void DefinePublished(rtl::TPublishedTable& table);

  Integer Copies() const { return FCopies; }
  void SetCopies(Integer value) { FCopies = value; }
  bool Collate() const { return FCollate; }
  void SetCollate(bool value) { FCollate = value; }
  const String& PageNumbers() const { return FPageNumbers; }
  void SetPageNumbers(const String& value) { FPageNumbers = value; }
  // Separate from PrintOnSheet below, despite the similar name. This count is neither copied by
  // Assign nor published, while PrintOnSheet is both.
  Integer PagesOnSheet() const { return FPagesOnSheet; }
  void SetPagesOnSheet(Integer value) { FPagesOnSheet = value; }
  const String& Printer() const { return FPrinter; }
  void SetPrinter(const String& value) { FPrinter = value; }
  TfrxPrintMode PrintMode() const { return FPrintMode; }
  void SetPrintMode(TfrxPrintMode value) { FPrintMode = value; }
  Integer PrintOnSheet() const { return FPrintOnSheet; }
  void SetPrintOnSheet(Integer value) { FPrintOnSheet = value; }
  TfrxPrintPages PrintPages() const { return FPrintPages; }
  void SetPrintPages(TfrxPrintPages value) { FPrintPages = value; }
  bool Reverse() const { return FReverse; }
  void SetReverse(bool value) { FReverse = value; }
  bool ShowDialog() const { return FShowDialog; }
  void SetShowDialog(bool value) { FShowDialog = value; }
  // Set from code and kept until it is set again: neither Assign nor Clear touches it, and the
  // published table marks it as not stored.
  bool SwapPageSize() const { return FSwapPageSize; }
  void SetSwapPageSize(bool value) { FSwapPageSize = value; }
  const String& PrnOutFileName() const { return FPrnOutFileName; }
  void SetPrnOutFileName(const String& value) { FPrnOutFileName = value; }
  // Reset to dmNone by Clear but absent from the published table.
  TfrxDuplexMode Duplex() const { return FDuplex; }
  void SetDuplex(TfrxDuplexMode value) { FDuplex = value; }
  // Copied by Assign and reset to 3 by Clear, but not published.
  Integer SplicingLine() const { return FSplicingLine; }
  void SetSplicingLine(Integer value) { FSplicingLine = value; }

 private:
  Integer FCopies = 1;
  bool FCollate = true;
  String FPageNumbers;
  Integer FPagesOnSheet = 0;
  // Empty only until the constructor's Clear has run.
  String FPrinter;
  TfrxPrintMode FPrintMode = pmDefault;
  Integer FPrintOnSheet = 0;
  TfrxPrintPages FPrintPages = ppAll;
  bool FReverse = false;
  bool FShowDialog = true;
  bool FSwapPageSize = false;
  String FPrnOutFileName;
  TfrxDuplexMode FDuplex = dmNone;
  Integer FSplicingLine = 3;
};

// The password window of a report load: true with the typed text when closed with OK.
// The user interface installs it at start-up; without one the prompt counts as cancelled.
using TfrxPasswordPrompt = std::function<bool(String& typed)>;
// Returns the prompt that was installed before, so it can be restored later. It may be called from
// any thread, and a check already under way keeps using the prompt it has copied.
TfrxPasswordPrompt SetPasswordPrompt(TfrxPasswordPrompt prompt);

// Owns its description and picture through unique_ptr, so the class has no C++ copy; use Assign,
// which copies their contents. The report is only pointed to.
class TfrxReportOptions : public rtl::TPersistent {
  VELMORA_CLASS(TfrxReportOptions, rtl::TPersistent)

 public:
  // The report may be null. The password check then still decides but records no error, and
  // SetConnectionName only stores the name.
  explicit TfrxReportOptions(TfrxReport* report = nullptr);
  ~TfrxReportOptions() override;
  // The descriptive fields, the connection name, the init string and the password.
  void Assign(rtl::TPersistent* source) override;
  // Keeps the descriptive fields after an information-only load (Info).
  void Clear();
  static void DefinePublished(rtl::TPublishedTable& table);

  // The password gate of a load. A password equal to PrevPassword or HiddenPassword passes
  // unprompted; otherwise the prompt must return it exactly. A failure adds "Invalid
  // password" to the report's errors and reports them. Without a prompt, or in thread-safe
  // mode, nobody can answer: a stderr line, and the check fails at once. The scramble the
  // report file keeps the password in is no protection.
  bool CheckPassword();

  const String& Author() const { return FAuthor; }
  void SetAuthor(const String& value) { FAuthor = value; }
  // One of the descriptive fields: Clear resets it to false, except after an information-only
  // load.
  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool value) { FCompressed = value; }
  const String& ConnectionName() const { return FConnectionName; }
  // Stores the name and hands the connection strings the settings store keeps under it
  // to the report's OnSetConnection.
  void SetConnectionName(const String& value);
  // The two dates are independent; setting one does not move the other.
  rtl::TDateTime CreateDate() const { return FCreateDate; }
  void SetCreateDate(rtl::TDateTime value) { FCreateDate = value; }
  // Gives the live list, still owned by the record: edits through the pointer change the options
  // at once, and the caller must not delete it.
  rtl::TStrings* Description() const { return FDescription.get(); }
  // Copies the lines, so the caller keeps its own list and may free it afterwards.
  void SetDescription(rtl::TStrings* value);
  const String& InitString() const { return FInitString; }
  void SetInitString(const String& value) { FInitString = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  rtl::TDateTime LastChange() const { return FLastChange; }
  void SetLastChange(rtl::TDateTime value) { FLastChange = value; }
  const String& Password() const { return FPassword; }
  // Leaves PrevPassword alone. If the new password differs from the one accepted earlier, the next
  // check prompts again.
  void SetPassword(const String& value) { FPassword = value; }
  // The live picture, owned by the record like the description; SetPicture copies into it.
  graphics::TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(graphics::TPicture* value);
  const String& VersionBuild() const { return FVersionBuild; }
  void SetVersionBuild(const String& value) { FVersionBuild = value; }
  const String& VersionMajor() const { return FVersionMajor; }
  void SetVersionMajor(const String& value) { FVersionMajor = value; }
  const String& VersionMinor() const { return FVersionMinor; }
  void SetVersionMinor(const String& value) { FVersionMinor = value; }
  const String& VersionRelease() const { return FVersionRelease; }
  void SetVersionRelease(const String& value) { FVersionRelease = value; }
  // Lets a caller carry an accepted password across Clear, which empties it. Set before the check,
  // it lets a report with the same password pass without a prompt.
  void SetPrevPassword(const String& value) { FPrevPassword = value; }
  // Unlike PrevPassword, this one survives Clear, and a successful check does not change it.
  const String& HiddenPassword() const { return FHiddenPassword; }
  void SetHiddenPassword(const String& value) { FHiddenPassword = value; }
  // Clear reads this flag but does not reset it, so it has to be switched off by hand before a
  // full clear.
  bool Info() const { return FInfo; }
  void SetInfo(bool value) { FInfo = value; }

 private:
  String FAuthor;
  bool FCompressed = false;
  String FConnectionName;
  // The constructor replaces this zero with the current time. The field must stay above
  // FLastChange, which is initialised from it.
  rtl::TDateTime FCreateDate = 0;
  std::unique_ptr<rtl::TStringList> FDescription;
  String FInitString;
  String FName;
  rtl::TDateTime FLastChange = 0;
  String FPassword;
  std::unique_ptr<graphics::TPicture> FPicture;
  // Not owned and possibly null; each use tests it first. The constructor sets it, and Assign
  // leaves it alone.
  TfrxReport* FReport;
  String FVersionBuild;
  String FVersionMajor;
  String FVersionMinor;
  String FVersionRelease;
  // The last password accepted by CheckPassword or supplied through SetPrevPassword.
  String FPrevPassword;
  String FHiddenPassword;
  bool FInfo = false;
};

}  // namespace velmora::report
