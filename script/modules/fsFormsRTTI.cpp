// The forms module. Every handler starts from the integer 0, picks the branch by the class
// the member was registered under and then by the upper-cased member name.
#include "script/modules/fsFormsRTTI.h"

#include "script/modules/fsModuleTools.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::script::forms {

using namespace velmora::rtl;
using namespace velmora::ui;

namespace {


// Bits 0 to 6 (shift, alt, ctrl, left, right, middle, double) as scripts know them.
Integer shiftValue(TShiftState shift) { return static_cast<Integer>(shift.toInt() & 0x7F); }

// Shared body of the Make functions below, which differ in nothing but the Adapter type. Adapter
// must be constructible from instance and handler, which the adapters get by inheriting the base
// constructors. Returning a pointer to the base gives the Make functions one signature, so
// AddEvent can take any of them; the caller owns the new adapter.
template <class Adapter>
std::unique_ptr<TfsCustomEvent> makeAdapter(TObject* instance, TfsProcVariable* handler) {
  return std::make_unique<Adapter>(instance, handler);
}

// One row of the tables below, from which the TFunctions constructor makes an Integer constant.
// The name points at a string literal, so a row owns nothing.
struct NamedValue {
  const char16_t* name;
  Integer value;
};

// Windows virtual-key values under their usual names; the left mouse button has none.
constexpr NamedValue kVirtualKeys[] = {
    {u"VK_RBUTTON", 2},    {u"VK_CANCEL", 3},     {u"VK_MBUTTON", 4},    {u"VK_BACK", 8},       {u"VK_TAB", 9},
    {u"VK_RETURN", 13},    {u"VK_SHIFT", 16},     {u"VK_CONTROL", 17},   {u"VK_MENU", 18},      {u"VK_PAUSE", 19},
    {u"VK_CAPITAL", 20},   {u"VK_ESCAPE", 27},    {u"VK_SPACE", 32},     {u"VK_PRIOR", 33},     {u"VK_NEXT", 34},
    {u"VK_END", 35},       {u"VK_HOME", 36},      {u"VK_LEFT", 37},      {u"VK_UP", 38},        {u"VK_RIGHT", 39},
    {u"VK_DOWN", 40},      {u"VK_INSERT", 45},    {u"VK_DELETE", 46},    {u"VK_HELP", 47},      {u"VK_LWIN", 91},
    {u"VK_RWIN", 92},      {u"VK_APPS", 93},      {u"VK_NUMPAD0", 96},   {u"VK_NUMPAD1", 97},   {u"VK_NUMPAD2", 98},
    {u"VK_NUMPAD3", 99},   {u"VK_NUMPAD4", 100},  {u"VK_NUMPAD5", 101},  {u"VK_NUMPAD6", 102},  {u"VK_NUMPAD7", 103},
    {u"VK_NUMPAD8", 104},  {u"VK_NUMPAD9", 105},  {u"VK_MULTIPLY", 106}, {u"VK_ADD", 107},      {u"VK_SEPARATOR", 108},
    {u"VK_SUBTRACT", 109}, {u"VK_DECIMAL", 110},  {u"VK_DIVIDE", 111},   {u"VK_F1", 112},       {u"VK_F2", 113},
    {u"VK_F3", 114},       {u"VK_F4", 115},       {u"VK_F5", 116},       {u"VK_F6", 117},       {u"VK_F7", 118},
    {u"VK_F8", 119},       {u"VK_F9", 120},       {u"VK_F10", 121},      {u"VK_F11", 122},      {u"VK_F12", 123},
    {u"VK_NUMLOCK", 144},  {u"VK_SCROLL", 145},
};

// The mr values come from the user interface's own constants, so what a script compares with the
// result of ShowModal stays in step with it. Cursor numbers and border styles are written out.
// crSize and crSizeAll share -22, so both names select the same cursor.
constexpr NamedValue kConstants[] = {
    {u"mrNone", mrNone},         {u"mrOk", mrOk},           {u"mrCancel", mrCancel},       {u"mrAbort", mrAbort},
    {u"mrRetry", mrRetry},       {u"mrIgnore", mrIgnore},   {u"mrYes", mrYes},             {u"mrNo", mrNo},
    {u"mrAll", mrAll},           {u"mrNoToAll", mrNoToAll}, {u"mrYesToAll", mrYesToAll},   {u"crDefault", 0},
    {u"crNone", -1},             {u"crArrow", -2},          {u"crCross", -3},              {u"crIBeam", -4},
    {u"crSize", -22},            {u"crSizeNESW", -6},       {u"crSizeNS", -7},             {u"crSizeNWSE", -8},
    {u"crSizeWE", -9},           {u"crUpArrow", -10},       {u"crHourGlass", -11},         {u"crDrag", -12},
    {u"crNoDrop", -13},          {u"crHSplit", -14},        {u"crVSplit", -15},            {u"crMultiDrag", -16},
    {u"crSQLWait", -17},         {u"crNo", -18},            {u"crAppStart", -19},          {u"crHelp", -20},
    {u"crHandPoint", -21},       {u"crSizeAll", -22},       {u"bsNone", 0},                {u"bsSingle", 1},
    {u"bsSizeable", 2},          {u"bsDialog", 3},          {u"bsToolWindow", 4},          {u"bsSizeToolWin", 5},
};

}  // namespace

