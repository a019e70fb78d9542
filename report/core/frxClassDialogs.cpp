/*
 * Lets a report page run as a live dialog: a dialog page holds a real form, and a dialog control
 * wraps a real UI control. The setters for bounds, anchors and hints keep the value in the report
 * object and pass it on to the wrapped control; what was set before the control existed reaches it
 * in InitControl. A control without a usable parent waits on one shared hidden form, which also
 * makes and drops window peers when sent a message. ShowModal connects the form's events to the
 * report's script through Initialize, runs the form, and carries the user's moves and resizes back
 * into the page.
 */
#include "report/core/frxClassDialogs.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UIBackend.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;
using detail::rnd;

namespace {

// The page's Tag while its form is made, when the report runs thread-safe.
constexpr NativeInt kThreadSafeTag = 318;

// A raised button face: the fill, light top and left edges, dark bottom and right ones.
void drawButtonFace(TCanvas& canvas, const TRect& box) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(box);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetColor(clBtnHighlight);
  // Right and Bottom lie just outside the box, so the edges are drawn one pixel inside: a box from
  // 0 to 28 has its dark edges at 27.
  canvas.MoveTo(box.Left, box.Bottom - 1);
  canvas.LineTo(box.Left, box.Top);
  canvas.LineTo(box.Right - 1, box.Top);
  canvas.Pen().SetColor(clBtnShadow);
  canvas.LineTo(box.Right - 1, box.Bottom - 1);
  canvas.LineTo(box.Left, box.Bottom - 1);
}

// The report and the UI each have their own anchor type, so the members are mapped one by one and
// the result does not depend on the order of either enumeration.
ui::TAnchors toControlAnchors(TfrxAnchors anchors) {
  ui::TAnchors result;
  if (anchors.Contains(fraLeft)) result.Include(ui::akLeft);
  if (anchors.Contains(fraTop)) result.Include(ui::akTop);
  if (anchors.Contains(fraRight)) result.Include(ui::akRight);
  if (anchors.Contains(fraBottom)) result.Include(ui::akBottom);
  return result;
}

// Hidden controls stay on it until a page takes them; those left at shutdown are taken
// off before it goes, so that no control keeps pointing at it.
struct ParentFormHolder {
  ParentFormHolder() : form(ui::TCustomForm::CreateNew<TParentForm>(nullptr)) {}
  ~ParentFormHolder() {
    while (form->ControlCount() > 0) form->Controls(0)->SetParent(nullptr);
    TObject::Free(form);
  }
  TParentForm* form;
};

// A parent's window before its controls', as the window system nests them.
void makeWindows(ui::TUIBackend& backend, ui::TControl& control) {
  // A control that already has a peer keeps it, so calling this again on a tree only fills in the
  // controls added since.
  if (control.Peer() == nullptr) control.SetPeer(backend.CreatePeer(control));
  if (auto* container = dynamic_cast<ui::TWinControl*>(&control)) {
    for (Integer i = 0; i < container->ControlCount(); ++i) makeWindows(backend, *container->Controls(i));
  }
}

// The reverse order of makeWindows: the children lose their peers before the parent does, so no
// child window outlives the one it is nested in.
void dropWindows(ui::TControl& control) {
  if (auto* container = dynamic_cast<ui::TWinControl*>(&control)) {
    for (Integer i = 0; i < container->ControlCount(); ++i) dropWindows(*container->Controls(i));
  }
  control.SetPeer(nullptr);
}

// Null when there is no application object or it has no backend. Callers must test for that; the
// controls then simply stay without peers.
ui::TUIBackend* windowSystem() { return ui::Application != nullptr ? ui::Application->Backend() : nullptr; }

}  // namespace

TParentForm::TParentForm(TComponent* owner) : ui::TForm(owner) {
  if (ui::TUIBackend* backend = windowSystem()) makeWindows(*backend, *this);
}

