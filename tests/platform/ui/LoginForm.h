/*
 * Gives UI tests a login form whose layout and event bindings are read from embedded XML instead
 * of being built in code. registerLoginForm has to run before the form is loaded by name, since
 * the class, its resource and the handlers are all found through what it registers. Handlers
 * report through log and ticks, which tests read afterwards, and closeAction lets a test choose in
 * advance how a close ends.
 */
#pragma once
// A small form read from its XML description, as the program's screens are: two edits in
// a panel, OK (Default) and Cancel (Cancel) buttons, a disabled button, a radio group and
// a stopped timer. Its handlers log what ran.

#include <span>
#include <string>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Resources.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::ui::testing {

using rtl::Char;
using rtl::String;
using rtl::TObject;

// Names tie this text to the class below: an object's name must match the string its accessor
// looks up, and an ident given for an event must match a method listed in DefineMethods. TabOrder
// counts separately within each parent, so Edit1 and Edit2 are 0 and 1 inside Panel1 while Panel1,
// OK and Cancel are 0, 1 and 2 on the form.
inline constexpr char kLoginFormXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<object class="TLoginForm" name="LoginForm">
  <integer name="Width">400</integer>
  <integer name="Height">240</integer>
  <string name="Caption">Log in</string>
  <ident name="OnActivate">FormActivate</ident>
  <ident name="OnClose">FormClose</ident>
  <object class="TPanel" name="Panel1">
    <integer name="Width">300</integer>
    <integer name="Height">80</integer>
    <integer name="TabOrder">0</integer>
    <object class="TEdit" name="Edit1">
      <integer name="Left">10</integer>
      <integer name="Top">10</integer>
      <integer name="Width">200</integer>
      <integer name="Height">24</integer>
      <integer name="TabOrder">0</integer>
      <ident name="OnKeyPress">Edit1KeyPress</ident>
    </object>
    <object class="TEdit" name="Edit2">
      <integer name="Left">10</integer>
      <integer name="Top">40</integer>
      <integer name="Width">200</integer>
      <integer name="Height">24</integer>
      <integer name="TabOrder">1</integer>
      <string name="PasswordChar">*</string>
    </object>
  </object>
  <object class="TButton" name="OK">
    <integer name="Left">10</integer>
    <integer name="Top">190</integer>
    <integer name="Width">80</integer>
    <integer name="Height">30</integer>
    <ident name="OnClick">OKClick</ident>
    <integer name="TabOrder">1</integer>
    <string name="Caption">OK</string>
    <ident name="Default">True</ident>
    <integer name="ModalResult">1</integer>
  </object>
  <object class="TButton" name="Cancel">
    <integer name="Left">100</integer>
    <integer name="Top">190</integer>
    <integer name="Width">80</integer>
    <integer name="Height">30</integer>
    <integer name="TabOrder">2</integer>
    <string name="Caption">Cancel</string>
    <ident name="Cancel">True</ident>
    <integer name="ModalResult">2</integer>
  </object>
  <object class="TButton" name="Locked">
    <integer name="Left">190</integer>
    <integer name="Top">190</integer>
    <integer name="Width">80</integer>
    <integer name="Height">30</integer>
    <ident name="Enabled">False</ident>
    <ident name="OnClick">LockedClick</ident>
    <integer name="TabOrder">3</integer>
    <string name="Caption">Locked</string>
  </object>
  <object class="TRadioGroup" name="Payment">
    <integer name="Left">310</integer>
    <integer name="Width">80</integer>
    <integer name="Height">80</integer>
    <integer name="TabOrder">4</integer>
    <string name="Caption">Pay</string>
    <list name="Items.Strings">
      <string>Card</string>
      <string>Cash</string>
    </list>
    <integer name="ItemIndex">0</integer>
  </object>
  <object class="TTimer" name="Timer1">
    <ident name="Enabled">False</ident>
    <integer name="Interval">100</integer>
    <ident name="OnTimer">Timer1Timer</ident>
  </object>
</object>
)";

class TLoginForm : public TForm {
  VELMORA_CLASS(TLoginForm, TForm)

 public:
  explicit TLoginForm(rtl::TComponent* owner) : TForm(owner) {}

  // Looks the component up by name on each call, so no pointer is kept that could outlive it. A
  // missing component and one of another type end in the same exception, because dynamic_cast
  // yields null for both.
  template <class T>
  T& part(const String& name) const {
    auto* component = dynamic_cast<T*>(FindComponent(name));
    if (component == nullptr) throw rtl::Exception(u"No " + name + u" on the login form");
    return *component;
  }
  TEdit& Edit1() const { return part<TEdit>(u"Edit1"); }
  TEdit& Edit2() const { return part<TEdit>(u"Edit2"); }
  TButton& OK() const { return part<TButton>(u"OK"); }
  // The component itself is named Cancel in the XML, and that is the name to look up.
  TButton& CancelButton() const { return part<TButton>(u"Cancel"); }
  TButton& Locked() const { return part<TButton>(u"Locked"); }
  TTimer& Timer1() const { return part<TTimer>(u"Timer1"); }

  void FormActivate(TObject*) { log.push_back("activate"); }
  void FormClose(TObject*, rtl::TCloseAction& action) {
    log.push_back("close");
    // action is passed by reference, so this assignment is the form's answer to the close; set
    // closeAction before closing to get something other than caHide.
    action = closeAction;
  }
  // Enter in the first box moves on to the password instead of pressing OK.
  void Edit1KeyPress(TObject*, Char& key) {
    if (key != u'\r') return;
    // key is a reference too: zeroing it marks the character as handled, so the edit does not go
    // on to process Enter after the focus has moved.
    key = 0;
    Edit2().SetFocus();
  }
  void OKClick(TObject*) { log.push_back("ok"); }
  // Locked is disabled in the XML, so a "locked" entry in the log means that a click got through
  // to a disabled button.
  void LockedClick(TObject*) { log.push_back("locked"); }
  void Timer1Timer(TObject*) {
    log.push_back("tick");
    // The third tick sets the modal result. Later ticks are still logged but leave the result
    // alone, as the test is for equality and ticks is not reset here. The XML leaves Timer1
    // disabled, so nothing counts until it is enabled.
    if (++ticks == 3) SetModalResult(mrOk);
  }

  static void DefineMethods(rtl::TMethodTable& table) {
    VELMORA_METHOD(table, TLoginForm, FormActivate);
    VELMORA_METHOD(table, TLoginForm, FormClose);
    VELMORA_METHOD(table, TLoginForm, Edit1KeyPress);
    VELMORA_METHOD(table, TLoginForm, OKClick);
    VELMORA_METHOD(table, TLoginForm, LockedClick);
    VELMORA_METHOD(table, TLoginForm, Timer1Timer);
  }

  std::vector<std::string> log;
  int ticks = 0;
  rtl::TCloseAction closeAction = rtl::caHide;
};

inline void registerLoginForm() {
  rtl::RegisterClass(TLoginForm::StaticClass());
  // The resource carries the class name, which links the XML to the class. The size drops the
  // literal's terminating zero, leaving only the XML text, and the array has static storage, so
  // the span stays valid for the whole run.
  rtl::RegisterResource(rtl::RT_RCDATA, u"TLoginForm",
                        std::span(reinterpret_cast<const rtl::Byte*>(kLoginFormXml), sizeof(kLoginFormXml) - 1));
}

}  // namespace velmora::ui::testing
