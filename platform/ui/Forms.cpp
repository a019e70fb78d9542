/*
 * Creates forms and data modules from stored descriptions, scrolls their content, routes keyboard
 * and mouse input to controls, and runs the application around them. A root object is built, read
 * from its resource and only then told of its creation; showing a form gives its controls their
 * peers, the focus and the activation. Input enters through the Dispatch methods, which first ask
 * acceptsInput whether a modal form shuts this one out. Screen holds the list of forms and the
 * active one, while the application holds the modal stack, the main form and the hint. Handlers
 * may free or hide what they run on, so state is checked again after many of them.
 */
#include "platform/ui/Forms.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <string_view>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCGrids.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TouchKeyboard.h"
#include "platform/ui/UIBackend.h"

namespace velmora::ui {

using namespace velmora::rtl;

// Set by the constructor of TApplication and cleared as the last step of its destructor. Forms can
// exist without it, which is why their code tests it for null before use.
TApplication* Application = nullptr;

namespace {

// Descriptions name the classes of this layer; they are known before the first one is read.
void registerControlClasses() {
  // The constructors of forms and data modules each call this; the flag lets only the first call
  // register, also when several threads arrive together.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses({&TLabel::StaticClass(), &TEdit::StaticClass(), &TMemo::StaticClass(),
                     &TButton::StaticClass(), &TCheckBox::StaticClass(), &TRadioButton::StaticClass(),
                     &TGroupBox::StaticClass(), &TComboBox::StaticClass(), &TListBox::StaticClass(),
                     &TScrollBox::StaticClass(), &TFrame::StaticClass(), &TPanel::StaticClass(),
                     &TImage::StaticClass(), &TPaintBox::StaticClass(), &TRadioGroup::StaticClass(),
                     &TTimer::StaticClass(), &TDateTimePicker::StaticClass(), &TProgressBar::StaticClass(), &TTouchKeyboard::StaticClass(),
                     &TOpenDialog::StaticClass(), &TSaveDialog::StaticClass(), &TColorDialog::StaticClass(),
                     &TFontDialog::StaticClass(), &TPrintDialog::StaticClass(),
                     &TPrinterSetupDialog::StaticClass(), &TDBText::StaticClass(), &TDBGrid::StaticClass(),
                     &TDBCtrlGrid::StaticClass()});
  });
}

// Walks up the parents, so a container counts as inside itself and a null control is inside
// nothing.
bool isInside(const TControl* control, const TControl* container) {
  for (; control != nullptr; control = control->Parent()) {
    if (control == container) return true;
  }
  return false;
}

// Gives a control its peer before its children get theirs. A peer already there is kept, so
// showing a form again only fills in the controls added since.
void createPeers(TUIBackend& backend, TControl& control) {
  if (control.Peer() == nullptr) control.SetPeer(backend.CreatePeer(control));
  if (auto* container = dynamic_cast<TWinControl*>(&control)) {
    for (int i = 0; i < container->ControlCount(); ++i) createPeers(backend, *container->Controls(i));
  }
}

// Frees an object from the loop unless something else freed it first.
void postFree(const TObject& object) {
  // The object is freed in a later turn of the loop, which lets a handler still running on it
  // return first. The id is carried instead of the pointer because the pointer may be stale by
  // then.
  const std::uint64_t id = object.ObjectId();
  TMessageLoop::Current()->Post([id] { TObject::Free(TObject::FindLiveObject(id)); });
}

// Makes the root, reads its description when asked, then runs finish (OnCreate); nothing is
// left behind when one of them fails.
template <class T>
T* createRoot(const TClassInfo& rootClass, TComponent* owner, bool readDescription,
              const std::function<void(T&)>& finish) {
  // The static_cast further down checks nothing, so a class of the wrong kind has to be turned
  // away before an object is made.
  if (!rootClass.InheritsFrom(&T::StaticClass())) {
    throw EInvalidCast(u"Invalid class typecast: " + rootClass.ClassName() + u" is not a " +
                       T::StaticClass().ClassName());
  }
  T* root = static_cast<T*>(rootClass.Create(owner));
  try {
    if (readDescription) ReadComponentResource(*root);
    finish(*root);
  } catch (...) {
    TObject::Free(root);
    throw;
  }
  return root;
}

}  // namespace

// Looks the description up under the root's own class name. Without one it returns false and
// leaves the root as constructed; createRoot ignores the result, so such a class can still be
// created.
bool ReadComponentResource(TComponent& root) {
  const auto bytes = FindResource(RT_RCDATA, root.ClassName());
  if (!bytes) return false;
  TReader reader(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  reader.ReadRootComponent(&root);
  return true;
}

// --- TControlScrollBar -----------------------------------------------------------------

TControlScrollBar::TControlScrollBar(TScrollingWinControl& control, TScrollBarKind kind)
    : control_(control), kind_(kind) {}

Integer TControlScrollBar::clientExtent() const {
  return kind_ == sbHorizontal ? control_.ClientWidth() : control_.ClientHeight();
}

// The position is brought into line before the children are aligned, because AlignRect takes its
// offset from it.
void TControlScrollBar::SetRange(Integer value) {
  range_ = value;
  keepWithin();
  control_.AlignControls();
}

void TControlScrollBar::SetPosition(Integer value) {
  // The furthest position shows the end of the range at the edge of the client area: range 500 and
  // extent 200 allow 0 to 300, so asking for 400 gives 300. When the range fits in the client
  // area, only 0 is left.
  value = std::clamp(value, 0, std::max(range_ - clientExtent(), 0));
  const Integer delta = value - position_;
  if (delta == 0) return;
  position_ = value;
  // Content moves against the position: going from 100 to 300 shifts the children by -200. The new
  // position is stored first, since scrollBy aligns children by it.
  if (kind_ == sbHorizontal) control_.scrollBy(-delta, 0);
  else control_.scrollBy(0, -delta);
}

void TControlScrollBar::DefinePublished(TPublishedTable& table) {
  // Range first, so that a stored position is read within it. A description holds the
  // control's size before these and its children after them: the children read are already
  // where the stored position shows them.
  VELMORA_PROPERTY(table, TControlScrollBar, Range).Default(0);
  VELMORA_PROPERTY(table, TControlScrollBar, Position).Default(0);
}

// --- TScrollingWinControl, TScrollBox, TFrame ----------------------------------------

TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner),
      horzScrollBar_(std::make_unique<TControlScrollBar>(*this, sbHorizontal)),
      vertScrollBar_(std::make_unique<TControlScrollBar>(*this, sbVertical)) {}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TWinControl::SetBounds(left, top, width, height);
  // A new size changes the client extent and with it the furthest position that SetPosition would
  // allow.
  horzScrollBar_->keepWithin();
  vertScrollBar_->keepWithin();
}

