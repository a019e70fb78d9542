/*
 * Sends message boxes, input boxes and common dialogs to whatever can answer them, with the
 * application held modal meanwhile. Message boxes are described in a TMessageBoxRequest and handed
 * to ShowMessageBox. InputQuery and TCommonDialog::Execute call a replaceable function pointer
 * instead, or write a line to stderr and report a cancel when none is set. TScriptedDialogs takes
 * over both pointers for its lifetime; as plain functions carry no object, its static answer
 * functions find it through the global scripted.
 */
#include "platform/ui/Dialogs.h"

#include <atomic>
#include <iostream>

#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

// Callers load a hook once into a local and then test and call that copy, so a swap on another
// thread cannot put a null between the test and the call.
std::atomic<TInputQueryHook> inputQueryHook{nullptr};
std::atomic<TCommonDialogHook> commonDialogHook{nullptr};
// The scripted answers in force; one at a time, as for boxes.
std::atomic<TScriptedDialogs*> scripted{nullptr};

void writeLine(const String& caption, const String& text) {
  std::cerr << StringToUTF8(caption) << ": " << StringToUTF8(text) << std::endl;
}

// Gives an empty caption while no application object exists.
String applicationTitle() { return Application != nullptr ? Application->Title() : String(); }

struct ButtonAnswer {
  TMsgDlgBtn button;
  int answer;
};
// MessageDlg walks this table, so its order is the order of the buttons, and the first match is
// the last choice for the default. Every TMsgDlgBtn needs an entry: a set holding only an unlisted
// button would pass the check for an empty set and leave no answer to take as default.
constexpr ButtonAnswer kButtonAnswers[] = {
    {mbYes, mrYes},     {mbNo, mrNo},         {mbOK, mrOk},           {mbCancel, mrCancel},
    {mbAbort, mrAbort}, {mbRetry, mrRetry},   {mbIgnore, mrIgnore},   {mbAll, mrAll},
    {mbNoToAll, mrNoToAll}, {mbYesToAll, mrYesToAll}, {mbHelp, mrHelp},
};

}  // namespace

TModalScope::TModalScope() {
  if (Application != nullptr) Application->BeginModal();
}

// As a destructor this also runs when a hook throws, so the modal state ends on every way out.
TModalScope::~TModalScope() {
  if (Application != nullptr) Application->EndModal();
}

void ShowMessage(const String& message) {
  TModalScope scope;
  TMessageBoxRequest request;
  request.Caption = applicationTitle();
  request.Text = message;
  request.Flags = MB_OK | MB_ICONINFORMATION;
  ShowMessageBox(request);
}

Integer MessageDlg(const String& message, TMsgDlgType dialogType, TMsgDlgButtons buttons, Integer) {
  // Also guards the default below, where front() needs at least one answer.
  if (buttons.Empty()) throw EInvalidOperation(u"A message dialog needs at least one button");
  // Both arrays are indexed by TMsgDlgType and must keep its order. Captions stop at
  // mtConfirmation, so mtCustom is tested before the lookup; icons have a fifth entry, 0, for it.
  static const char16_t* const kCaptions[] = {u"Warning", u"Error", u"Information", u"Confirm"};
  static const unsigned kIcons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
  TMessageBoxRequest request;
  request.Caption = dialogType == mtCustom ? applicationTitle() : String(kCaptions[dialogType]);
  request.Text = message;
  request.Flags = kIcons[dialogType];
  // Only the buttons asked for may remain, whatever a new request starts with.
  request.Answers.clear();
  for (const ButtonAnswer& entry : kButtonAnswers) {
    if (buttons.Contains(entry.button)) request.Answers.push_back(entry.answer);
  }
  // Yes, No and Cancel give mrYes. Retry and Abort give mrAbort, because Abort comes first in the
  // table however the set was written.
  request.DefaultAnswer = buttons.Contains(mbOK) ? mrOk : buttons.Contains(mbYes) ? mrYes : request.Answers.front();
  TModalScope scope;
  return ShowMessageBox(request);
}

int MessageBox(const String& text, const String& caption, unsigned flags) {
  TModalScope scope;
  // The qualifier is needed: a plain MessageBox would find this function first and call itself
  // without end.
  return rtl::MessageBox(text, caption, flags);
}

String InputBox(const String& caption, const String& prompt, const String& defaultValue) {
  String value = defaultValue;
  // An empty text that was confirmed is returned as empty; only a cancel brings the default back.
  return InputQuery(caption, prompt, value) ? value : defaultValue;
}

bool InputQuery(const String& caption, const String& prompt, String& value) {
  TModalScope scope;
  // The hook works on a copy, so one that edits the text and then cancels leaves the caller's
  // value alone.
  String entered = value;
  const TInputQueryHook hook = inputQueryHook.load();
  bool confirmed = false;
  if (hook != nullptr) {
    confirmed = hook(caption, prompt, entered);
  } else {
    writeLine(caption, prompt);
  }
  if (confirmed) value = entered;
  return confirmed;
}

// Returns the old hook in the same atomic step, which lets TScriptedDialogs put it back later.
TInputQueryHook SetInputQueryHook(TInputQueryHook hook) { return inputQueryHook.exchange(hook); }

TCommonDialogHook SetCommonDialogHook(TCommonDialogHook hook) { return commonDialogHook.exchange(hook); }

// --- TScriptedDialogs ----------------------------------------------------------------

