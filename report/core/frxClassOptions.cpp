/*
 * Copies, resets and publishes the option records of a report, and carries out the two steps that
 * reach beyond a record: the password check and the connection lookup. Assign takes over another
 * record of the same class, Clear puts back the defaults of a chosen part of the fields, and
 * DefinePublished lists the properties by name. The password prompt is a single function shared by
 * the reports of the process and guarded by a mutex. The password check and the connection lookup
 * use the owning report for its error list and its callback, and both cope with a null report.
 */
#include "report/core/frxClassOptions.h"

#include <cstdio>
#include <mutex>

#include "platform/rtl/Registry.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using namespace rtl;

// ---------------------------------------------------------------------------------------
// Engine options

TfrxEngineOptions::TfrxEngineOptions() { Clear(); }

void TfrxEngineOptions::Assign(TPersistent* source) {
  // dynamic_cast gives null for a null source as well as for a foreign class, so Assign(nullptr)
  // leaves the record as it is instead of resetting it.
  auto* other = dynamic_cast<TfrxEngineOptions*>(source);
  if (other == nullptr) return;
  FConvertNulls = other->FConvertNulls;
  FDoublePass = other->FDoublePass;
  FMaxMemSize = other->FMaxMemSize;
  FPrintIfEmpty = other->FPrintIfEmpty;
  // The one field behind both SilentMode and NewSilentMode. Copying it directly keeps simReThrow,
  // which the bool view cannot express.
  FSilentMode = other->FSilentMode;
  FTempDir = other->FTempDir;
  FUseFileCache = other->FUseFileCache;
  FIgnoreDevByZero = other->FIgnoreDevByZero;
}

// The constructor runs this too, on top of the initialisers in the header. The three values
// therefore have to agree in the initialisers, here and in the Default calls below. Other settings
// survive: a MaxMemSize of 64 is still 64 afterwards.
void TfrxEngineOptions::Clear() {
  FConvertNulls = true;
  FIgnoreDevByZero = false;
  FDoublePass = false;
}

void TfrxEngineOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxEngineOptions, ConvertNulls).Default(true);
  VELMORA_PROPERTY(table, TfrxEngineOptions, DoublePass).Default(false);
  VELMORA_PROPERTY(table, TfrxEngineOptions, MaxMemSize).Default(10);
  VELMORA_PROPERTY(table, TfrxEngineOptions, PrintIfEmpty).Default(true);
  // SilentMode comes before NewSilentMode because both write the same field. Setting SilentMode to
  // false stores simMessageBoxes, so applied second it would wipe out a simReThrow that
  // NewSilentMode had just set.
  VELMORA_PROPERTY(table, TfrxEngineOptions, SilentMode).Default(false);
  VELMORA_PROPERTY(table, TfrxEngineOptions, NewSilentMode).Default(simMessageBoxes);
  VELMORA_PROPERTY(table, TfrxEngineOptions, TempDir);
  VELMORA_PROPERTY(table, TfrxEngineOptions, UseFileCache).Default(false);
  VELMORA_PROPERTY(table, TfrxEngineOptions, IgnoreDevByZero).Default(false);
}

// ---------------------------------------------------------------------------------------
// Preview options

void TfrxPreviewOptions::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxPreviewOptions*>(source);
  if (other == nullptr) return;
  FAllowEdit = other->FAllowEdit;
  FAllowPreviewEdit = other->FAllowPreviewEdit;
  FButtons = other->FButtons;
  FDoubleBuffered = other->FDoubleBuffered;
  FMaximized = other->FMaximized;
  FMDIChild = other->FMDIChild;
  FModal = other->FModal;
  FOutlineExpand = other->FOutlineExpand;
  FOutlineVisible = other->FOutlineVisible;
  FOutlineWidth = other->FOutlineWidth;
  FPagesInCache = other->FPagesInCache;
  FShowCaptions = other->FShowCaptions;
  FThumbnailVisible = other->FThumbnailVisible;
  FZoom = other->FZoom;
  FZoomMode = other->FZoomMode;
  FPictureCacheInFile = other->FPictureCacheInFile;
  FRTLPreview = other->FRTLPreview;
}

// These values repeat the header's initialisers and the Default calls below, such as 120 for the
// outline width and 50 for the page cache. Change all three places together.
void TfrxPreviewOptions::Clear() {
  FOutlineExpand = true;
  FOutlineVisible = false;
  FOutlineWidth = 120;
  FPagesInCache = 50;
  FThumbnailVisible = false;
}

// RTLPreview is not in the table, although Assign copies it. Code that finds properties through
// the table does not see it.
void TfrxPreviewOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxPreviewOptions, AllowEdit).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, AllowPreviewEdit).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, Buttons);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, DoubleBuffered).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, Maximized).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, MDIChild).Default(false);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, Modal).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, OutlineExpand).Default(true);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, OutlineVisible).Default(false);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, OutlineWidth).Default(120);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, PagesInCache).Default(50);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, ThumbnailVisible).Default(false);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, ShowCaptions).Default(false);
  // Zoom has a predicate instead of a fixed default, so the initial 1.0 counts as a value to store
  // and only 0 is left out.
  VELMORA_PROPERTY(table, TfrxPreviewOptions, Zoom).Stored(&TfrxPreviewOptions::zoomStored);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, ZoomMode).Default(zmDefault);
  VELMORA_PROPERTY(table, TfrxPreviewOptions, PictureCacheInFile).Default(false);
}