// The area in which aligned children are laid out, moved by the scroll positions: at a vertical
// position of 30 it starts at -30, so these children scroll with the rest.
TRect TScrollingWinControl::AlignRect() const {
  const Integer left = -horzScrollBar_->Position();
  const Integer top = -vertScrollBar_->Position();
  return {left, top, left + horzScrollBar_->contentExtent(), top + vertScrollBar_->contentExtent()};
}

void TScrollingWinControl::scrollBy(Integer deltaX, Integer deltaY) {
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    // Aligned children are not shifted here. The AlignControls call below places them from
    // AlignRect, which already contains the new position; moving them as well would be wasted.
    if (control->Align() != alNone) continue;
    control->SetBounds(control->Left() + deltaX, control->Top() + deltaY, control->Width(), control->Height());
  }
  AlignControls();
}

void TScrollingWinControl::DefinePublished(TPublishedTable& table) {
  VELMORA_READONLY_PROPERTY(table, TScrollingWinControl, HorzScrollBar);
  VELMORA_READONLY_PROPERTY(table, TScrollingWinControl, VertScrollBar);
}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner) {}

TFrame::TFrame(TComponent* owner) : TScrollingWinControl(owner) {}

// --- TCustomForm ---------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner) {
  registerControlClasses();
  visible_ = false;
  // A new form joins at the end of the list; setActiveForm moves it to the front once it becomes
  // active.
  Screen().forms_.push_back(this);
}

TCustomForm::~TCustomForm() {
  // Repeats what BeforeDestruction does, for a form that is torn down without it, such as one
  // whose derived constructor raises. A second run finds nothing left to remove.
  std::erase(Screen().forms_, this);
  if (Application != nullptr) Application->formGone(this);
}

void TCustomForm::BeforeDestruction() {
  // OnDestroy answers only to a doCreate that was reached, so a form whose description failed to
  // read gets none. Clearing the flag before the call keeps it from firing twice, and the form is
  // still listed and whole while the handler runs.
  if (created_) {
    created_ = false;
    if (OnDestroy) OnDestroy(this);
  }
  std::erase(Screen().forms_, this);
  if (Application != nullptr) Application->formGone(this);
  activeControl_ = nullptr;
  pressed_ = nullptr;
  hovered_ = nullptr;
  TScrollingWinControl::BeforeDestruction();
}

// OnCreate runs after the description is read, so its handler finds the stored controls and
// property values in place.
TCustomForm* TCustomForm::Create(const TClassInfo& formClass, TComponent* owner) {
  return createRoot<TCustomForm>(formClass, owner, true, [](TCustomForm& form) { form.doCreate(); });
}

// Skips the description but still runs doCreate, so OnCreate and OnDestroy stay paired here too.
TCustomForm* TCustomForm::CreateNew(const TClassInfo& formClass, TComponent* owner) {
  return createRoot<TCustomForm>(formClass, owner, false, [](TCustomForm& form) { form.doCreate(); });
}

void TCustomForm::doCreate() {
  // Set before the handler: when OnCreate raises, the form still counts as created and
  // BeforeDestruction fires its OnDestroy.
  created_ = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  Changed(TPeerChange::State);
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
  borderIcons_ = value;
  Changed(TPeerChange::State);
}

void TCustomForm::SetFormStyle(TFormStyle value) {
  formStyle_ = value;
  Changed(TPeerChange::State);
}

void TCustomForm::SetWindowState(TWindowState value) {
  if (value == windowState_) return;
  windowState_ = value;
  Changed(TPeerChange::State);
}

// On a form that shows, this moves the focus and raises for a control that cannot take it. On a
// hidden or loading form it only remembers the control, and showing gives it the focus later. Null
// is accepted in both cases and leaves no control active.
void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  if (control != nullptr && control->ParentForm() != this) {
    throw EInvalidOperation(u"Control '" + control->Name() + u"' is not on form '" + Name() + u"'");
  }
  if (Showing() && !ComponentState().Contains(csLoading)) {
    if (control != nullptr && !control->CanFocus()) {
      throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    }
    focusControl(control);
  } else {
    activeControl_ = control;
  }
}

void TCustomForm::focusControl(TWinControl* control) {
  if (control == activeControl_) return;
  TWinControl* previous = activeControl_;
  // The new control is recorded before any handler runs, so an OnExit handler that reads
  // ActiveControl sees where the focus is going, and one that moves it again is noticed below.
  activeControl_ = control;
  if (previous != nullptr) {
    previous->Changed(TPeerChange::Focus);
    previous->DoExit();
  }
  // An OnExit handler may have moved the focus on already.
  if (control != nullptr && activeControl_ == control) {
    control->Changed(TPeerChange::Focus);
    control->DoEnter();
  }
}

