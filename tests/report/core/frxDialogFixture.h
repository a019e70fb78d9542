/*
 * Builds small dialogs for tests out of real framework controls wrapped as report dialog controls.
 * Each wrapper creates its control in the constructor and hands it to InitControl; its typed
 * accessors then read and write that control directly, so no value is stored twice. Published
 * properties expose those values for saving and loading. RegisterDialogTestClasses has to run
 * before a saved dialog with these controls is loaded, and OrderDialog puts three of them on a
 * page.
 */
#pragma once
// Dialog controls for the dialog-page tests: an edit, a check box, a button and a panel,
// each wrapping the framework control of that kind, and a page holding an edit, a check
// box and an OK button as a user sees it.

#include "platform/rtl/ClassInfo.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClassDialogs.h"

namespace velmora::report::test {

class TfrxTestEditControl : public TfrxDialogControl {
  VELMORA_CLASS(TfrxTestEditControl, TfrxDialogControl)

 public:
  explicit TfrxTestEditControl(rtl::TComponent* owner) : TfrxDialogControl(owner) {
    SetBounds(0, 0, 120, 24);
    InitControl(new ui::TEdit(nullptr));
  }
  // The unchecked cast holds because the constructor put a TEdit into Control. Putting in another
  // kind of control would break this accessor.
  ui::TEdit* Edit() const { return static_cast<ui::TEdit*>(Control()); }
  const rtl::String& Text() const { return Edit()->Text(); }
  void SetText(const rtl::String& value) { Edit()->SetText(value); }
  static void DefinePublished(rtl::TPublishedTable& table) { VELMORA_PROPERTY(table, TfrxTestEditControl, Text); }
};

class TfrxTestCheckBoxControl : public TfrxDialogControl {
  VELMORA_CLASS(TfrxTestCheckBoxControl, TfrxDialogControl)

 public:
  explicit TfrxTestCheckBoxControl(rtl::TComponent* owner) : TfrxDialogControl(owner) {
    SetBounds(0, 0, 120, 20);
    InitControl(new ui::TCheckBox(nullptr));
  }
  ui::TCheckBox* CheckBox() const { return static_cast<ui::TCheckBox*>(Control()); }
  bool Checked() const { return CheckBox()->Checked(); }
  void SetChecked(bool value) { CheckBox()->SetChecked(value); }
  static void DefinePublished(rtl::TPublishedTable& table) {
    // Caption belongs to the base class, so it is added with the base's accessors and not through
    // the macro, which works on this class's own members.
    table.Add(u"Caption", &TfrxDialogControl::Caption, &TfrxDialogControl::SetCaption);
    VELMORA_PROPERTY(table, TfrxTestCheckBoxControl, Checked).Default(false);
  }
};

class TfrxTestButtonControl : public TfrxDialogControl {
  VELMORA_CLASS(TfrxTestButtonControl, TfrxDialogControl)

 public:
  explicit TfrxTestButtonControl(rtl::TComponent* owner) : TfrxDialogControl(owner) {
    SetBounds(0, 0, 75, 25);
    InitControl(new ui::TButton(nullptr));
  }
  ui::TButton* Button() const { return static_cast<ui::TButton*>(Control()); }
  // The result lives in the button itself, so what is set here is what the framework button uses
  // when it is clicked.
  ui::TModalResult ModalResult() const { return Button()->ModalResult(); }
  void SetModalResult(ui::TModalResult value) { Button()->SetModalResult(value); }
  static void DefinePublished(rtl::TPublishedTable& table) {
    table.Add(u"Caption", &TfrxDialogControl::Caption, &TfrxDialogControl::SetCaption);
    VELMORA_PROPERTY(table, TfrxTestButtonControl, ModalResult).Default(0);
  }
};

// A plain container: it publishes nothing beyond what its base does and needs no typed accessor.
class TfrxTestPanelControl : public TfrxDialogControl {
  VELMORA_CLASS(TfrxTestPanelControl, TfrxDialogControl)

 public:
  explicit TfrxTestPanelControl(rtl::TComponent* owner) : TfrxDialogControl(owner) {
    SetBounds(0, 0, 200, 100);
    InitControl(new ui::TPanel(nullptr));
  }
};

// Any framework control wrapped as it comes.
class TfrxTestWrappedControl : public TfrxDialogControl {
  VELMORA_CLASS(TfrxTestWrappedControl, TfrxDialogControl)

 public:
  // The control comes from the caller, so this class cannot be made from an owner alone as the
  // others can, and it is left out of the registration below.
  TfrxTestWrappedControl(rtl::TComponent* owner, ui::TControl* control) : TfrxDialogControl(owner) {
    InitControl(control);
  }
};

inline void RegisterDialogTestClasses() {
  rtl::RegisterClasses({&TfrxTestEditControl::StaticClass(), &TfrxTestCheckBoxControl::StaticClass(),
                        &TfrxTestButtonControl::StaticClass(), &TfrxTestPanelControl::StaticClass()});
}

// "Order" on a report: an edit, a check box and an OK button that ends the dialog.
struct OrderDialog {
  explicit OrderDialog(TfrxReport& report) {
    page = new TfrxDialogPage(&report);
    page->SetName(u"DialogPage1");
    page->SetCaption(u"Order");
    page->SetBounds(0, 0, 260, 140);
    edit = new TfrxTestEditControl(page);
    edit->SetName(u"Edit1");
    edit->SetBounds(16, 16, 220, 24);
    check = new TfrxTestCheckBoxControl(page);
    check->SetName(u"CheckBox1");
    check->SetBounds(16, 52, 220, 20);
    check->SetCaption(u"Extra bread");
    ok = new TfrxTestButtonControl(page);
    ok->SetName(u"OKButton");
    // The button is centred on the page: 260 - 80 leaves 180, which is 90 on either side.
    ok->SetBounds(90, 90, 80, 28);
    ok->SetCaption(u"OK");
    ok->SetModalResult(ui::mrOk);
  }
  TfrxDialogPage* page;
  TfrxTestEditControl* edit;
  TfrxTestCheckBoxControl* check;
  TfrxTestButtonControl* ok;
};

}  // namespace velmora::report::test