// Handles only the two handle messages, and the result is 0 whether or not anything was done, so a
// sender cannot tell from it that the control was gone.
NativeInt TParentForm::WndProc(Cardinal msg, NativeInt wParam, NativeInt) {
  if (msg != WM_CREATEHANDLE && msg != WM_DESTROYHANDLE) return 0;
  // The control comes as its object number, which no later object takes, so a message about
  // a control freed meanwhile finds nothing.
  auto* control = dynamic_cast<ui::TControl*>(TObject::FindLiveObject(static_cast<std::uint64_t>(wParam)));
  if (control == nullptr) return 0;
  if (msg == WM_DESTROYHANDLE) {
    // Dropping peers needs no backend, so it is done before the window system is asked for and
    // works even when there is none.
    dropWindows(*control);
  } else if (ui::TUIBackend* backend = windowSystem()) {
    makeWindows(*backend, *control);
  }
  return 0;
}

TParentForm* frxParentForm() {
  // Built on the first call and destroyed at program exit, when the holder's destructor detaches
  // the controls still on it.
  static ParentFormHolder holder;
  return holder.form;
}

// --- Dialog component --------------------------------------------------------------------

void TfrxDialogComponent::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  // The icon has a fixed size, so the component's own bounds are forced to it on each drawing,
  // whatever was stored before.
  SetWidth(28);
  SetHeight(28);
  // Only the position is scaled, not the icon: with AbsLeft 10, scaleX 2 and offsetX 5 the face
  // runs from 25 to 53, still 28 pixels wide.
  const Integer x = rnd(offsetX + AbsLeft() * scaleX), y = rnd(offsetY + AbsTop() * scaleY);
  drawButtonFace(canvas, TRect{x, y, x + 28, y + 28});
  const TfrxObjectCollection& objects = GetObjectCollection();
  for (Integer i = 0; i < objects.Count(); ++i) {
    const TfrxObjectItem& item = objects.Items(i);
    // The class must match exactly, so a derived component does not pick up its ancestor's
    // picture. With no matching item the bare button face remains.
    if (item.ClassRef == ClassType() && item.ButtonBmp != nullptr) {
      canvas.Draw(x + 6, y + 6, *item.ButtonBmp);
      break;
    }
  }
  canvas.Font().SetName(u"Tahoma");
  canvas.Font().SetSize(8);
  canvas.Font().SetStyle({});
  canvas.Font().SetColor(clBlack);
  canvas.Brush().SetStyle(bsClear);
  // The name is centred on the middle of the icon and may stick out on both sides: a text 40
  // pixels wide starts at x - 6.
  canvas.TextOut(x + 14 - canvas.TextWidth(Name()) / 2, y + 28 + 4, Name());
}

// --- Dialog form ---------------------------------------------------------------------------

TfrxDialogForm::TfrxDialogForm(TComponent* owner)
    : ui::TForm(nullptr), FThreadSafe(owner != nullptr && owner->Tag() == kThreadSafeTag) {
  // A thread-safe form keeps the inherited defaults and does not get the close refusal below. The
  // owner is read only for its Tag and is not passed to the base, so it does not own the form.
  if (FThreadSafe) return;
  SetBounds(0, 0, 116, 59);
  SetKeyPreview(true);
  // Nothing closes the form until its page routes the question.
  OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
}

// The handler is the one ShowModal installs; before the first ShowModal there is none and the move
// goes unreported.
void TfrxDialogForm::MoveSizeEnded() {
  if (OnModify) OnModify(this);
}

// --- Dialog control ------------------------------------------------------------------------

TfrxDialogControl::TfrxDialogControl(TComponent* owner) : TfrxReportComponent(owner) { SetParentFont(true); }

TfrxDialogControl::~TfrxDialogControl() = default;

