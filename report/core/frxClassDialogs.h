#pragma once
// Dialog pages and dialog objects: forms a report shows before it is built. A dialog page
// owns a real form and routes the form's events to the report's script procedures; a
// dialog control wraps a framework control placed on that form. Controls that are not on
// a shown form sit on one hidden shared form.

#include <memory>

#include "platform/ui/Forms.h"
#include "report/core/frxClass.h"

namespace velmora::report {

// The form of a dialog page. Made for an owner whose Tag is 318 it is thread-safe and
// skips its designed layout (a client area of 116 x 59, key preview, and a close query
// that refuses closing until the page installs its own).
class TfrxDialogForm : public ui::TForm {
  VELMORA_CLASS(TfrxDialogForm, ui::TForm)

 public:
  // owner is only asked for its Tag; the form itself has no owner.
  explicit TfrxDialogForm(rtl::TComponent* owner);
  bool ThreadSafe() const { return FThreadSafe; }
  void SetThreadSafe(bool value) { FThreadSafe = value; }
  // Fired with the form when the user has moved or resized it.
  rtl::TNotifyEvent OnModify;

 protected:
  void MoveSizeEnded() override;

 private:
  bool FThreadSafe = false;
};

// The hidden form dialog controls sit on while no dialog page holds them. It answers two
// messages of its own about a control given as the first parameter: WM_USER + 1 makes the
// control's window (with those of the controls inside it), WM_USER + 2 takes them away.
class TParentForm : public ui::TForm {
  VELMORA_CLASS(TParentForm, ui::TForm)

 public:
  static constexpr rtl::Cardinal WM_CREATEHANDLE = 0x0400 + 1;
  static constexpr rtl::Cardinal WM_DESTROYHANDLE = 0x0400 + 2;

  // In a program that shows windows its own window is made at once.
  explicit TParentForm(rtl::TComponent* owner);
  // The two messages above; the form itself handles no other, and answers 0 to them.
  // wParam is the control's ObjectId; a number of no living control is passed over.
  rtl::NativeInt WndProc(rtl::Cardinal msg, rtl::NativeInt wParam, rtl::NativeInt lParam = 0);
};

// The one hidden parent form: made on first use (the report unit's start-up uses it), and
// at shutdown every control still on it is taken off.
TParentForm* frxParentForm();

class TfrxDialogPage;

// A report object wrapping a framework control. Geometry, visibility, anchors, caption,
// colour, enabled state, hint and font go to the control; the control's parent is the
// parent control's control, the dialog page's form, or the hidden parent form.
class TfrxDialogControl : public TfrxReportComponent {
  VELMORA_CLASS(TfrxDialogControl, TfrxReportComponent)

 public:
  explicit TfrxDialogControl(rtl::TComponent* owner);
  ~TfrxDialogControl() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  ui::TControl* Control() const { return FControl.get(); }
  // The control's button-face box at the control's place, with the control's own picture
  // when it paints itself, else with its caption.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;
  void SetVisible(bool value) override;
  void SetAnchors(TfrxAnchors value) override;
  void SetParent(TfrxComponent* value) override;
  void SetParentFont(bool value) override;
  // A control showing its old name as caption follows the rename, unless loading.
  void SetName(const String& value) override;
  bool IsAcceptAsChild(TfrxComponent* parent) override;
  // The wrapped control's answer: containers such as panels and group boxes take controls.
  bool IsAcceptControls() const override { return FControl != nullptr && FControl->AcceptsControls(); }
  bool IsOwnerDraw() const override;

  // Without a control (the bare base class) these read the defaults and keep nothing.
  String Caption() const { return FControl != nullptr ? FControl->Caption() : String(); }
  void SetCaption(const String& value);
  TColor Color() const { return FControl != nullptr ? FControl->Color() : graphics::clBtnFace; }
  void SetColor(TColor value);
  bool Enabled() const { return FControl == nullptr || FControl->Enabled(); }
  void SetEnabled(bool value);
  const String& Hint() const { return FHint; }
  void SetHint(const String& value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value);
  // Only windowed controls have a tab stop; others read True.
  bool TabStop() const;
  void SetTabStop(bool value);