// ---------------------------------------------------------------------------------------
// Print options

TfrxPrintOptions::TfrxPrintOptions() { Clear(); }

void TfrxPrintOptions::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxPrintOptions*>(source);
  if (other == nullptr) return;
  FCopies = other->FCopies;
  FCollate = other->FCollate;
  FPageNumbers = other->FPageNumbers;
  FPrinter = other->FPrinter;
  FPrintMode = other->FPrintMode;
  FPrintOnSheet = other->FPrintOnSheet;
  FPrintPages = other->FPrintPages;
  FReverse = other->FReverse;
  FShowDialog = other->FShowDialog;
  FSplicingLine = other->FSplicingLine;
}

// Also resets the duplex mode and the pages-on-sheet count, which Assign does not copy. A record
// that is cleared and then assigned therefore ends with dmNone and 0 there, whatever the source
// holds.
void TfrxPrintOptions::Clear() {
  FCopies = 1;
  FCollate = true;
  FPageNumbers.clear();
  FPagesOnSheet = 0;
  // The default printer is a resource text, not an empty string. It is looked up on each call, the
  // constructor's included, so the resources must be usable before the first print record is
  // created.
  FPrinter = GetResources().Get(u"prDefault");
  FPrintMode = pmDefault;
  FPrintOnSheet = 0;
  FPrintPages = ppAll;
  FReverse = false;
  FShowDialog = true;
  FDuplex = dmNone;
  FSplicingLine = 3;
}

void TfrxPrintOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxPrintOptions, Copies).Default(1);
  VELMORA_PROPERTY(table, TfrxPrintOptions, Collate).Default(true);
  VELMORA_PROPERTY(table, TfrxPrintOptions, PageNumbers);
  VELMORA_PROPERTY(table, TfrxPrintOptions, Printer);
  VELMORA_PROPERTY(table, TfrxPrintOptions, PrintMode).Default(pmDefault);
  VELMORA_PROPERTY(table, TfrxPrintOptions, PrintOnSheet);
  VELMORA_PROPERTY(table, TfrxPrintOptions, PrintPages).Default(ppAll);
  VELMORA_PROPERTY(table, TfrxPrintOptions, Reverse).Default(false);
  VELMORA_PROPERTY(table, TfrxPrintOptions, ShowDialog).Default(true);
  // Stored(false) marks the value as one not to save, while the entry keeps the property reachable
  // by name.
  VELMORA_PROPERTY(table, TfrxPrintOptions, SwapPageSize).Stored(false);
}

// ---------------------------------------------------------------------------------------
// Report options

namespace {

// Guards passwordPrompt. Copying a std::function while another thread replaces it would be a data
// race, so both users of the variable take this lock.
std::mutex passwordPromptLock;
TfrxPasswordPrompt passwordPrompt;

// The key under which the settings store keeps named connection strings.
const String connectionsKey = u"\\Software\\Zari Razaziz\\Connections";

}  // namespace

// The swap leaves the former prompt in the parameter, which is then returned, so a caller can
// install its own prompt for a while and put the old one back. An empty function uninstalls the
// prompt.
TfrxPasswordPrompt SetPasswordPrompt(TfrxPasswordPrompt prompt) {
  std::lock_guard guard(passwordPromptLock);
  std::swap(passwordPrompt, prompt);
  return prompt;
}

// FLastChange copies FCreateDate rather than calling Now() again, so both stamps of a new record
// are equal. This relies on FCreateDate being declared before FLastChange, since members are
// initialised in declaration order.
TfrxReportOptions::TfrxReportOptions(TfrxReport* report)
    : FCreateDate(Now()),
      FDescription(std::make_unique<TStringList>()),
      FLastChange(FCreateDate),
      FPicture(std::make_unique<graphics::TPicture>()),
      FReport(report) {}

TfrxReportOptions::~TfrxReportOptions() = default;

// The report pointer, PrevPassword, HiddenPassword and Info are not copied, so the target stays
// tied to its own report and its own load state.
void TfrxReportOptions::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxReportOptions*>(source);
  if (other == nullptr) return;
  FAuthor = other->FAuthor;
  FCompressed = other->FCompressed;
  // Written to the field directly, not through SetConnectionName, so copying a record neither
  // reads the registry nor calls OnSetConnection.
  FConnectionName = other->FConnectionName;
  FCreateDate = other->FCreateDate;
  // The contents are copied into the list this record already owns, so pointers handed out by
  // Description() stay valid. The picture below is treated the same way.
  FDescription->Assign(other->FDescription.get());
  FInitString = other->FInitString;
  FLastChange = other->FLastChange;
  FName = other->FName;
  FPassword = other->FPassword;
  FPicture->Assign(other->FPicture.get());
  FVersionBuild = other->FVersionBuild;
  FVersionMajor = other->FVersionMajor;
  FVersionMinor = other->FVersionMinor;
  FVersionRelease = other->FVersionRelease;
}