// The default for ParentFont has to agree with the constructor, which switches it on; change the
// two together.
void TfrxDialogControl::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxComponent, Anchors).Default(TfrxAnchors{fraLeft, fraTop});
  VELMORA_PROPERTY(table, TfrxComponent, Left);
  VELMORA_PROPERTY(table, TfrxComponent, Top);
  VELMORA_PROPERTY(table, TfrxComponent, Width);
  VELMORA_PROPERTY(table, TfrxComponent, Height);
  VELMORA_PROPERTY(table, TfrxComponent, Font).Stored(&TfrxDialogControl::isFontStored);
  VELMORA_PROPERTY(table, TfrxComponent, GroupIndex).Default(0);
  VELMORA_PROPERTY(table, TfrxComponent, ParentFont).Default(true);
  VELMORA_PROPERTY(table, TfrxDialogControl, Enabled).Default(true);
  VELMORA_PROPERTY(table, TfrxDialogControl, Hint);
  VELMORA_PROPERTY(table, TfrxDialogControl, ShowHint).Default(false);
  VELMORA_PROPERTY(table, TfrxComponent, Visible).Default(true);
}

// Takes ownership of the control, which must not be null, and frees the one held before. FControl
// is set first because updateControlParent does nothing without it. Caption, colour and the
// enabled state are not copied here, as this class keeps no copy of them.
void TfrxDialogControl::InitControl(ui::TControl* control) {
  FControl.reset(control);
  control->SetBounds(rnd(Left()), rnd(Top()), rnd(Width()), rnd(Height()));
  control->Font()->Assign(Font());
  control->SetAnchors(toControlAnchors(Anchors()));
  control->SetVisible(Visible());
  control->SetHint(FHint);
  control->SetShowHint(FShowHint);
  // Comes last, so the control reaches its parent with its bounds, font, anchors and visibility
  // already in place.
  updateControlParent();
}

// The field keeps a hint set before the control exists, and InitControl applies it later.
// SetShowHint works the same way.
void TfrxDialogControl::SetHint(const String& value) {
  FHint = value;
  if (FControl != nullptr) FControl->SetHint(value);
}

void TfrxDialogControl::SetShowHint(bool value) {
  FShowHint = value;
  if (FControl != nullptr) FControl->SetShowHint(value);
}

void TfrxDialogControl::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  const Integer x = rnd(offsetX + AbsLeft() * scaleX), y = rnd(offsetY + AbsTop() * scaleY);
  // The size is rounded apart from the position, so a control does not grow or shrink by a pixel
  // when the offset changes.
  const TRect box{x, y, x + rnd(Width() * scaleX), y + rnd(Height() * scaleY)};
  // The lock is held until the end of the method, so an early return added in between would have
  // to unlock the canvas too.
  canvas.Lock();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(box);
  // A control that paints itself does so on a button face of its own rounded size; the
  // window system's controls have no picture here and show their caption instead.
  auto* graphic = dynamic_cast<ui::TGraphicControl*>(FControl.get());
  auto* custom = dynamic_cast<ui::TCustomControl*>(FControl.get());
  if (graphic != nullptr || custom != nullptr) {
    TBitmap picture;
    // At least one pixel each way, so a control of zero width or height still gets a usable
    // bitmap.
    picture.SetSize(std::max(1, rnd(Width())), std::max(1, rnd(Height())));
    picture.Canvas().Brush().SetStyle(bsSolid);
    picture.Canvas().Brush().SetColor(clBtnFace);
    picture.Canvas().FillRect(TRect{0, 0, picture.Width(), picture.Height()});
    if (graphic != nullptr) graphic->PaintTo(picture.Canvas());
    else custom->PaintTo(picture.Canvas());
    // Copied unscaled when the sizes agree, which keeps the picture sharp. A control 75 wide at
    // scale 2 has a box of 150 and a picture of 75, so it is stretched.
    if (box.Right - box.Left == picture.Width() && box.Bottom - box.Top == picture.Height()) canvas.Draw(x, y, picture);
    else canvas.StretchDraw(box, picture);
  } else if (FControl != nullptr && !FControl->Caption().empty()) {
    canvas.Font().Assign(FControl->Font());
    canvas.Brush().SetStyle(bsClear);
    const TSize size = canvas.TextExtent(FControl->Caption());
    // In a box 100 wide, a caption of 60 starts 20 pixels in. A caption of 140 starts 20 pixels
    // before the box, and the clipping cuts both of its ends evenly.
    canvas.ExtTextOut(x + (box.Right - box.Left - size.cx) / 2, y + (box.Bottom - box.Top - size.cy) / 2, ETO_CLIPPED,
                      &box, FControl->Caption());
  }
  canvas.Unlock();
}