// Drops the form's pointers to a control that goes away. Each is tested with isInside because the
// focused, pressed or hovered control may sit deeper within the lost one.
void TCustomForm::controlLost(TControl* control) {
  if (isInside(activeControl_, control)) activeControl_ = nullptr;
  if (isInside(pressed_, control)) pressed_ = nullptr;
  if (isInside(hovered_, control)) hovered_ = nullptr;
}

void TCustomForm::Show() {
  SetVisible(true);
  // Asks for the activation once more, so Show also activates a form that was visible already. For
  // the form that is active, setActiveForm returns at once.
  if (Application != nullptr) Application->setActiveForm(this);
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::VisibleChanged() {
  // While the description is being read, Visible may be set before the children exist. Loaded
  // catches up when reading is done.
  if (ComponentState().Contains(csLoading)) return;
  if (Visible()) showing();
  else hiding();
}

void TCustomForm::Loaded() {
  TScrollingWinControl::Loaded();
  // A form stored as visible shows once it is read.
  if (Visible()) showing();
}

void TCustomForm::showing() {
  // Numbers the showings in order; acceptsInput compares these numbers to tell a pop-up opened by
  // a modal form from a window that was there before it.
  if (Application != nullptr) shownOrder_ = ++Application->formsShown_;
  if (position_ == poScreenCenter || position_ == poDesktopCenter) {
    // Centres by halving the space left over: a form 800 wide on a screen 1920 wide goes to (1920
    // - 800) / 2 = 560.
    SetBounds((Screen().Width() - Width()) / 2, (Screen().Height() - Height()) / 2, Width(), Height());
  }
  // Peers are made before OnShow and before the focus is given, so both find the controls already
  // represented. Without a backend the form goes on with no peers.
  if (Application != nullptr && Application->Backend() != nullptr) createPeers(*Application->Backend(), *this);
  if (OnShow) OnShow(this);
  // With no control chosen, the first one in tab order that is a tab stop and can take the focus
  // gets it.
  if (activeControl_ == nullptr) {
    for (TWinControl* control : TabList()) {
      if (control->TabStop() && control->CanFocus()) {
        focusControl(control);
        break;
      }
    }
  } else if (activeControl_->CanFocus()) {
    TWinControl* control = activeControl_;
    // focusControl does nothing when the control is already the active one. Clearing it first
    // makes the remembered control really receive its focus notice and DoEnter.
    activeControl_ = nullptr;
    focusControl(control);
  }
  if (Application != nullptr) Application->setActiveForm(this);
}

void TCustomForm::hiding() {
  pressed_ = nullptr;
  movingByCaption_ = false;
  hovered_ = nullptr;
  if (OnHide) OnHide(this);
  if (Application != nullptr && Screen().ActiveForm() == this) {
    // The most recently active form still shown takes over, as the window system would.
    TCustomForm* next = nullptr;
    for (TCustomForm* form : Screen().forms_) {
      if (form != this && form->Visible()) {
        next = form;
        break;
      }
    }
    Application->setActiveForm(next);
  }
}

// Shows the form and runs the message loop inside this call until a result is set and accepted, or
// the form disappears. A form already visible or modal raises. The returned value is never mrNone:
// an ending without a result counts as mrCancel.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation(u"Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  if (Application != nullptr) Application->modalStack_.push_back(this);
  // Used on both ways out, since a form left on the modal stack would go on shutting out the
  // others. It runs before Hide, so the form that takes over is no longer blocked by this one.
  const auto leave = [this] {
    modal_ = false;
    if (Application != nullptr) std::erase(Application->modalStack_, this);
  };
  TCloseAction action = caHide;
  try {
    Show();
    const std::shared_ptr<TMessageLoop>& loop = TMessageLoop::Current();
    for (;;) {
      // Leaves without asking when the loop stops early or the form was hidden meanwhile; only a
      // result on a form still visible goes on to the questions below.
      if (!loop->RunUntil([this] { return modalResult_ != mrNone || !Visible(); }) || !Visible()) break;
      // A result was set: the form may still refuse to close.
      if (!CloseQuery()) {
        // The refused result has to be cleared, or the wait above would end at once and ask again
        // without end.
        modalResult_ = mrNone;
        continue;
      }
      action = caHide;
      if (OnClose) OnClose(this, action);
      if (action == caNone) {
        modalResult_ = mrNone;
        continue;
      }
      break;
    }
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    leave();
    Hide();
  } catch (...) {
    leave();
    throw;
  }
  // Release only posts the freeing, so the result can still be read from the form on the next
  // line.
  if (action == caFree) Release();
  return modalResult_;
}

