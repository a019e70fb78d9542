#pragma once
// Message boxes, input boxes and the common dialogs.
//
// None of them ever blocks a run without a display or an unattended one: boxes go through
// the message loop's box hook (without one, "<caption>: <text>" on stderr and the default
// answer), input boxes and common dialogs through the hooks below, which behave alike
// (the line on stderr; InputQuery and Execute give False). With a display the application
// fills the hooks with the backend's dialogs, shown in a nested loop. While a box or dialog
// is open the active form is deactivated, and activated again when it closes.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
VELMORA_ENUM_TYPE(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom)
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
VELMORA_ENUM_TYPE(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
                  mbHelp)
using TMsgDlgButtons = rtl::EnumSet<TMsgDlgBtn, mbHelp>;

// An information box captioned with the application's title.
void ShowMessage(const String& message);
// A box captioned by its type ("Warning", "Error", "Information", "Confirm"; the title for
// mtCustom) with the buttons in set order; returns the pressed button's modal result. The
// default answer is OK when offered, else Yes, else the first button. An empty set raises
// EInvalidOperation "A message dialog needs at least one button".
Integer MessageDlg(const String& message, TMsgDlgType dialogType, TMsgDlgButtons buttons, Integer helpContext);
// A box with one of the MB_ button sets (rtl::MessageBox), as a box over the active form.
int MessageBox(const String& text, const String& caption, unsigned flags);
// The text entered, or defaultValue when cancelled.
String InputBox(const String& caption, const String& prompt, const String& defaultValue);
// True and value set to the text entered, or False with value unchanged when cancelled.
bool InputQuery(const String& caption, const String& prompt, String& value);

// Fills in the answer of an input box: value holds the initial text on entry; true when
// confirmed. Returns the hook it replaces; nullptr goes back to stderr and False.
using TInputQueryHook = bool (*)(const String& caption, const String& prompt, String& value);
TInputQueryHook SetInputQueryHook(TInputQueryHook hook);

class TCommonDialog;
// Runs a common dialog; true when confirmed. nullptr goes back to stderr and False.
using TCommonDialogHook = bool (*)(TCommonDialog& dialog);
TCommonDialogHook SetCommonDialogHook(TCommonDialogHook hook);

// Opens and closes a box or dialog over the active form (TApplication::BeginModal), so
// the form is activated again when it closes.
class TModalScope {
 public:
  TModalScope();
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;
};

// For tests: while it lives, input boxes and common dialogs are recorded instead of shown
// and answered in turn from the given answers (an empty optional cancels an input box),
// then cancelled. Use TScriptedMessageBoxes for boxes.
class TScriptedDialogs {
 public:
  struct Shown {
    String Caption;
    String Text;
  };
  // A common dialog's answer: true or false confirms or cancels it; a file name confirms
  // it and is the file a file dialog was given. Implicit, so that answers read as a list
  // such as {true, u"orders.csv"}.
  struct DialogAnswer {
    DialogAnswer(bool confirmed) : Confirmed(confirmed) {}
    DialogAnswer(const char16_t* fileName) : Confirmed(true), FileName(fileName) {}
    bool Confirmed;
    String FileName;
  };
  explicit TScriptedDialogs(std::vector<std::optional<String>> inputs = {}, std::vector<DialogAnswer> executes = {});
  ~TScriptedDialogs();
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  std::vector<Shown> ShownInputs() const;
  std::vector<Shown> ShownDialogs() const;

 private:
  static bool answerInput(const String& caption, const String& prompt, String& value);
  static bool answerDialog(TCommonDialog& dialog);

  mutable std::mutex lock_;
  std::deque<std::optional<String>> inputs_;
  std::deque<DialogAnswer> executes_;
  std::vector<Shown> shownInputs_;
  std::vector<Shown> shownDialogs_;
  TInputQueryHook previousInput_;
  TCommonDialogHook previousDialog_;
};

// --- Common dialogs -----------------------------------------------------------------

enum TOpenOption {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
  ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks,
  ofEnableIncludeNotify, ofEnableSizing
};
VELMORA_ENUM_TYPE(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
                  ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
                  ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
                  ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing)
using TOpenOptions = rtl::EnumSet<TOpenOption, ofEnableSizing>;
enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
VELMORA_ENUM_TYPE(TColorDialogOption, cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor)
using TColorDialogOptions = rtl::EnumSet<TColorDialogOption, cdAnyColor>;
enum TFontDialogOption {
  fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, fdNoOEMFonts,
  fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, fdWysiwyg, fdLimitSize, fdScalableOnly,
  fdApplyButton
};
VELMORA_ENUM_TYPE(TFontDialogOption, fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist,
                  fdNoFaceSel, fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp,
                  fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton)