// The base receives the value unrounded and only the control gets whole pixels, so fractions are
// not lost from the report object. The other three bounds setters follow the same pattern.
void TfrxDialogControl::SetLeft(Extended value) {
  TfrxReportComponent::SetLeft(value);
  if (FControl != nullptr) FControl->SetLeft(rnd(value));
}

void TfrxDialogControl::SetTop(Extended value) {
  TfrxReportComponent::SetTop(value);
  if (FControl != nullptr) FControl->SetTop(rnd(value));
}

void TfrxDialogControl::SetWidth(Extended value) {
  TfrxReportComponent::SetWidth(value);
  if (FControl != nullptr) FControl->SetWidth(rnd(value));
}

void TfrxDialogControl::SetHeight(Extended value) {
  TfrxReportComponent::SetHeight(value);
  if (FControl != nullptr) FControl->SetHeight(rnd(value));
}

void TfrxDialogControl::SetVisible(bool value) {
  TfrxReportComponent::SetVisible(value);
  if (FControl != nullptr) FControl->SetVisible(value);
}

void TfrxDialogControl::SetAnchors(TfrxAnchors value) {
  TfrxReportComponent::SetAnchors(value);
  if (FControl != nullptr) FControl->SetAnchors(toControlAnchors(value));
}

// Also runs for a null parent, which sends the control back to the hidden form.
void TfrxDialogControl::SetParent(TfrxComponent* value) {
  TfrxReportComponent::SetParent(value);
  updateControlParent();
}

void TfrxDialogControl::SetParentFont(bool value) {
  TfrxReportComponent::SetParentFont(value);
  // Switching ParentFont can change which font is in effect, so the control is given the result
  // after the base has dealt with it.
  if (FControl != nullptr) FControl->Font()->Assign(Font());
}

void TfrxDialogControl::FontChanged() {
  TfrxReportComponent::FontChanged();
  if (FControl != nullptr) FControl->Font()->Assign(Font());
}

void TfrxDialogControl::updateControlParent() {
  // Reached from SetParent before InitControl has supplied a control; InitControl calls again once
  // there is one.
  if (FControl == nullptr) return;
  ui::TWinControl* parent = nullptr;
  if (auto* control = dynamic_cast<TfrxDialogControl*>(Parent());
      control != nullptr && control->Control() != nullptr) {
    // The cast gives null when the parent's control is not a windowed one and so cannot hold
    // children; the hidden form is used then.
    parent = dynamic_cast<ui::TWinControl*>(control->Control());
  } else if (auto* page = dynamic_cast<TfrxDialogPage*>(Parent())) {
    parent = page->DialogForm();
  }
  // A control is not left without a parent: the hidden form takes it when the parent is missing,
  // is neither a page nor a dialog control, or has no control yet.
  FControl->SetParent(parent != nullptr ? parent : frxParentForm());
}

void TfrxDialogControl::SetName(const String& value) {
  // Copied before the base changes the name, since the comparison below needs the old one.
  const String oldName = Name();
  TfrxReportComponent::SetName(value);
  // The caption follows the name only while the two are equal: renaming Button1 to OkButton
  // changes the caption "Button1" but leaves "Cancel" alone. During loading the caption is not
  // touched.
  if (FControl != nullptr && !IsLoading() && FControl->Caption() == oldName) FControl->SetCaption(value);
}

bool TfrxDialogControl::IsAcceptAsChild(TfrxComponent* parent) {
  return dynamic_cast<TfrxDialogPage*>(parent) != nullptr || dynamic_cast<TfrxDialogControl*>(parent) != nullptr;
}

// Has no positive answer of its own: the question goes up to the parent control, and a parent that
// is a page or null ends it with False.
bool TfrxDialogControl::IsOwnerDraw() const {
  auto* control = dynamic_cast<TfrxDialogControl*>(Parent());
  return control != nullptr && control->IsOwnerDraw();
}