// ---- adapters ----

void TfsNotifyEvent::DoEvent(TObject* Sender) { CallHandler({ObjectValue(Sender)}); }
// Wraps DoEvent, bound to this adapter, in the exact event type of the control. std::any does no
// conversion, so whoever unpacks it must ask for TNotifyEvent itself. The event points back at
// this object, so the adapter must live as long as the event can still fire.
std::any TfsNotifyEvent::GetMethod() { return std::any(TNotifyEvent(this, &TfsNotifyEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsNotifyEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsNotifyEvent>(instance, handler);
}

// The event has no var parameters, so whatever the procedure leaves in its arguments is ignored. A
// left click at 10, 20 with Shift held arrives as Button 0, a Shift value with bit 0 set, then 10
// and 20.
void TfsMouseEvent::DoEvent(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  CallHandler({ObjectValue(Sender), static_cast<Integer>(Button), shiftValue(Shift), X, Y});
}
std::any TfsMouseEvent::GetMethod() { return std::any(TMouseEvent(this, &TfsMouseEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsMouseEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsMouseEvent>(instance, handler);
}

// Without a button argument, Shift moves up to position 1 and the coordinates to 2 and 3.
void TfsMouseMoveEvent::DoEvent(TObject* Sender, TShiftState Shift, Integer X, Integer Y) {
  CallHandler({ObjectValue(Sender), shiftValue(Shift), X, Y});
}
std::any TfsMouseMoveEvent::GetMethod() { return std::any(TMouseMoveEvent(this, &TfsMouseMoveEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsMouseMoveEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsMouseMoveEvent>(instance, handler);
}

// CallHandler returns the arguments as the procedure left them, in the order they went in, so
// index 1 is Key and index 0 the Sender. A procedure that leaves Key alone gets the same code
// written back, 13 in and 13 out. Changes to Shift are dropped, since the event takes it by value.
void TfsKeyEvent::DoEvent(TObject* Sender, Word& Key, TShiftState Shift) {
  std::vector<Variant> after = CallHandler({ObjectValue(Sender), static_cast<Integer>(Key), shiftValue(Shift)});
  Key = static_cast<Word>(after[1].AsInteger());
}
std::any TfsKeyEvent::GetMethod() { return std::any(TKeyEvent(this, &TfsKeyEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsKeyEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsKeyEvent>(instance, handler);
}

void TfsKeyPressEvent::DoEvent(TObject* Sender, Char& Key) {
  std::vector<Variant> after = CallHandler({ObjectValue(Sender), String(1, Key)});
  // The text may have another length by now. If the procedure turned a into AB, Key becomes A and
  // the rest is ignored; the empty case is decided before any character is read.
  String text = after[1].AsString();
  Key = text.empty() ? Char{0} : text[0];
}
std::any TfsKeyPressEvent::GetMethod() { return std::any(TKeyPressEvent(this, &TfsKeyPressEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsKeyPressEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsKeyPressEvent>(instance, handler);
}

void TfsCloseEvent::DoEvent(TObject* Sender, TCloseAction& Action) {
  std::vector<Variant> after = CallHandler({ObjectValue(Sender), static_cast<Integer>(Action)});
  Integer value = after[1].AsInteger();
  // The check comes before the cast, so a number outside the enumeration is never stored, and
  // Action keeps the caller's value when this throws. In the order registered below, 2 comes back
  // as caFree, while 4 and -1 throw.
  if (value < caNone || value > caMinimize) throw EConvertError(u"Invalid close action " + IntToStr(value));
  Action = static_cast<TCloseAction>(value);
}
std::any TfsCloseEvent::GetMethod() { return std::any(TCloseEvent(this, &TfsCloseEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsCloseEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsCloseEvent>(instance, handler);
}

// CanClose goes in with the caller's present answer and is overwritten with the procedure's, so a
// procedure that leaves it alone changes nothing.
void TfsCloseQueryEvent::DoEvent(TObject* Sender, bool& CanClose) {
  CanClose = CallHandler({ObjectValue(Sender), CanClose})[1].AsBoolean();
}
std::any TfsCloseQueryEvent::GetMethod() { return std::any(TCloseQueryEvent(this, &TfsCloseQueryEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsCloseQueryEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsCloseQueryEvent>(instance, handler);
}

// The three var parameters come back from positions 1 to 3, behind the Sender. Given 500, 300,
// True, a procedure that caps the width at 400 yields 400, 300, True. The sizes are written back
// even when Resize returns False; what happens to them then is up to the caller.
void TfsCanResizeEvent::DoEvent(TObject* Sender, Integer& NewWidth, Integer& NewHeight, bool& Resize) {
  std::vector<Variant> after = CallHandler({ObjectValue(Sender), NewWidth, NewHeight, Resize});
  NewWidth = after[1].AsInteger();
  NewHeight = after[2].AsInteger();
  Resize = after[3].AsBoolean();
}
std::any TfsCanResizeEvent::GetMethod() { return std::any(TCanResizeEvent(this, &TfsCanResizeEvent::DoEvent)); }
std::unique_ptr<TfsCustomEvent> TfsCanResizeEvent::Make(TObject* instance, TfsProcVariable* handler) {
  return makeAdapter<TfsCanResizeEvent>(instance, handler);
}

// ---- registration ----

TFunctions::TFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The three handlers are bound to this object, so the module has to stay alive for as long as
  // the script can reach a member registered with them.
  TfsCallMethodEvent call(this, &TFunctions::CallMethod);
  TfsGetValueEvent get(this, &TFunctions::GetProp);
  TfsSetValueEvent set(this, &TFunctions::SetProp);

  for (const NamedValue& constant : kConstants) AScript->AddConst(constant.name, u"Integer", constant.value);
  for (const NamedValue& key : kVirtualKeys) AScript->AddConst(key.name, u"Integer", key.value);
  // To the script these types are plain integers, which is why values such as bsDialog or taCenter
  // are added as Integer constants and not as members of an enumeration.
  for (const char16_t* name : {u"TFormBorderStyle", u"TBorderStyle", u"TAlignment", u"TLeftRight"})
    AScript->AddType(name, fvtInt);
  AScript->AddConst(u"taLeftJustify", u"Integer", 0);
  AScript->AddConst(u"taRightJustify", u"Integer", 1);
  AScript->AddConst(u"taCenter", u"Integer", 2);

  // The names follow the bit order of shiftValue, because event procedures receive Shift as that
  // number: Shift and Ctrl together arrive as 1 + 4 = 5. Reordering or inserting a name would make
  // scripts test the wrong bits.
  AScript->AddEnumSet(u"TShiftState", u"ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble");
  AScript->AddEnum(u"TAlign", u"alNone, alTop, alBottom, alLeft, alRight, alClient");
  // The order must agree with the ordinals that TfsMouseEvent passes for Button.
  AScript->AddEnum(u"TMouseButton", u"mbLeft, mbRight, mbMiddle");
  AScript->AddEnumSet(u"TAnchors", u"akLeft, akTop, akRight, akBottom");
  AScript->AddEnum(u"TBevelCut", u"bvNone, bvLowered, bvRaised, bvSpace");
  AScript->AddEnum(u"TTextLayout", u"tlTop, tlCenter, tlBottom");
  AScript->AddEnum(u"TEditCharCase", u"ecNormal, ecUpperCase, ecLowerCase");
  AScript->AddEnum(u"TScrollStyle", u"ssNone, ssHorizontal, ssVertical, ssBoth");
  AScript->AddEnum(u"TComboBoxStyle", u"csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable");
  AScript->AddEnum(u"TCheckBoxState", u"cbUnchecked, cbChecked, cbGrayed");
  AScript->AddEnum(u"TListBoxStyle", u"lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable");
  AScript->AddEnum(u"TWindowState", u"wsNormal, wsMinimized, wsMaximized");
  AScript->AddEnum(u"TFormStyle", u"fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop");
  AScript->AddEnumSet(u"TBorderIcons", u"biSystemMenu, biMinimize, biMaximize, biHelp");
  AScript->AddEnum(u"TPosition", u"poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter");
  // TfsCloseEvent reads the procedure's number as an ordinal of this type; caNone and caMinimize
  // are the two ends of its range check.
  AScript->AddEnum(u"TCloseAction", u"caNone, caHide, caFree, caMinimize");

  // The parent is given by name, and a parent registered here comes before its descendants; keep
  // that order when adding a class. The handlers later receive the class given here as ClassType,
  // so a new member needs a branch under the same class in CallMethod, GetProp or SetProp.
  TfsClassVariable* c = AScript->AddClass(&TControl::StaticClass(), u"TComponent");
  c->AddProperty(u"Parent", u"TWinControl", get, set);
  c->AddMethod(u"procedure Hide", call);
  c->AddMethod(u"procedure Show", call);
  c->AddMethod(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", call);
  // An event is registered with the factory of its adapter instead of a handler of this module.
  // The adapter's parameters have to fit the event: OnCanResize needs the one with three var
  // parameters, while OnClick gets by with the Sender.
  c->AddEvent(u"OnCanResize", &TfsCanResizeEvent::Make);
  c->AddEvent(u"OnClick", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnDblClick", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnMouseDown", &TfsMouseEvent::Make);
  c->AddEvent(u"OnMouseMove", &TfsMouseMoveEvent::Make);
  c->AddEvent(u"OnMouseUp", &TfsMouseEvent::Make);
  c->AddEvent(u"OnResize", &TfsNotifyEvent::Make);

  c = AScript->AddClass(&TWinControl::StaticClass(), u"TControl");
  c->AddMethod(u"procedure SetFocus", call);
  c->AddMethod(u"procedure Invalidate", call);
  c->AddEvent(u"OnEnter", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnExit", &TfsNotifyEvent::Make);
  // OnKeyDown and OnKeyUp deliver a code to compare with the VK constants, OnKeyPress delivers a
  // character, hence the two adapters.
  c->AddEvent(u"OnKeyDown", &TfsKeyEvent::Make);
  c->AddEvent(u"OnKeyPress", &TfsKeyPressEvent::Make);
  c->AddEvent(u"OnKeyUp", &TfsKeyEvent::Make);

  // Registered without members, these classes give scripts their names and their place in the
  // hierarchy.
  AScript->AddClass(&TCustomControl::StaticClass(), u"TWinControl");
  AScript->AddClass(&TGraphicControl::StaticClass(), u"TControl");
  AScript->AddClass(&TGroupBox::StaticClass(), u"TWinControl");
  AScript->AddClass(&TLabel::StaticClass(), u"TControl");
  AScript->AddClass(&TEdit::StaticClass(), u"TWinControl");
  AScript->AddClass(&TMemo::StaticClass(), u"TWinControl");

  c = AScript->AddClass(&TCustomComboBox::StaticClass(), u"TWinControl");
  c->AddProperty(u"DroppedDown", u"Boolean", get, set);
  c->AddProperty(u"ItemIndex", u"Integer", get, set);
  c->AddEvent(u"OnChange", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnDropDown", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnCloseUp", &TfsNotifyEvent::Make);

  AScript->AddClass(&TComboBox::StaticClass(), u"TCustomComboBox");
  AScript->AddClass(&TButton::StaticClass(), u"TWinControl");
  AScript->AddClass(&TCheckBox::StaticClass(), u"TWinControl");
  AScript->AddClass(&TRadioButton::StaticClass(), u"TWinControl");

  c = AScript->AddClass(&TCustomListBox::StaticClass(), u"TWinControl");
  c->AddProperty(u"ItemIndex", u"Integer", get, set);
  // Without a setter the count is read-only, and SetProp has no branch for it.
  c->AddProperty(u"SelCount", u"Integer", get);
  // An indexed property goes through CallMethod, since its index travels in the parameters.
  // Reading arrives as SELECTED.GET with the index at 0, writing as SELECTED.SET with the new
  // value behind it at 1.
  c->AddIndexProperty(u"Selected", u"Integer", u"Boolean", call);

  AScript->AddClass(&TListBox::StaticClass(), u"TCustomListBox");
  AScript->AddClass(&TControlScrollBar::StaticClass(), u"TPersistent");
  AScript->AddClass(&TScrollingWinControl::StaticClass(), u"TWinControl");
  AScript->AddClass(&TScrollBox::StaticClass(), u"TScrollingWinControl");

  c = AScript->AddClass(&TCustomForm::StaticClass(), u"TScrollingWinControl");
  c->AddMethod(u"procedure Close", call);
  // Hide and Show are registered again at this level, so calls that resolve here arrive with
  // TCustomForm as ClassType and take the form branch of CallMethod.
  c->AddMethod(u"procedure Hide", call);
  c->AddMethod(u"procedure Show", call);
  c->AddMethod(u"function ShowModal: Integer", call);
  c->AddEvent(u"OnActivate", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnClose", &TfsCloseEvent::Make);
  c->AddEvent(u"OnCloseQuery", &TfsCloseQueryEvent::Make);
  c->AddEvent(u"OnCreate", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnDestroy", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnDeactivate", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnHide", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnPaint", &TfsNotifyEvent::Make);
  c->AddEvent(u"OnShow", &TfsNotifyEvent::Make);
  c->AddProperty(u"Canvas", u"TCanvas", get);
  c->AddProperty(u"ModalResult", u"Integer", get, set);

  AScript->AddClass(&TForm::StaticClass(), u"TCustomForm");
  AScript->AddClass(&TDataModule::StaticClass(), u"TComponent");

  c = AScript->AddClass(&TApplication::StaticClass(), u"TComponent");
  c->AddMethod(u"procedure Minimize", call);
  c->AddMethod(u"procedure ProcessMessages", call);
  c->AddMethod(u"procedure Restore", call);
  c->AddProperty(u"ExeName", u"String", get);

  // The variable's type names TApplication, registered just above. The global is read at this
  // moment, so a script built before the application object exists would not see it later.
  AScript->AddVariable(u"Application", u"TApplication", ObjectValue(ui::Application));
}

std::unique_ptr<TfsRTTIModule> TFunctions::Make(TfsScript* script) { return std::make_unique<TFunctions>(script); }

// ClassType is the class that registered the member, not the class of Instance: SetFocus on an
// edit arrives with TWinControl. That is why the pointers are compared for equality and not by
// descent. A class and name without a branch fall through and return 0 with no error, so a new
// AddMethod needs its branch here.
Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = 0;
  if (ClassType == &TControl::StaticClass()) {
    auto* control = static_cast<TControl*>(Instance);
    if (MethodName == u"HIDE") control->Hide();
    else if (MethodName == u"SHOW") control->Show();
    else if (MethodName == u"SETBOUNDS")
      control->SetBounds(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsInteger(), ModuleArg(Params, 2).AsInteger(),
                         ModuleArg(Params, 3).AsInteger());
  } else if (ClassType == &TWinControl::StaticClass()) {
    auto* control = static_cast<TWinControl*>(Instance);
    if (MethodName == u"SETFOCUS") control->SetFocus();
    else if (MethodName == u"INVALIDATE") control->Invalidate();
  } else if (ClassType == &TCustomListBox::StaticClass()) {
    auto* list = static_cast<TCustomListBox*>(Instance);
    if (MethodName == u"SELECTED.GET") result = list->Selected(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"SELECTED.SET") list->SetSelected(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsBoolean());
  } else if (ClassType == &TCustomForm::StaticClass()) {
    auto* form = static_cast<TCustomForm*>(Instance);
    if (MethodName == u"CLOSE") form->Close();
    else if (MethodName == u"HIDE") form->Hide();
    else if (MethodName == u"SHOW") form->Show();
    else if (MethodName == u"SHOWMODAL") result = form->ShowModal();
  } else if (ClassType == &TApplication::StaticClass()) {
    auto* application = static_cast<TApplication*>(Instance);
    if (MethodName == u"MINIMIZE") application->Minimize();
    else if (MethodName == u"PROCESSMESSAGES") application->ProcessMessages();
    else if (MethodName == u"RESTORE") application->Restore();
  }
  // Procedures leave the initial 0 in place; SELECTED.GET and SHOWMODAL replace it.
  return result;
}

// Serves the properties registered with get. Parent and Canvas are objects and go through
// ObjectValue, the others are returned as plain values. ItemIndex appears twice because the combo
// box and the list box each register it for themselves.
Variant TFunctions::GetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName) {
  Variant result = 0;
  if (ClassType == &TControl::StaticClass()) {
    if (PropName == u"PARENT") result = ObjectValue(static_cast<TControl*>(Instance)->Parent());
  } else if (ClassType == &TCustomComboBox::StaticClass()) {
    auto* combo = static_cast<TCustomComboBox*>(Instance);
    if (PropName == u"DROPPEDDOWN") result = combo->DroppedDown();
    else if (PropName == u"ITEMINDEX") result = combo->ItemIndex();
  } else if (ClassType == &TCustomListBox::StaticClass()) {
    auto* list = static_cast<TCustomListBox*>(Instance);
    if (PropName == u"SELCOUNT") result = list->SelCount();
    else if (PropName == u"ITEMINDEX") result = list->ItemIndex();
  } else if (ClassType == &TCustomForm::StaticClass()) {
    auto* form = static_cast<TCustomForm*>(Instance);
    if (PropName == u"CANVAS") result = ObjectValue(form->Canvas());
    else if (PropName == u"MODALRESULT") result = form->ModalResult();
  } else if (ClassType == &TApplication::StaticClass()) {
    if (PropName == u"EXENAME") result = static_cast<TApplication*>(Instance)->ExeName();
  }
  return result;
}

// Serves the properties registered with set; a name without a branch is ignored without an error.
void TFunctions::SetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName, const Variant& Value) {
  if (ClassType == &TControl::StaticClass()) {
    // The cast is not checked at run time. It relies on Value holding a TWinControl or a
    // descendant, the type the property is declared with; a null pointer stays null.
    if (PropName == u"PARENT") static_cast<TControl*>(Instance)->SetParent(static_cast<TWinControl*>(InstanceOf(Value)));
  } else if (ClassType == &TCustomComboBox::StaticClass()) {
    auto* combo = static_cast<TCustomComboBox*>(Instance);
    if (PropName == u"DROPPEDDOWN") combo->SetDroppedDown(Value.AsBoolean());
    else if (PropName == u"ITEMINDEX") combo->SetItemIndex(Value.AsInteger());
  } else if (ClassType == &TCustomListBox::StaticClass()) {
    if (PropName == u"ITEMINDEX") static_cast<TCustomListBox*>(Instance)->SetItemIndex(Value.AsInteger());
  } else if (ClassType == &TCustomForm::StaticClass()) {
    if (PropName == u"MODALRESULT") static_cast<TCustomForm*>(Instance)->SetModalResult(Value.AsInteger());
  }
}

// Hands over the factory, not a module object, so a separate TFunctions is built for the script
// passed to Make.
void RegisterModule() { AppendRTTIModule(&TFunctions::Make, TfsFormsRTTI::StaticClass()); }

}  // namespace velmora::script::forms