void TCustomForm::Close() {
  if (modal_) {
    // The modal loop asks OnCloseQuery and OnClose once it sees the result.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  // A form that is not modal passes two gates here: CloseQuery can refuse, and OnClose can set
  // caNone. The action starts as caHide, so without handlers closing just hides the form.
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // Closing the main form ends the application whatever action was chosen, apart from caNone,
  // which has already returned.
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      SetWindowState(wsMinimized);
      break;
    case caFree:
      Release();
      break;
    case caNone:
      break;
  }
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Release() { postFree(*this); }

bool TCustomForm::Active() const { return Screen().ActiveForm() == this; }

void TCustomForm::BringToFront() {
  if (!Visible() || Application == nullptr) return;
  if (!Active()) {
    Application->setActiveForm(this);
  } else if (Application->Backend() != nullptr) {
    // Another program's window may have come over it meanwhile.
    Application->Backend()->ActivateForm(*this);
  }
}

const TMonitor& TCustomForm::Monitor() const { return Screen().MonitorFromRect(BoundsRect()); }

// Moves the form onto the given monitor, or onto the one it mostly lies on when none is given. The
// right edge is corrected before the left one, and the bottom before the top, so a form larger
// than the monitor keeps its top-left corner in view. With a width of 800 on a monitor from 0 to
// 1920, a left of 1500 becomes 1120.
void TCustomForm::MakeFullyVisible(const TMonitor* monitor) {
  const TRect area = (monitor != nullptr ? *monitor : Monitor()).BoundsRect;
  Integer left = Left();
  Integer top = Top();
  if (left + Width() > area.Right) left = area.Right - Width();
  if (left < area.Left) left = area.Left;
  if (top + Height() > area.Bottom) top = area.Bottom - Height();
  if (top < area.Top) top = area.Top;
  if (left == Left() && top == Top()) return;
  // Placed where it now stands, not centred again.
  SetPosition(poDesigned);
  SetBounds(left, top, Width(), Height());
}

// Treats the whole form as client area. DispatchMouseDown moves the form by the mouse where the
// answer is htCaption.
THitTest TCustomForm::WMNCHitTest(TPoint) const { return htClient; }

void TCustomForm::SystemCommand(TSystemCommand command) {
  switch (command) {
    case scMinimize: SetWindowState(wsMinimized); break;
    case scMaximize: SetWindowState(wsMaximized); break;
    case scRestore: SetWindowState(wsNormal); break;
  }
}

void TCustomForm::PaintTo(TCanvas& canvas) {
  canvas_.PaintOn(canvas, *Font(), [this] {
    if (OnPaint) OnPaint(this);
  });
}

// Moves the focus to the next or previous tab stop, wrapping round the ends, and returns it. Null
// means that no other control can take it, and the focus then stays where it is.
TWinControl* TCustomForm::SelectNext(TWinControl* current, bool forward) {
  const std::vector<TWinControl*> list = TabList();
  const auto count = static_cast<std::ptrdiff_t>(list.size());
  if (count == 0) return nullptr;
  const auto found = std::find(list.begin(), list.end(), current);
  // When current is not in the list, the start lies just outside it, so the first step lands on
  // the first entry going forward or on the last going back.
  std::ptrdiff_t index = found != list.end() ? found - list.begin() : (forward ? -1 : count);
  for (std::ptrdiff_t step = 0; step < count; ++step) {
    // In C++ the remainder of a negative number is negative, hence the added count: stepping back
    // from 0 in a list of 4 gives (-1 + 4) % 4 = 3.
    index = ((index + (forward ? 1 : -1)) % count + count) % count;
    TWinControl* candidate = list[static_cast<std::size_t>(index)];
    if (candidate != current && candidate->TabStop() && candidate->CanFocus()) {
      focusControl(candidate);
      return candidate;
    }
  }
  return nullptr;
}

namespace {
// Searches the children in order and each container's content before the next sibling. The member
// pointer picks the property to test. A hidden or disabled container is passed over with
// everything in it, so its buttons do not answer Enter or Escape.
TButton* findButton(const TWinControl& container, bool (TButton::*which)() const) {
  for (int i = 0; i < container.ControlCount(); ++i) {
    TControl* control = container.Controls(i);
    if (!control->Visible() || !control->Enabled()) continue;
    if (auto* button = dynamic_cast<TButton*>(control); button != nullptr && (button->*which)()) return button;
    if (auto* inner = dynamic_cast<TWinControl*>(control)) {
      if (TButton* button = findButton(*inner, which)) return button;
    }
  }
  return nullptr;
}
}  // namespace

TButton* TCustomForm::DefaultButton() const { return findButton(*this, &TButton::Default); }

TButton* TCustomForm::CancelButton() const { return findButton(*this, &TButton::Cancel); }

bool TCustomForm::acceptsInput() const {
  if (!Showing() || !Enabled()) return false;
  if (Application == nullptr || Application->modalStack_.empty()) return true;
  // The modal form shuts out the windows shown before it, not those it opens itself (a
  // drop-down list, a pop-up) while it runs.
  const TCustomForm* modal = Application->modalStack_.back();
  // If the modal form was the fifth to show, a list it opens as the sixth takes input, while a
  // main form shown first does not. Only the innermost modal form, the last on the stack, is
  // compared.
  return modal == this || shownOrder_ > modal->shownOrder_;
}

void TCustomForm::DispatchKeyDown(Word key, TShiftState shift) {
  // A character without a key code of its own ("-", ",") arrives with key 0; only a
  // handler that cleared a real key stops its character.
  const Word pressed = key;
  suppressChar_ = false;
  keyShift_ = shift;
  if (!acceptsInput()) return;
  // With KeyPreview the form's handler goes first and may clear the key, which keeps it from the
  // focused control. Without it, the form hears the key only when no control has the focus.
  if (keyPreview_ && OnKeyDown) OnKeyDown(this, key, shift);
  if (key != 0) {
    if (activeControl_ != nullptr) activeControl_->KeyDown(key, shift);
    else if (!keyPreview_ && OnKeyDown) OnKeyDown(this, key, shift);
  }
  suppressChar_ = key == 0 && pressed != 0;
}

void TCustomForm::DispatchKeyPress(Char key) {
  // The mark left by DispatchKeyDown is used up by one character, so the next one gets through.
  if (suppressChar_) {
    suppressChar_ = false;
    return;
  }
  if (!acceptsInput()) return;
  if (keyPreview_ && OnKeyPress) OnKeyPress(this, key);
  if (key == 0) return;
  if (activeControl_ != nullptr) activeControl_->KeyPress(key);
  else if (!keyPreview_ && OnKeyPress) OnKeyPress(this, key);
  // What the focused control left over: the form's own keys.
  switch (key) {
    case u'\t':
      // The character comes without a shift state, so the one kept from the last key down decides
      // the direction.
      SelectNext(activeControl_, !keyShift_.Contains(ssShift));
      break;
    case u'\r':
      if (TButton* button = DefaultButton()) button->Click();
      break;
    case u'\x1b':
      if (TButton* button = CancelButton()) button->Click();
      break;
    default:
      break;
  }
}

void TCustomForm::DispatchKeyUp(Word key, TShiftState shift) {
  // A cleared key may produce no character at all. Dropping the mark on release keeps it from
  // swallowing the character of a later key.
  suppressChar_ = false;
  if (!acceptsInput()) return;
  if (keyPreview_ && OnKeyUp) OnKeyUp(this, key, shift);
  if (key == 0) return;
  if (activeControl_ != nullptr) activeControl_->KeyUp(key, shift);
  else if (!keyPreview_ && OnKeyUp) OnKeyUp(this, key, shift);
}

// Where no child lies under the point, the form itself is the target, so callers get a control in
// any case.
TControl* TCustomForm::inputTarget(Integer x, Integer y) const {
  TControl* control = ControlAtPos({x, y});
  return control != nullptr ? control : const_cast<TCustomForm*>(this);
}

void TCustomForm::DispatchMouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (!acceptsInput()) return;
  if (Application != nullptr) Application->CancelHint();
  if (button == mbLeft && WMNCHitTest({x, y}) == htCaption) {
    pressed_ = nullptr;
    // With a backend and a peer, the window system carries out the move. Otherwise the press point
    // and the form's place are kept, and DispatchMouseMove and DispatchMouseUp work out the new
    // place from them.
    if (Application != nullptr && Application->Backend() != nullptr && Peer() != nullptr) {
      Application->Backend()->BeginMoveDrag(*this);
      return;
    }
    movingByCaption_ = true;
    movePress_ = {x, y};
    moveOrigin_ = {Left(), Top()};
    return;
  }
  TControl* target = inputTarget(x, y);
  pressed_ = target;
  if (auto* container = dynamic_cast<TWinControl*>(target);
      container != nullptr && container != this && container->TabStop() && container->CanFocus()) {
    focusControl(container);
  }
  // A focus handler may have hidden or freed the control.
  if (pressed_ != target) return;
  const std::uint64_t id = target->ObjectId();
  const Cardinal now = InputTickCount();
  const bool again = button == mbLeft && lastPressId_ == id && now - lastPressTick_ <= GetDoubleClickTime();
  // Quick left presses on the same control count 1, 2, 3 and then start again at 1, so a fourth
  // one is a single press. Another button sets the count to 0 and breaks the series.
  pressCount_ = button != mbLeft ? 0 : again && pressCount_ < 3 ? pressCount_ + 1 : 1;
  lastPressId_ = button == mbLeft ? id : 0;
  lastPressTick_ = now;
  if (pressCount_ == 2) shift.Include(ssDouble);
  const TPoint local = target->FormToClient({x, y});
  target->MouseDown(button, shift, local.X, local.Y);
  // The MouseDown handler may have freed the target. The id is looked up again before the pointer
  // is used for the double or triple click.
  if (TObject::FindLiveObject(id) != target) return;
  if (pressCount_ == 2) target->DblClick();
  else if (pressCount_ == 3) target->TripleClick();
}