// Unlike the hint, the caption lives only in the control, so a value set before InitControl is
// dropped. The same holds for SetColor and SetEnabled.
void TfrxDialogControl::SetCaption(const String& value) {
  if (FControl != nullptr) FControl->SetCaption(value);
}

void TfrxDialogControl::SetColor(TColor value) {
  if (FControl != nullptr) FControl->SetColor(value);
}

void TfrxDialogControl::SetEnabled(bool value) {
  if (FControl != nullptr) FControl->SetEnabled(value);
}

bool TfrxDialogControl::TabStop() const {
  auto* windowed = dynamic_cast<ui::TWinControl*>(FControl.get());
  // True also when there is no control or it is not a windowed one. SetTabStop ignores those
  // cases, so setting False there still reads back as True.
  return windowed == nullptr || windowed->TabStop();
}

void TfrxDialogControl::SetTabStop(bool value) {
  if (auto* windowed = dynamic_cast<ui::TWinControl*>(FControl.get())) windowed->SetTabStop(value);
}

// --- Dialog page ---------------------------------------------------------------------------

TfrxDialogPage::TfrxDialogPage(TComponent* owner) : TfrxPage(owner) {
  const NativeInt savedTag = Tag();
  TfrxReport* report = Report();
  // The form's constructor receives only its owner, so the thread-safe choice travels in this
  // page's Tag. It must be set before CreateNew and put back after. Writing 0 otherwise keeps a
  // Tag that happens to equal the marker from being taken for it.
  SetTag(report != nullptr && report->EngineOptions()->EnableThreadSafe() ? kThreadSafeTag : 0);
  FForm.reset(ui::TCustomForm::CreateNew<TfrxDialogForm>(this));
  SetTag(savedTag);
  // Repeated here because the form's constructor returns before setting it in the thread-safe
  // case.
  FForm->SetKeyPreview(true);
  FForm->SetShowHint(true);
  FForm->SetColor(FColor);
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
}

TfrxDialogPage::~TfrxDialogPage() = default;

void TfrxDialogPage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDialogPage, BorderStyle).Default(ui::bsSizeable);
  VELMORA_PROPERTY(table, TfrxDialogPage, Caption);
  VELMORA_PROPERTY(table, TfrxDialogPage, Color).Type(detail::colorType()).Default(clBtnFace);
  VELMORA_PROPERTY(table, TfrxDialogPage, DoubleBuffered).Default(false);
  VELMORA_PROPERTY(table, TfrxComponent, Height);
  VELMORA_PROPERTY(table, TfrxComponent, Left);
  VELMORA_PROPERTY(table, TfrxComponent, Top);
  VELMORA_PROPERTY(table, TfrxComponent, Width);
  VELMORA_PROPERTY(table, TfrxDialogPage, ClientHeight).Stored(&TfrxDialogPage::isClientHeightStored);
  VELMORA_PROPERTY(table, TfrxDialogPage, ClientWidth).Stored(&TfrxDialogPage::isClientWidthStored);
  VELMORA_PROPERTY(table, TfrxDialogPage, Position).Default(ui::poScreenCenter);
  VELMORA_PROPERTY(table, TfrxDialogPage, Scaled).Default(true);
  VELMORA_PROPERTY(table, TfrxDialogPage, WindowState).Default(ui::wsNormal);
// Each event is published under its own name through a getter and setter pair, so a new entry
// needs matching get and set methods in the page.
#define VELMORA_PAGE_EVENT(Name) table.Add(u"" #Name, &TfrxDialogPage::get##Name, &TfrxDialogPage::set##Name);
  VELMORA_PAGE_EVENT(OnActivate)
  VELMORA_PAGE_EVENT(OnClick)
  VELMORA_PAGE_EVENT(OnCloseQuery)
  VELMORA_PAGE_EVENT(OnDeactivate)
  VELMORA_PAGE_EVENT(OnHide)
  VELMORA_PAGE_EVENT(OnKeyDown)
  VELMORA_PAGE_EVENT(OnKeyPress)
  VELMORA_PAGE_EVENT(OnKeyUp)
  VELMORA_PAGE_EVENT(OnShow)
  VELMORA_PAGE_EVENT(OnResize)