  // Script procedure names, empty when unset.
  String OnClick, OnDblClick, OnEnter, OnExit, OnKeyDown, OnKeyPress, OnKeyUp, OnMouseDown, OnMouseMove, OnMouseUp;
  // Called with the page when the dialog page activates.
  rtl::TNotifyEvent OnActivate;

 protected:
  // Takes the control over, gives it the component's geometry, font and parent, and makes
  // BaseName the class name without "Tfrx" and "Control". The wrapping class's constructor
  // calls it.
  void InitControl(ui::TControl* control);
  void FontChanged() override;

 private:
  bool isFontStored() const { return !ParentFont(); }
  void updateControlParent();

  std::unique_ptr<ui::TControl, rtl::FreeObject> FControl;
  String FHint;
  bool FShowHint = false;
};

class TfrxDialogPage : public TfrxPage {
  VELMORA_CLASS(TfrxDialogPage, TfrxPage)

 public:
  // The page's form is made while the page's Tag says whether the report runs
  // thread-safe (318) or not (0).
  explicit TfrxDialogPage(rtl::TComponent* owner);
  ~TfrxDialogPage() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  TfrxDialogForm* DialogForm() const { return FForm.get(); }
  ui::TModalResult ModalResult() const { return FForm->ModalResult(); }
  void SetModalResult(ui::TModalResult value) { FForm->SetModalResult(value); }

  // Hides the form, applies Position and WindowState and routes the form's events.
  void Initialize();
  // Initialize, the border style, the form shown modally as a normal window (stay-on-top
  // again afterwards); the modal result.
  ui::TModalResult ShowModal();

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;
  bool IsContain(Extended x, Extended y) override;
  bool ChildrenArePageRelative() const override { return true; }

  ui::TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(ui::TFormBorderStyle value) { FBorderStyle = value; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  // The form's own.
  bool DoubleBuffered() const { return FForm->DoubleBuffered(); }
  void SetDoubleBuffered(bool value) { FForm->SetDoubleBuffered(value); }
  bool Scaled() const { return FForm->Scaled(); }
  void SetScaled(bool value) { FForm->SetScaled(value); }
  ui::TPosition Position() const { return FPosition; }
  void SetPosition(ui::TPosition value) { FPosition = value; }
  ui::TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(ui::TWindowState value) { FWindowState = value; }
  // The form's client size; setting it makes Width (Height) the form's outer size.
  Extended ClientWidth() const { return FForm->ClientWidth(); }
  void SetClientWidth(Extended value);
  Extended ClientHeight() const { return FForm->ClientHeight(); }
  void SetClientHeight(Extended value);

  // Script procedure names, empty when unset.
  String OnActivate, OnClick, OnDeactivate, OnHide, OnKeyDown, OnKeyPress, OnKeyUp, OnResize, OnShow, OnCloseQuery;

 protected:
  void FontChanged() override;

 private:
#define VELMORA_DIALOG_PAGE_EVENT_ACCESS(Name) \
  const String& get##Name() const { return Name; } \
  void set##Name(const String& value) { Name = value; }
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnActivate)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnClick)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnCloseQuery)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnDeactivate)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnHide)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnKeyDown)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnKeyPress)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnKeyUp)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnShow)
  VELMORA_DIALOG_PAGE_EVENT_ACCESS(OnResize)
#undef VELMORA_DIALOG_PAGE_EVENT_ACCESS
  bool isClientWidthStored() const { return FClientWidth != 0; }
  bool isClientHeightStored() const { return FClientHeight != 0; }
  void notify(const String& eventName);
  void doActivate();
  void doCloseQuery(bool& canClose);
  void doKey(const String& eventName, rtl::Word& key, rtl::TShiftState shift);
  void doKeyPress(rtl::Char& key);

  ui::TFormBorderStyle FBorderStyle = ui::bsSizeable;
  String FCaption;
  TColor FColor = graphics::clBtnFace;
  std::unique_ptr<TfrxDialogForm, rtl::FreeObject> FForm;
  ui::TPosition FPosition = ui::poScreenCenter;
  ui::TWindowState FWindowState = ui::wsNormal;
  Extended FClientWidth = 0;
  Extended FClientHeight = 0;
};

// Registers the dialog classes with the class registry.
void RegisterDialogClasses();

}  // namespace velmora::report
