// The dialogs module. The handler starts from the integer 0; Execute is dispatched by the
// class it was registered under, the three functions by their upper-cased names.
#include "script/modules/fsDialogsRTTI.h"

#include "script/modules/fsModuleTools.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"

namespace velmora::script::dialogs {

using namespace velmora::rtl;
using namespace velmora::ui;

namespace {


// The low byte names the type; a byte beyond the last type is refused.
TMsgDlgType dialogType(Integer value) {
  // Masking leaves 0 through 255, so only the upper bound needs a test. 0x0103 becomes 3 and is
  // accepted, while -1 becomes 255 and is refused.
  Integer type = value & 0xFF;
  if (type > mtCustom) throw EConvertError(u"Invalid message dialog type " + IntToStr(type));
  return static_cast<TMsgDlgType>(type);
}

}  // namespace

// The enumerations and sets come before the functions because the declaration of MessageDlg names
// TMsgDlgType and TMsgDlgButtons.
TFunctions::TFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // One event is enough: the module registers methods and functions but no properties.
  TfsCallMethodEvent call(this, &TFunctions::CallMethod);

  AScript->AddEnumSet(u"TOpenOptions",
                      u"ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, ofNoValidate, "
                      u"ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,"
                      u"ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, "
                      u"ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing");
  AScript->AddEnum(u"TFileEditStyle", u"fsEdit, fsComboBox");
  AScript->AddEnumSet(u"TColorDialogOptions", u"cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor");
  AScript->AddEnumSet(u"TFontDialogOptions",
                      u"fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
                      u"fdNoOEMFonts,fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  fdNoVectorFonts,fdShowHelp, "
                      u"fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton");
  AScript->AddEnum(u"TFontDialogDevice", u"fdScreen, fdPrinter, fdBoth");
  AScript->AddEnum(u"TPrintRange", u"prAllPages, prSelection, prPageNums");
  AScript->AddEnumSet(u"TPrintDialogOptions",
                      u"poPrintToFile, poPageNums, poSelection,poWarning, poHelp, poDisablePrintToFile");
  // The order has to match the C++ enumeration, since dialogType casts the number directly.
  AScript->AddEnum(u"TMsgDlgType", u"mtWarning, mtError, mtInformation, mtConfirmation, mtCustom");
  // Eleven buttons at one bit each fit into the sixteen bits that CallMethod keeps of the
  // argument.
  AScript->AddEnumSet(u"TMsgDlgButtons",
                      u"mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp");

  // Execute is registered once, on the common ancestor, so the handler sees TCommonDialog as the
  // class whichever dialog the script runs. The ancestor named here, TComponent, is registered by
  // the classes module.
  AScript->AddClass(&TCommonDialog::StaticClass(), u"TComponent")->AddMethod(u"function Execute: Boolean", call);
  AScript->AddClass(&TOpenDialog::StaticClass(), u"TCommonDialog");
  AScript->AddClass(&TSaveDialog::StaticClass(), u"TCommonDialog");
  AScript->AddClass(&TColorDialog::StaticClass(), u"TCommonDialog");
  AScript->AddClass(&TFontDialog::StaticClass(), u"TCommonDialog");
  AScript->AddClass(&TPrintDialog::StaticClass(), u"TCommonDialog");
  AScript->AddClass(&TPrinterSetupDialog::StaticClass(), u"TCommonDialog");

  // These three belong to no class, so the handler recognises them by name alone.
  AScript->AddMethod(
      u"function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): Integer",
      call, u"ctOther");
  AScript->AddMethod(u"function InputBox(ACaption, APrompt, ADefault: string): string", call, u"ctOther");
  AScript->AddMethod(u"function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", call, u"ctOther");
}

std::unique_ptr<TfsRTTIModule> TFunctions::Make(TfsScript* script) { return std::make_unique<TFunctions>(script); }

Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = 0;
  // Both class and name are tested, because the cast below is valid only for an Execute registered
  // on TCommonDialog.
  if (ClassType == &TCommonDialog::StaticClass() && MethodName == u"EXECUTE") {
    result = static_cast<TCommonDialog*>(Instance)->Execute();
  } else if (MethodName == u"INPUTBOX") {
    result = InputBox(ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1).AsString(), ModuleArg(Params, 2).AsString());
  } else if (MethodName == u"INPUTQUERY") {
    // InputQuery changes its last argument, so the script's starting text is copied into a local
    // first.
    String value = ModuleArg(Params, 2).AsString();
    result = InputQuery(ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1).AsString(), value);
    // The third argument is written back even when the result is False; the text is then whatever
    // InputQuery left in the local.
    VarArrayPut(Params, value, {2});
  } else if (MethodName == u"MESSAGEDLG") {
    // The mask is applied before widening to 64 bits. Without it a negative integer would be
    // sign-extended and set all the upper bits; -1 becomes 0xFFFF instead.
    auto buttons = TMsgDlgButtons::fromInt(static_cast<std::uint64_t>(ModuleArg(Params, 2).AsInteger() & 0xFFFF));
    // dialogType runs while the arguments are evaluated, so an invalid type raises before any box
    // is shown.
    result = MessageDlg(ModuleArg(Params, 0).AsString(), dialogType(ModuleArg(Params, 1).AsInteger()), buttons,
                        ModuleArg(Params, 3).AsInteger());
  }
  return result;
}

// The factory lets each script have its own TFunctions, and the class passed with it identifies
// the module.
void RegisterModule() { AppendRTTIModule(&TFunctions::Make, TfsDialogsRTTI::StaticClass()); }

}  // namespace velmora::script::dialogs