void TCustomForm::DispatchMouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (!acceptsInput()) return;
  if (movingByCaption_) {
    movingByCaption_ = false;
    DispatchMoveSizeEnd(moveOrigin_.X + x - movePress_.X, moveOrigin_.Y + y - movePress_.Y, Width(), Height());
    return;
  }
  TControl* target = pressed_;
  // Cleared before the handlers run, so the press is over even if one of them raises or opens a
  // modal form.
  pressed_ = nullptr;
  if (target == nullptr) return;
  target->SetMouseCapture(false);
  const std::uint64_t id = target->ObjectId();
  const TPoint local = target->FormToClient({x, y});
  target->MouseUp(button, shift, local.X, local.Y);
  if (TObject::FindLiveObject(id) != target) return;
  if (button == mbRight) {
    // The context menu of the control, else of the nearest parent that has one.
    for (TControl* control = target; control != nullptr; control = control->Parent()) {
      if (TPopupMenu* menu = control->PopupMenu()) {
        const TPoint at = control->FormToClient({x, y});
        menu->Popup(*control, at.X, at.Y);
        return;
      }
    }
  }
  if (button != mbLeft) return;
  const TRect client = target->ClientRect();
  // A click needs the release over the control that was pressed, in its own coordinates. Whether
  // it still shows and is enabled is asked after MouseUp, whose handler may have changed that.
  const bool over = local.X >= 0 && local.Y >= 0 && local.X < client.Right && local.Y < client.Bottom;
  if (over && target->Showing() && target->EnabledInParents()) target->Click();
}

void TCustomForm::DispatchMoveSizeEnd(Integer left, Integer top, Integer width, Integer height) {
  SetBounds(left, top, width, height);
  MoveSizeEnded();
}

void TCustomForm::DispatchMouseMove(TShiftState shift, Integer x, Integer y) {
  if (!acceptsInput()) return;
  if (movingByCaption_) {
    SetBounds(moveOrigin_.X + x - movePress_.X, moveOrigin_.Y + y - movePress_.Y, Width(), Height());
    return;
  }
  // While the pressed control holds the capture it gets the moves wherever the pointer is, and the
  // hovered control stays as it was.
  if (pressed_ != nullptr && pressed_->MouseCapture()) {
    const TPoint local = pressed_->FormToClient({x, y});
    pressed_->MouseMove(shift, local.X, local.Y);
    return;
  }
  TControl* target = inputTarget(x, y);
  if (target != hovered_) {
    TControl* previous = hovered_;
    hovered_ = target;
    if (Application != nullptr) Application->showHint(*this, target->HintShown(), {x, y});
    if (previous != nullptr && previous->OnMouseLeave) previous->OnMouseLeave(previous);
    // Either handler may remove the target or move the hover elsewhere. controlLost clears
    // hovered_ in the first case, so a mismatch means the target must not be touched any more.
    if (hovered_ != target) return;
    if (target->OnMouseEnter) target->OnMouseEnter(target);
    if (hovered_ != target) return;
  }
  const TPoint local = target->FormToClient({x, y});
  target->MouseMove(shift, local.X, local.Y);
}