using TFontDialogOptions = rtl::EnumSet<TFontDialogOption, fdApplyButton>;
enum TPrintRange { prAllPages, prSelection, prPageNums };
VELMORA_ENUM_TYPE(TPrintRange, prAllPages, prSelection, prPageNums)
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
VELMORA_ENUM_TYPE(TPrintDialogOption, poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile)
using TPrintDialogOptions = rtl::EnumSet<TPrintDialogOption, poDisablePrintToFile>;

class TCommonDialog : public TComponent {
  VELMORA_CLASS(TCommonDialog, TComponent)

 public:
  explicit TCommonDialog(TComponent* owner);
  // Shows the dialog through the installed hook; headless or unattended writes
  // "<title>: <text>" to stderr and gives False.
  bool Execute();
  // The caption; empty gives the dialog's usual one ("Open", "Save As", ...).
  const String& Title() const { return title_; }
  void SetTitle(const String& value) { title_ = value; }
  String DisplayTitle() const;
  // What the stderr line names: the file for the file dialogs, else nothing.
  virtual String Subject() const { return {}; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  virtual String DefaultTitle() const = 0;

 private:
  String title_;
};

class TOpenDialog : public TCommonDialog {
  VELMORA_CLASS(TOpenDialog, TCommonDialog)

 public:
  explicit TOpenDialog(TComponent* owner);

  const String& FileName() const { return fileName_; }
  void SetFileName(const String& value) { fileName_ = value; }
  const String& Filter() const { return filter_; }
  void SetFilter(const String& value) { filter_ = value; }
  Integer FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(Integer value) { filterIndex_ = value; }
  const String& InitialDir() const { return initialDir_; }
  void SetInitialDir(const String& value) { initialDir_ = value; }
  const String& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const String& value) { defaultExt_ = value; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions value) { options_ = value; }
  String Subject() const override { return fileName_; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  String DefaultTitle() const override { return u"Open"; }

 private:
  String fileName_, filter_, initialDir_, defaultExt_;
  Integer filterIndex_ = 1;
  TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
  VELMORA_CLASS(TSaveDialog, TOpenDialog)

 public:
  explicit TSaveDialog(TComponent* owner);

 protected:
  String DefaultTitle() const override { return u"Save As"; }
};

class TColorDialog : public TCommonDialog {
  VELMORA_CLASS(TColorDialog, TCommonDialog)

 public:
  explicit TColorDialog(TComponent* owner);
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  TColorDialogOptions Options() const { return options_; }
  void SetOptions(TColorDialogOptions value) { options_ = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  String DefaultTitle() const override { return u"Color"; }

 private:
  TColor color_ = graphics::clBlack;
  TColorDialogOptions options_;
};

class TFontDialog : public TCommonDialog {
  VELMORA_CLASS(TFontDialog, TCommonDialog)

 public:
  explicit TFontDialog(TComponent* owner);
  ~TFontDialog() override;
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value) { font_->Assign(value); }
  TFontDialogOptions Options() const { return options_; }
  void SetOptions(TFontDialogOptions value) { options_ = value; }
  String Subject() const override { return font_->Name(); }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  String DefaultTitle() const override { return u"Font"; }

 private:
  std::unique_ptr<TFont> font_;
  TFontDialogOptions options_{fdEffects};
};

class TPrintDialog : public TCommonDialog {
  VELMORA_CLASS(TPrintDialog, TCommonDialog)

 public:
  explicit TPrintDialog(TComponent* owner);
  Integer Copies() const { return copies_; }
  void SetCopies(Integer value) { copies_ = value; }
  Integer FromPage() const { return fromPage_; }
  void SetFromPage(Integer value) { fromPage_ = value; }
  Integer ToPage() const { return toPage_; }
  void SetToPage(Integer value) { toPage_ = value; }
  Integer MinPage() const { return minPage_; }
  void SetMinPage(Integer value) { minPage_ = value; }
  Integer MaxPage() const { return maxPage_; }
  void SetMaxPage(Integer value) { maxPage_ = value; }
  TPrintRange PrintRange() const { return printRange_; }
  void SetPrintRange(TPrintRange value) { printRange_ = value; }
  TPrintDialogOptions Options() const { return options_; }
  void SetOptions(TPrintDialogOptions value) { options_ = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  String DefaultTitle() const override { return u"Print"; }

 private:
  Integer copies_ = 0, fromPage_ = 0, toPage_ = 0, minPage_ = 0, maxPage_ = 0;
  TPrintRange printRange_ = prAllPages;
  TPrintDialogOptions options_;
};

class TPrinterSetupDialog : public TCommonDialog {
  VELMORA_CLASS(TPrinterSetupDialog, TCommonDialog)

 public:
  explicit TPrinterSetupDialog(TComponent* owner);

 protected:
  String DefaultTitle() const override { return u"Print Setup"; }
};

}  // namespace velmora::ui