#undef VELMORA_PAGE_EVENT
}

void TfrxDialogPage::SetLeft(Extended value) {
  TfrxPage::SetLeft(value);
  FForm->SetLeft(rnd(value));
}

void TfrxDialogPage::SetTop(Extended value) {
  TfrxPage::SetTop(value);
  FForm->SetTop(rnd(value));
}

void TfrxDialogPage::SetWidth(Extended value) {
  TfrxPage::SetWidth(value);
  // While loading, a client width already read has the last word on the form: after ClientWidth
  // 300, a Width of 320 changes the page's value and leaves the form at 300. SetHeight does the
  // same with the client height.
  if (!(IsLoading() && FClientWidth != 0)) FForm->SetWidth(rnd(value));
}

void TfrxDialogPage::SetHeight(Extended value) {
  TfrxPage::SetHeight(value);
  if (!(IsLoading() && FClientHeight != 0)) FForm->SetHeight(rnd(value));
}

void TfrxDialogPage::SetClientWidth(Extended value) {
  FForm->SetWidth(rnd(value));
  FClientWidth = value;
  // The page takes back the width the form ended up with, so 300.4 gives a page width of 300 while
  // FClientWidth keeps the fraction. The base setter is called directly because the override would
  // write to the form again.
  TfrxPage::SetWidth(FForm->Width());
}

void TfrxDialogPage::SetClientHeight(Extended value) {
  FForm->SetHeight(rnd(value));
  FClientHeight = value;
  TfrxPage::SetHeight(FForm->Height());
}

void TfrxDialogPage::SetCaption(const String& value) {
  FCaption = value;
  FForm->SetCaption(value);
}

void TfrxDialogPage::SetColor(TColor value) {
  FColor = value;
  FForm->SetColor(value);
}

void TfrxDialogPage::FontChanged() {
  TfrxPage::FontChanged();
  if (FForm != nullptr) FForm->Font()->Assign(Font());
}

// Shifts the point by the page's own position before the base test: on a page at left 200, x = 10
// is tested as 210.
bool TfrxDialogPage::IsContain(Extended x, Extended y) { return TfrxPage::IsContain(x + AbsLeft(), y + AbsTop()); }

void TfrxDialogPage::notify(const String& eventName) {
  if (TfrxReport* report = Report(); report != nullptr && !eventName.empty()) report->DoNotifyEvent(this, eventName);
}

void TfrxDialogPage::doActivate() {
  // The form's actual bounds are read back before the script runs, so its OnActivate handler sees
  // where the window really is.
  SetLeft(FForm->Left());
  SetTop(FForm->Top());
  SetWidth(FForm->Width());
  SetHeight(FForm->Height());
  notify(OnActivate);
  TList& all = AllObjects();
  // Gathered into a separate list first, as a handler may add or remove objects and so change the
  // list being walked. This happens after the page's own event, so controls its script has just
  // created are included.
  std::vector<TfrxDialogControl*> controls;
  for (Integer i = 0; i < all.Count(); ++i) {
    if (auto* control = dynamic_cast<TfrxDialogControl*>(static_cast<TObject*>(all.Items(i)))) controls.push_back(control);
  }
  for (TfrxDialogControl* control : controls)
    if (control->OnActivate) control->OnActivate(this);
}

void TfrxDialogPage::doCloseQuery(bool& canClose) {
  TfrxReport* report = Report();
  // Without a report or a handler canClose keeps the value the form passed in.
  if (report == nullptr || OnCloseQuery.empty()) return;
  Variant params = VarArrayOf({Variant::FromObject(this), canClose});
  report->DoParamEvent(OnCloseQuery, params);
  // Element 0 is the page and element 1 the answer, so a handler that sets its second parameter to
  // False keeps the form open.
  canClose = VarArrayGet(params, {1}).AsBoolean();
}