bool TCustomForm::DispatchMouseWheel(TShiftState shift, Integer wheelDelta, Integer x, Integer y) {
  if (!acceptsInput()) return false;
  TControl* control = inputTarget(x, y);
  while (control != nullptr) {
    // The parent is read first: a handler may free the control it ran on.
    TControl* parent = control == this ? nullptr : control->Parent();
    // A control without a parent hands the wheel on to this form, so the form is asked last before
    // the search ends.
    if (parent == nullptr && control != this) parent = this;
    if (control->MouseWheelHandler(shift, wheelDelta, {x, y})) return true;
    control = parent;
  }
  return false;
}

void TCustomForm::GetChildren(const TGetChildProc& proc, TComponent* root) {
  TScrollingWinControl::GetChildren(proc, root);
  // Parentless components such as timers are added only when the form itself is the root. Controls
  // with a parent are left out, as they come with that parent's children.
  if (root != this) return;
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    auto* control = dynamic_cast<TControl*>(component);
    if (control == nullptr || control->Parent() == nullptr) proc(component);
  }
}

void TCustomForm::DefinePublished(TPublishedTable& table) {
  // Forms start hidden, as the constructor sets, so here the default of Visible is false.
  table.Republish(u"Visible").Default(false);
  VELMORA_PROPERTY(table, TCustomForm, Caption);
  VELMORA_PROPERTY(table, TCustomForm, Position).Default(poDesigned);
  VELMORA_PROPERTY(table, TCustomForm, BorderStyle).Default(bsSizeable);
  VELMORA_PROPERTY(table, TCustomForm, BorderIcons).Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
  VELMORA_PROPERTY(table, TCustomForm, FormStyle).Default(fsNormal);
  VELMORA_PROPERTY(table, TCustomForm, WindowState).Default(wsNormal);
  VELMORA_PROPERTY(table, TCustomForm, KeyPreview).Default(false);
  VELMORA_PROPERTY(table, TCustomForm, DoubleBuffered).Default(false);
  VELMORA_PROPERTY(table, TCustomForm, Scaled).Default(true);
  VELMORA_PROPERTY(table, TCustomForm, ActiveControl);
  VELMORA_EVENT(table, TCustomForm, OnActivate);
  VELMORA_EVENT(table, TCustomForm, OnClose);
  VELMORA_EVENT(table, TCustomForm, OnCloseQuery);
  VELMORA_EVENT(table, TCustomForm, OnCreate);
  VELMORA_EVENT(table, TCustomForm, OnDestroy);
  VELMORA_EVENT(table, TCustomForm, OnDeactivate);
  VELMORA_EVENT(table, TCustomForm, OnHide);
  VELMORA_EVENT(table, TCustomForm, OnPaint);
  VELMORA_EVENT(table, TCustomForm, OnShow);
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {}

// --- TDataModule ---------------------------------------------------------------------

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { registerControlClasses(); }

TDataModule::~TDataModule() = default;

void TDataModule::BeforeDestruction() {
  if (created_) {
    // As with forms, OnDestroy follows only a doCreate that was reached, and fires once.
    created_ = false;
    if (OnDestroy) OnDestroy(this);
  }
  TComponent::BeforeDestruction();
}

void TDataModule::doCreate() {
  created_ = true;
  if (OnCreate) OnCreate(this);
}

TDataModule* TDataModule::Create(const TClassInfo& moduleClass, TComponent* owner) {
  return createRoot<TDataModule>(moduleClass, owner, true, [](TDataModule& module) { module.doCreate(); });
}

TDataModule* TDataModule::CreateNew(const TClassInfo& moduleClass, TComponent* owner) {
  return createRoot<TDataModule>(moduleClass, owner, false, [](TDataModule& module) { module.doCreate(); });
}

void TDataModule::DefinePublished(TPublishedTable& table) {
  VELMORA_EVENT(table, TDataModule, OnCreate);
  VELMORA_EVENT(table, TDataModule, OnDestroy);
}

// --- TScreen -------------------------------------------------------------------------

TCustomForm* TScreen::Forms(int index) const {
  if (index < 0 || index >= FormCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return forms_[static_cast<std::size_t>(index)];
}

TWinControl* TScreen::ActiveControl() const { return activeForm_ != nullptr ? activeForm_->ActiveControl() : nullptr; }

// A cursor with no entry in the table gets the shape "default" instead of an error.
String TScreen::CursorShape(TCursor cursor) const {
  const auto found = cursors_.find(cursor);
  return found != cursors_.end() ? found->second : String(u"default");
}

void TScreen::SetSize(Integer width, Integer height) {
  width_ = width;
  height_ = height;
  wholeScreen_.BoundsRect = {0, 0, width, height};
}

const TMonitor& TScreen::Monitors(int index) const {
  if (index < 0 || index >= MonitorCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  // Until SetMonitors gives a list, the whole screen serves as the one monitor, so MonitorFromRect
  // can start from index 0.
  return monitors_.empty() ? wholeScreen_ : monitors_[static_cast<std::size_t>(index)];
}

void TScreen::SetMonitors(const std::vector<TRect>& bounds) {
  monitors_.clear();
  // The size of the list before each addition becomes the monitor's number, counted from 0.
  for (const TRect& rect : bounds) monitors_.push_back({static_cast<Integer>(monitors_.size()), rect});
}

// Picks the monitor with the largest overlap. A rectangle from 1800 to 2200 across monitors
// meeting at 1920 overlaps them by 120 and 280, so the second wins. A tie keeps the earlier
// monitor, and no overlap gives the first.
const TMonitor& TScreen::MonitorFromRect(const TRect& rect) const {
  const TMonitor* best = &Monitors(0);
  long long bestArea = 0;
  for (int i = 0; i < MonitorCount(); ++i) {
    const TRect& bounds = Monitors(i).BoundsRect;
    const long long width = std::min(rect.Right, bounds.Right) - std::max(rect.Left, bounds.Left);
    const long long height = std::min(rect.Bottom, bounds.Bottom) - std::max(rect.Top, bounds.Top);
    // Both sides have to be positive: a rectangle apart in both directions has two negative ones,
    // whose product would look like an area.
    if (width > 0 && height > 0 && width * height > bestArea) {
      bestArea = width * height;
      best = &Monitors(i);
    }
  }
  return *best;
}

// Made at the first call and shared from then on, so forms can enter themselves before an
// application object exists.
TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// --- TApplication --------------------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner), loop_(TMessageLoop::Current()) {
  VELMORA_ASSERT(Application == nullptr, u"Only one application object may exist");
  Application = this;
  TMessageLoop::SetMain(loop_);
  title_ = ChangeFileExt(ExtractFileName(rtl::ExeName()), u"");
  // The handler found here is kept, and the destructor puts it back.
  previousExceptionHandler_ = SetApplicationExceptionHandler(&TApplication::exceptionHandler);
}

TApplication::~TApplication() {
  // The forms go while the application still answers their questions.
  DestroyComponents();
  SetApplicationExceptionHandler(previousExceptionHandler_);
  // The backend is detached while the loop still exists. Once it is gone, updateDialogHooks finds
  // none and takes off the hooks, which would otherwise reach it through Application.
  if (backend_) backend_->Detach(*loop_);
  backend_.reset();
  updateDialogHooks();
  Screen().activeForm_ = nullptr;
  TMessageLoop::SetMain(nullptr);
  Application = nullptr;
}

void TApplication::Initialize() {
  // A second call keeps the backend already made. Headless applications get none, and neither do
  // those for which no backend is registered.
  if (!headless_ && !backend_ && RegisteredUIBackend()) {
    backend_ = RegisteredUIBackend()();
    if (backend_) backend_->Attach(*loop_);
  }
  updateDialogHooks();
}

void TApplication::SetUnattended(bool value) {
  unattended_ = value;
  updateDialogHooks();
}

namespace {
int backendMessageBox(const TMessageBoxRequest& request) {
  // updateDialogHooks installs this hook and the two below only while the application has a
  // backend, so neither pointer is tested here.
  TModalScope scope;
  return Application->Backend()->MessageBox(request);
}
bool backendInputQuery(const String& caption, const String& prompt, String& value) {
  TModalScope scope;
  return Application->Backend()->InputQuery(caption, prompt, value);
}
bool backendDialog(TCommonDialog& dialog) {
  TModalScope scope;
  return Application->Backend()->ExecuteDialog(dialog);
}
}  // namespace

void TApplication::updateDialogHooks() {
  // Hooks are taken off as well as set, so switching to unattended stops the backend's boxes at
  // once, and switching back restores them.
  const bool interactive = backend_ != nullptr && !unattended_ && Application == this;
  SetMessageBoxHook(interactive ? &backendMessageBox : nullptr);
  SetInputQueryHook(interactive ? &backendInputQuery : nullptr);
  SetCommonDialogHook(interactive ? &backendDialog : nullptr);
}

TComponent* TApplication::CreateForm(const TClassInfo& formClass) {
  if (formClass.InheritsFrom(&TDataModule::StaticClass())) return TDataModule::Create(formClass, this);
  TCustomForm* form = TCustomForm::Create(formClass, this);
  // The first form created this way becomes the main form; data modules never do. It is set after
  // Create returns, so MainForm is still null during that form's OnCreate.
  if (mainForm_ == nullptr) mainForm_ = form;
  return form;
}

void TApplication::Run() {
  if (mainForm_ != nullptr && !mainForm_->Visible()) mainForm_->Show();
  loop_->Run();
}

void TApplication::Terminate() { loop_->Terminate(); }

bool TApplication::Terminated() const { return loop_->Terminated(); }

void TApplication::ProcessMessages() {
  loop_->PollWaitStep();
  loop_->ProcessMessages();
}

void ProcessMessages() {
  const auto& loop = rtl::TMessageLoop::Current();
  // Goes through the application only on the thread whose loop it uses. Other threads handle the
  // messages of their own loop.
  if (Application != nullptr && &Application->Loop() == loop.get()) {
    Application->ProcessMessages();
  } else {
    loop->ProcessMessages();
  }
}

void TApplication::HandleMessage() { loop_->HandleMessage(); }

// Meant for use inside a catch block: elsewhere there is no current exception, and handleError
// returns without a report.
void TApplication::HandleException(TObject* sender) { handleError(sender, std::current_exception()); }

void TApplication::exceptionHandler(TObject* sender, const std::exception_ptr& error) {
  if (Application != nullptr) Application->handleError(sender, error);
}

// Throws the stored error again to sort it by type. EAbort ends silently, an Exception is reported
// as it is, and anything else is wrapped in one, so OnException gets the same type each time.
void TApplication::handleError(TObject* sender, const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (Exception& caught) {
    reportError(sender, caught, error);
  } catch (const std::exception& caught) {
    Exception wrapped(UTF8ToString(caught.what()));
    reportError(sender, wrapped, error);
  } catch (...) {
    Exception wrapped(u"Unknown exception");
    reportError(sender, wrapped, error);
  }
}

void TApplication::reportError(TObject* sender, Exception& error, const std::exception_ptr& original) {
  // A handler takes the error over completely. Otherwise an unattended run writes it to the error
  // stream and sets the exit code to 1, since nobody could close a box.
  if (OnException) {
    OnException(sender != nullptr ? sender : this, error);
  } else if (unattended_) {
    std::cerr << StringToUTF8(title_) << ": " << error.what() << std::endl;
    exitCode_ = 1;
  } else {
    TModalScope scope;
    rtl::ShowException(original);
  }
}

void TApplication::Minimize() {
  if (mainForm_ != nullptr) mainForm_->SetWindowState(wsMinimized);
}

void TApplication::Restore() {
  if (mainForm_ != nullptr) mainForm_->SetWindowState(wsNormal);
}

void TApplication::DispatchActivate() {
  // A form a handler frees leaves the list: walk a copy of the live ones.
  std::vector<std::uint64_t> forms;
  for (int i = 0; i < Screen().FormCount(); ++i) forms.push_back(Screen().Forms(i)->ObjectId());
  for (const std::uint64_t id : forms) {
    if (auto* form = dynamic_cast<TCustomForm*>(rtl::TObject::FindLiveObject(id))) form->ApplicationActivated();
  }
}

String TApplication::ExeName() const { return rtl::ExeName(); }

void TApplication::BeginModal() {
  // Only the outermost call stores the active form and deactivates it. A box opened from another
  // box just raises the depth.
  if (modalDepth_++ == 0) {
    formBeforeModal_ = Screen().activeForm_;
    setActiveForm(nullptr);
  }
}

void TApplication::EndModal() {
  VELMORA_ASSERT(modalDepth_ > 0, u"EndModal without BeginModal");
  if (--modalDepth_ == 0) {
    TCustomForm* form = formBeforeModal_;
    formBeforeModal_ = nullptr;
    // The activation is given back only if the form still shows and nothing else became active
    // meanwhile. formGone has cleared the pointer if the form was destroyed in between.
    if (form != nullptr && form->Visible() && Screen().activeForm_ == nullptr) setActiveForm(form);
  }
}

void TApplication::setActiveForm(TCustomForm* form) {
  TScreen& screen = Screen();
  if (form == screen.activeForm_) return;
  TCustomForm* previous = screen.activeForm_;
  screen.activeForm_ = form;
  if (form != nullptr) {
    // Most recently active first, so hiding a form gives the activation back in order.
    std::erase(screen.forms_, form);
    screen.forms_.insert(screen.forms_.begin(), form);
  }
  // Activation is the window system's message, not the caller's work: an error of its
  // handlers is reported like one of any other message, and the caller (a box closing, a
  // form shown) goes on.
  try {
    if (previous != nullptr && previous->OnDeactivate) previous->OnDeactivate(previous);
  } catch (...) {
    handleError(previous, std::current_exception());
  }
  // The OnDeactivate handler may have activated another form. That inner call has then done its
  // own work, and this form must not be announced.
  if (form != nullptr && screen.activeForm_ == form) {
    if (backend_ != nullptr) backend_->ActivateForm(*form);
    try {
      if (form->OnActivate) form->OnActivate(form);
    } catch (...) {
      handleError(form, std::current_exception());
    }
  }
}

// Removes each pointer the application and the screen hold to a form that is going away. No
// handler runs and no other form is activated, so it can be called twice.
void TApplication::formGone(TCustomForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
  if (formBeforeModal_ == form) formBeforeModal_ = nullptr;
  std::erase(modalStack_, form);
  if (Screen().activeForm_ == form) Screen().activeForm_ = nullptr;
  if (hintForm_ == form) {
    hintForm_ = nullptr;
    hint_.clear();
  }
  if (pendingHintForm_ == form) {
    pendingHintForm_ = nullptr;
    if (hintTimer_) hintTimer_->SetEnabled(false);
  }
}

void TApplication::showHint(TCustomForm& form, const String& text, TPoint point) { ActivateHint(form, text, point); }

void TApplication::ActivateHint(TCustomForm& form, const String& text, TPoint point) {
  // Moving on from a shown hint: the next one follows sooner.
  const bool moving = hintForm_ != nullptr;
  CancelHint();
  if (text.empty()) return;
  pendingHint_ = text;
  pendingHintForm_ = &form;
  pendingHintPoint_ = point;
  if (!hintTimer_) {
    hintTimer_ = std::make_unique<rtl::TLoopTimer>(this);
    hintTimer_->OnTimer = [this](TObject*) { hintPauseEnded(); };
  }
  // Switching off and on starts the full pause again for the new hint. The interval is kept at 1
  // or more.
  hintTimer_->SetEnabled(false);
  hintTimer_->SetInterval(std::max<Cardinal>(moving ? hintShortPause_ : hintPause_, 1));
  hintTimer_->SetEnabled(true);
}

void TApplication::hintPauseEnded() {
  // The timer would go on ticking, while a hint needs a single pause.
  hintTimer_->SetEnabled(false);
  TCustomForm* form = pendingHintForm_;
  pendingHintForm_ = nullptr;
  if (form == nullptr) return;
  hint_ = pendingHint_;
  hintForm_ = form;
  hintPoint_ = pendingHintPoint_;
  if (backend_) backend_->ShowHint(*form, hint_, hintPoint_);
}

void TApplication::CancelHint() {
  if (pendingHintForm_ != nullptr) {
    pendingHintForm_ = nullptr;
    // The timer exists whenever a hint is pending, because ActivateHint makes it at the latest
    // with the first one.
    hintTimer_->SetEnabled(false);
  }
  if (hintForm_ == nullptr) return;
  TCustomForm* form = hintForm_;
  hintForm_ = nullptr;
  hint_.clear();
  // The empty text tells the backend that the hint has ended. The stored state is cleared before
  // the call.
  if (backend_) backend_->ShowHint(*form, String(), {});
}

}  // namespace velmora::ui