void TfrxReportOptions::Clear() {
  if (!FInfo) {
    FAuthor.clear();
    FCompressed = false;
    FCreateDate = Now();
    FDescription->Clear();
    FLastChange = Now();
    // Assigning null empties the picture but keeps the object, so a pointer from Picture() still
    // works.
    FPicture->Assign(nullptr);
    FVersionBuild.clear();
    FVersionMajor.clear();
    FVersionMinor.clear();
    FVersionRelease.clear();
  }
  FConnectionName.clear();
  FInitString.clear();
  FName.clear();
  FPassword.clear();
  // With the accepted password forgotten, the next protected load prompts again, unless
  // SetPrevPassword is called in between.
  FPrevPassword.clear();
}

void TfrxReportOptions::SetDescription(TStrings* value) { FDescription->Assign(value); }

void TfrxReportOptions::SetPicture(graphics::TPicture* value) { FPicture->Assign(value); }

bool TfrxReportOptions::CheckPassword() {
  // An empty password means the report is not protected. This test comes first, so such a report
  // never reaches the prompt.
  if (FPassword.empty() || FPassword == FPrevPassword || FPassword == FHiddenPassword) return true;
  TfrxPasswordPrompt prompt;
  {
    // Only the copy is made under the lock. The prompt may stay open for long and may itself call
    // SetPasswordPrompt, which would block on this mutex if it were still held.
    std::lock_guard guard(passwordPromptLock);
    prompt = passwordPrompt;
  }
  String typed;
  bool answered = false;
  // A null report counts as not thread-safe, so a record without a report can still prompt.
  // ReportCanAsk is consulted last, only when a prompt exists and the mode allows one.
  if (prompt && !(FReport != nullptr && FReport->EngineOptions()->EnableThreadSafe()) && ReportCanAsk()) {
    answered = prompt(typed);
  } else {
    const std::string line = "Report password: no one to ask, the prompt counts as cancelled\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  // Both parts are needed: text typed into a prompt that was then cancelled does not count, even
  // if it matches.
  if (answered && typed == FPassword) {
    // Remembering the password lets a later check of the same one pass without asking again.
    FPrevPassword = FPassword;
    return true;
  }
  if (FReport != nullptr) {
    FReport->Errors().Add(u"Invalid password");
    // The message shows the report's whole error list under the heading, so errors collected
    // before this one appear with it.
    ReportErrorMessage(FReport, GetResources().Get(u"clErrors") + u"\r\n" + FReport->Errors().Text());
  }
  return false;
}

void TfrxReportOptions::SetConnectionName(const String& value) {
  FConnectionName = value;
  if (value.empty() || FReport == nullptr || !FReport->OnSetConnection) return;
  String connection;
  // Four places are tried: the plain key under the machine root and the user root, then the key
  // with the FIB suffix under the same two roots. The search does not stop at a hit; the callback
  // runs for each non-empty string, so with hits in both roots the user's string is handed over
  // after the machine's.
  for (const String& key : {connectionsKey, connectionsKey + u"FIB"}) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      // A fresh object for each pass, so a key opened for one root is closed before the next root
      // is tried.
      TRegistry registry;
      registry.SetRootKey(root);
      if (!registry.OpenKeyReadOnly(key)) continue;
      // The connection name is the name of the registry value. An empty string counts as not
      // found.
      connection = registry.ReadString(value);
      if (!connection.empty()) FReport->OnSetConnection(connection);
    }
  }
}

// PrevPassword, HiddenPassword and Info are state of the running load and are kept out of the
// table.
void TfrxReportOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxReportOptions, Author);
  VELMORA_PROPERTY(table, TfrxReportOptions, Compressed).Default(false);
  VELMORA_PROPERTY(table, TfrxReportOptions, ConnectionName);
  VELMORA_PROPERTY(table, TfrxReportOptions, CreateDate).Type(TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TfrxReportOptions, Description);
  VELMORA_PROPERTY(table, TfrxReportOptions, InitString);
  VELMORA_PROPERTY(table, TfrxReportOptions, Name);
  VELMORA_PROPERTY(table, TfrxReportOptions, LastChange).Type(TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TfrxReportOptions, Password);
  VELMORA_PROPERTY(table, TfrxReportOptions, Picture);
  VELMORA_PROPERTY(table, TfrxReportOptions, VersionBuild);
  VELMORA_PROPERTY(table, TfrxReportOptions, VersionMajor);
  VELMORA_PROPERTY(table, TfrxReportOptions, VersionMinor);
  VELMORA_PROPERTY(table, TfrxReportOptions, VersionRelease);
}

}  // namespace velmora::report