void TfrxDialogPage::doKey(const String& eventName, Word& key, TShiftState shift) {
  TfrxReport* report = Report();
  if (report == nullptr || eventName.empty()) return;
  Variant params = VarArrayOf({Variant::FromObject(this), Integer(key), Integer(shift.toInt())});
  report->DoParamEvent(eventName, params);
  // Only the key comes back from the script; changes to the shift state are dropped. The value is
  // cut to a Word, so 65537 would arrive as 1.
  key = static_cast<Word>(VarArrayGet(params, {1}).AsInteger());
}

void TfrxDialogPage::doKeyPress(Char& key) {
  TfrxReport* report = Report();
  if (report == nullptr || OnKeyPress.empty()) return;
  Variant params = VarArrayOf({Variant::FromObject(this), String(1, key)});
  report->DoParamEvent(OnKeyPress, params);
  const String text = VarArrayGet(params, {1}).AsString();
  // The script gets the character as a string and may return one of any length: an empty string
  // becomes character 0, and "ab" becomes "a".
  key = text.empty() ? Char(0) : text[0];
}

void TfrxDialogPage::Initialize() {
  // Hidden before the position and window state are applied, so they take effect at the next
  // showing and not on a window already in view.
  if (FForm->Visible()) FForm->Hide();
  FForm->SetPosition(FPosition);
  FForm->SetWindowState(FWindowState);
  // The handlers capture the page and read the event name when they fire, so a script handler
  // assigned later works without another Initialize.
  FForm->OnActivate = [this](TObject*) { doActivate(); };
  FForm->OnClick = [this](TObject*) { notify(OnClick); };
  FForm->OnDeactivate = [this](TObject*) { notify(OnDeactivate); };
  FForm->OnHide = [this](TObject*) { notify(OnHide); };
  FForm->OnResize = [this](TObject*) { notify(OnResize); };
  FForm->OnShow = [this](TObject*) {
    // Focus is set before the script's OnShow runs, so a handler that moves the focus elsewhere is
    // not overruled.
    if (ui::TWinControl* active = FForm->ActiveControl(); active != nullptr && active->CanFocus()) active->SetFocus();
    notify(OnShow);
  };
  // Replaces the handler from the form's constructor that refuses each close; until this has run,
  // such a form cannot be closed by a query.
  FForm->OnCloseQuery = [this](TObject*, bool& canClose) { doCloseQuery(canClose); };
  FForm->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) { doKey(OnKeyDown, key, shift); };
  FForm->OnKeyUp = [this](TObject*, Word& key, TShiftState shift) { doKey(OnKeyUp, key, shift); };
  FForm->OnKeyPress = [this](TObject*, Char& key) { doKeyPress(key); };
  FForm->OnMouseMove = [this](TObject*, TShiftState, Integer, Integer) {
    if (TfrxReport* report = Report()) report->SetProgressMessage(String(), false, false);
  };
}

ui::TModalResult TfrxDialogPage::ShowModal() {
  // When the report may not ask, no window appears and the caller gets the same result as from a
  // cancelled dialog.
  if (!ReportCanAsk()) return ui::mrCancel;
  Initialize();
  FForm->SetBorderStyle(FBorderStyle);
  FForm->SetFormStyle(ui::fsNormal);
  // A dialog the user moved or resized keeps its new bounds.
  FForm->OnModify = [this](TObject*) {
    // The base setters are called directly, since the page's overrides would send the same bounds
    // back to the form that has just reported them.
    TfrxPage::SetLeft(FForm->Left());
    TfrxPage::SetTop(FForm->Top());
    TfrxPage::SetWidth(FForm->Width());
    TfrxPage::SetHeight(FForm->Height());
  };
  const ui::TModalResult result = FForm->ShowModal();
  // The normal style lasts only for the modal run; afterwards the form is left as a stay-on-top
  // one, and the next ShowModal switches it back.
  FForm->SetFormStyle(ui::fsStayOnTop);
  return result;
}

void RegisterDialogClasses() {
  RegisterClasses({&TfrxDialogPage::StaticClass(), &TfrxDialogControl::StaticClass(),
                   &TfrxDialogForm::StaticClass()});
}

}  // namespace velmora::report