TScriptedDialogs::TScriptedDialogs(std::vector<std::optional<String>> inputs, std::vector<DialogAnswer> executes)
    : inputs_(inputs.begin(), inputs.end()), executes_(executes.begin(), executes.end()) {
  TScriptedDialogs* expected = nullptr;
  // Succeeds only while no other object is registered. It comes before the hooks are set because
  // the answer functions dereference scripted without a null test.
  VELMORA_ASSERT(scripted.compare_exchange_strong(expected, this), u"Scripted dialogs are already in force");
  previousInput_ = SetInputQueryHook(&TScriptedDialogs::answerInput);
  previousDialog_ = SetCommonDialogHook(&TScriptedDialogs::answerDialog);
}

TScriptedDialogs::~TScriptedDialogs() {
  // The reverse of the constructor: the hooks go back first, so new calls no longer reach the
  // answer functions when scripted becomes null.
  SetInputQueryHook(previousInput_);
  SetCommonDialogHook(previousDialog_);
  scripted.store(nullptr);
}

// Returns a copy made under the lock, so the caller can read it while further dialogs are
// recorded.
std::vector<TScriptedDialogs::Shown> TScriptedDialogs::ShownInputs() const {
  std::lock_guard guard(lock_);
  return shownInputs_;
}

std::vector<TScriptedDialogs::Shown> TScriptedDialogs::ShownDialogs() const {
  std::lock_guard guard(lock_);
  return shownDialogs_;
}

bool TScriptedDialogs::answerInput(const String& caption, const String& prompt, String& value) {
  TScriptedDialogs& self = *scripted.load();
  std::lock_guard guard(self.lock_);
  // Recorded before the answer is chosen, so cancelled boxes are listed too. With the inputs "A"
  // and an empty optional, the first call enters "A", the second cancels, and so does a third on
  // the empty queue; all three are recorded.
  self.shownInputs_.push_back({caption, prompt});
  if (self.inputs_.empty()) return false;
  const std::optional<String> answer = self.inputs_.front();
  self.inputs_.pop_front();
  if (!answer) return false;
  value = *answer;
  return true;
}

bool TScriptedDialogs::answerDialog(TCommonDialog& dialog) {
  TScriptedDialogs& self = *scripted.load();
  std::lock_guard guard(self.lock_);
  // Subject() is read before the answer sets a file name, so the record shows the name the dialog
  // was opened with.
  self.shownDialogs_.push_back({dialog.DisplayTitle(), dialog.Subject()});
  if (self.executes_.empty()) return false;
  const DialogAnswer answer = self.executes_.front();
  // All kinds of common dialog draw from this one queue, so answers must be listed in the order
  // the dialogs run.
  self.executes_.pop_front();
  // The cast also matches TSaveDialog, which derives from TOpenDialog. An answer of plain true
  // keeps the file name already set.
  if (auto* fileDialog = dynamic_cast<TOpenDialog*>(&dialog); fileDialog != nullptr && !answer.FileName.empty()) {
    fileDialog->SetFileName(answer.FileName);
  }
  return answer.Confirmed;
}

// --- Common dialogs ------------------------------------------------------------------

TCommonDialog::TCommonDialog(TComponent* owner) : TComponent(owner) {}

String TCommonDialog::DisplayTitle() const { return title_.empty() ? DefaultTitle() : title_; }

bool TCommonDialog::Execute() {
  TModalScope scope;
  const TCommonDialogHook hook = commonDialogHook.load();
  // The hook receives the dialog itself and can store the user's choice in it before returning.
  // The scope closes only after that.
  if (hook != nullptr) return hook(*this);
  writeLine(DisplayTitle(), Subject());
  return false;
}

void TCommonDialog::DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TCommonDialog, Title); }

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}

// The defaults here and in the tables below repeat the initial values of the fields in the header,
// so each pair has to change together.
void TOpenDialog::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TOpenDialog, DefaultExt);
  VELMORA_PROPERTY(table, TOpenDialog, FileName);
  VELMORA_PROPERTY(table, TOpenDialog, Filter);
  VELMORA_PROPERTY(table, TOpenDialog, FilterIndex).Default(1);
  VELMORA_PROPERTY(table, TOpenDialog, InitialDir);
  VELMORA_PROPERTY(table, TOpenDialog, Options).Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
}

TSaveDialog::TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

TColorDialog::TColorDialog(TComponent* owner) : TCommonDialog(owner) {}

void TColorDialog::DefinePublished(TPublishedTable& table) {
  // Published under the type name TColor, on top of the type information of Integer.
  VELMORA_PROPERTY(table, TColorDialog, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(graphics::clBlack);
  VELMORA_PROPERTY(table, TColorDialog, Options).Default(TColorDialogOptions{});
}

// The dialog owns its font from the start, so Subject() and SetFont can use it without a null
// test; SetFont assigns into it and does not take over the caller's object.
TFontDialog::TFontDialog(TComponent* owner) : TCommonDialog(owner), font_(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

void TFontDialog::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TFontDialog, Font);
  VELMORA_PROPERTY(table, TFontDialog, Options).Default(TFontDialogOptions{fdEffects});
}

TPrintDialog::TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}

void TPrintDialog::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TPrintDialog, Copies).Default(0);
  VELMORA_PROPERTY(table, TPrintDialog, FromPage).Default(0);
  VELMORA_PROPERTY(table, TPrintDialog, MinPage).Default(0);
  VELMORA_PROPERTY(table, TPrintDialog, MaxPage).Default(0);
  VELMORA_PROPERTY(table, TPrintDialog, Options).Default(TPrintDialogOptions{});
  VELMORA_PROPERTY(table, TPrintDialog, PrintRange).Default(prAllPages);
  VELMORA_PROPERTY(table, TPrintDialog, ToPage).Default(0);
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) {}

}  // namespace velmora::ui
