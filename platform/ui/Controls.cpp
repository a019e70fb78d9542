/*
 * Implements the common behaviour of visual controls: the parent and child tree, layout, tab
 * order, event dispatch and the link to backend widgets. Setters store a value and report it
 * through Changed to the peer, if the control has one. SetParent works through removeControl and
 * insertControl, which keep the child list, the tab list and parent_ in step, while peers are
 * dropped and rebuilt around them. Layout runs both ways from SetBounds: down to the children
 * through alignAfterResize and up to the parent through AlignControls. A control that is hidden,
 * disabled or removed is reported to its form with controlLost. Self-painting controls borrow a
 * canvas while they paint, and the last functions turn cursor numbers into names and back.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <array>

#include "platform/ui/Forms.h"
#include "platform/ui/UIBackend.h"
#include "platform/rtl/IdentMaps.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/MessageLoop.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

// The right and bottom edges are outside, so a point on the border of two adjoining controls
// belongs to just one of them.
bool contains(const TRect& rect, TPoint point) {
  return point.X >= rect.Left && point.X < rect.Right && point.Y >= rect.Top && point.Y < rect.Bottom;
}

// A control leaving its parent loses its widgets with it, so that the new parent's are made.
void dropPeerTree(TControl& control) {
  // Children give up their peers first, so no child's widget is left when its container's widget
  // goes.
  if (auto* container = dynamic_cast<TWinControl*>(&control)) {
    for (int i = 0; i < container->ControlCount(); ++i) dropPeerTree(*container->Controls(i));
  }
  control.SetPeer(nullptr);
}

// A control placed on a form that is already on screen gets its peer at once.
void createPeerTree(TControl& control) {
  // A control that already has a peer ends the descent, so its subtree is left alone. Without an
  // application or a backend, controls simply live without peers.
  if (Application == nullptr || Application->Backend() == nullptr || control.Peer() != nullptr) return;
  // The container's peer is made before those of its children, the reverse of dropPeerTree.
  control.SetPeer(Application->Backend()->CreatePeer(control));
  if (auto* container = dynamic_cast<TWinControl*>(&control)) {
    for (int i = 0; i < container->ControlCount(); ++i) createPeerTree(*container->Controls(i));
  }
}

}  // namespace

// --- TControl ------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  // Changes made directly on the font object, not just through SetFont, reach the peer this way.
  font_->OnChange = [this](TObject*) { Changed(TPeerChange::Font); };
}

TControl::~TControl() {
  if (parent_ != nullptr) parent_->removeControl(this);
}

void TControl::BeforeDestruction() {
  // Leaving the parent here, and not just in ~TControl, matters because removeControl uses
  // dynamic_cast to find the tab list entry. Inside ~TControl the object is no longer a
  // TWinControl and that cast gives null.
  if (parent_ != nullptr) parent_->removeControl(this);
  TComponent::BeforeDestruction();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  // The search for a cycle runs before anything is changed, so a refused parent leaves the control
  // where it was. A loop in the tree would make the walks along parent_ endless.
  for (const TControl* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (ancestor == this) throw EInvalidOperation(u"A control cannot have itself as its parent");
  }
  if (parent_ != nullptr) parent_->removeControl(this);
  // Old peers must go first, because createPeerTree skips controls that still have one. New ones
  // are made only if the new parent has a peer itself.
  if (peer_ != nullptr) dropPeerTree(*this);
  if (parent != nullptr) {
    parent->insertControl(this);
    if (parent->Peer() != nullptr) createPeerTree(*this);
  }
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* parent) {
  // The given component names the container that takes its children, which need not be the
  // component itself. Null takes the control out of its parent.
  TComponent* target = parent != nullptr ? parent->GetChildParent() : nullptr;
  auto* container = dynamic_cast<TWinControl*>(target);
  if (target != nullptr && container == nullptr) {
    throw EInvalidOperation(u"Control '" + Name() + u"' cannot be placed in " + target->ClassName());
  }
  SetParent(container);
}

// Stores the new bounds, then notifies in a fixed order: the peer, the children, OnResize, and
// last the parent if this control is aligned.
void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  if (width != width_ || height != height_) {
    bool resize = true;
    if (OnCanResize) OnCanResize(this, width, height, resize);
    // A refusal keeps the old size only; the position can still change in the same call.
    if (!resize) {
      width = width_;
      height = height_;
    }
  }
  // Unchanged bounds stop here, which also keeps repeated layout passes from sending needless peer
  // updates and events.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool sized = width != width_ || height != height_;
  const Integer oldWidth = width_, oldHeight = height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(TPeerChange::Bounds);
  if (sized) {
    // Children are laid out before OnResize, so the handler finds them at their new places. The
    // old size is passed on because the fields already hold the new one.
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->alignAfterResize(oldWidth, oldHeight);
    if (OnResize) OnResize(this);
  }
  if (parent_ != nullptr && align_ != alNone) parent_->AlignControls();
}

TPoint TControl::ClientToForm(TPoint point) const {
  // The topmost control's own position is not added, so the result is relative to the form's
  // client area and not the screen. A button at (10, 5) in a panel at (20, 30) maps (0, 0) to (30,
  // 35).
  for (const TControl* control = this; control->parent_ != nullptr; control = control->parent_) {
    point.X += control->left_;
    point.Y += control->top_;
  }
  return point;
}

TPoint TControl::FormToClient(TPoint point) const {
  // Mapping the control's own origin gives the offset to subtract; with an origin of (30, 35), the
  // form point (33, 37) becomes (3, 2).
  const TPoint origin = ClientToForm({0, 0});
  return {point.X - origin.X, point.Y - origin.Y};
}

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  if (parent_ != nullptr) parent_->AlignControls();
}

void TControl::SetAnchors(TAnchors value) { anchors_ = value; }

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Changed(TPeerChange::Visible);
  if (!value) unreachable();
  // Layout skips hidden controls, so an aligned one gives its strip back to its siblings or claims
  // it again.
  if (parent_ != nullptr && align_ != alNone) parent_->AlignControls();
  VisibleChanged();
}

// The whole chain of parents must be visible and end in a form; a visible control in a tree
// without a form is not showing.
bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_ != nullptr) return parent_->Showing();
  return dynamic_cast<const TCustomForm*>(this) != nullptr;
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Changed(TPeerChange::Enabled);
  if (!value) unreachable();
}

void TControl::unreachable() {
  // The form itself is left out, as it is not a control within its own tree.
  if (TCustomForm* form = ParentForm(); form != nullptr && form != this) form->controlLost(this);
}

// The text is always the control's own, but permission to show it may come from the control or
// from any ancestor with showHint_ set.
String TControl::HintShown() const {
  if (hint_.empty()) return String();
  for (const TControl* control = this; control != nullptr; control = control->parent_) {
    if (control->showHint_) return hint_;
  }
  return String();
}

bool TControl::EnabledInParents() const {
  for (const TControl* control = this; control != nullptr; control = control->parent_) {
    if (!control->enabled_) return false;
  }
  return true;
}

void TControl::SetText(const String& value) {
  // Equal text ends here. This also stops loops in which a TextChanged override or a peer sets the
  // same text again.
  if (value == text_) return;
  text_ = value;
  Changed(TPeerChange::Text);
  TextChanged();
}

void TControl::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed(TPeerChange::Color);
}

void TControl::SetCursor(TCursor value) {
  if (value == cursor_) return;
  cursor_ = value;
  Changed(TPeerChange::Cursor);
}

void TControl::SetFont(TFont* value) { font_->Assign(value); }

// Climbs to the topmost control and gives null if that is not a form, so callers must expect null
// while a tree is still being built.
TCustomForm* TControl::ParentForm() const {
  const TControl* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(top));
}

void TControl::Invalidate() {
  // Counts each request, even when there is no peer to repaint.
  ++invalidateCount_;
  Changed(TPeerChange::Paint);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

namespace {
Cardinal doubleClickTime = 500;
}  // namespace

Cardinal InputTickCount() { return static_cast<Cardinal>(rtl::TMessageLoop::Current()->Now()); }
Cardinal GetDoubleClickTime() { return doubleClickTime; }
void SetDoubleClickTime(Cardinal milliseconds) { doubleClickTime = milliseconds; }

bool TControl::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  // Stays false when there is no handler, so the caller can tell that the wheel was not used.
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}

void TControl::MouseMove(TShiftState shift, Integer x, Integer y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::SetPeer(std::unique_ptr<TControlPeer> peer) { peer_ = std::move(peer); }

void TControl::Changed(TPeerChange change) {
  if (peer_ != nullptr) peer_->Changed(change);
}

// Compares with a default font that is built once on first use. A font property missing from this
// list would not make a changed font count as stored.
bool TControl::FontStored() const {
  static const TFont initial;
  return font_->Name() != initial.Name() || font_->Height() != initial.Height() ||
         font_->Color() != initial.Color() || font_->Style() != initial.Style() ||
         font_->Pitch() != initial.Pitch() || font_->Charset() != initial.Charset() ||
         font_->Orientation() != initial.Orientation() || font_->PixelsPerInch() != initial.PixelsPerInch();
}

void TControl::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TControl, Left).Default(0);
  VELMORA_PROPERTY(table, TControl, Top).Default(0);
  VELMORA_PROPERTY(table, TControl, Width).Default(0);
  VELMORA_PROPERTY(table, TControl, Height).Default(0);
  VELMORA_PROPERTY(table, TControl, Align).Default(alNone);
  VELMORA_PROPERTY(table, TControl, Anchors).Default(TAnchors{akLeft, akTop});
  VELMORA_PROPERTY(table, TControl, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(graphics::clBtnFace);
  VELMORA_PROPERTY(table, TControl, Font).Stored(&TControl::FontStored);
  VELMORA_PROPERTY(table, TControl, Enabled).Default(true);
  VELMORA_PROPERTY(table, TControl, Visible).Default(true);
  VELMORA_EVENT(table, TControl, OnCanResize);
  VELMORA_EVENT(table, TControl, OnClick);
  VELMORA_EVENT(table, TControl, OnDblClick);
  VELMORA_EVENT(table, TControl, OnMouseDown);
  VELMORA_EVENT(table, TControl, OnMouseEnter);
  VELMORA_EVENT(table, TControl, OnMouseLeave);
  VELMORA_EVENT(table, TControl, OnMouseMove);
  VELMORA_EVENT(table, TControl, OnMouseUp);
  VELMORA_EVENT(table, TControl, OnResize);
}

// --- TWinControl ---------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // The children are not deleted here; clearing parent_ keeps their destructors from calling
  // removeControl on a dead parent.
  for (TControl* control : controls_) control->parent_ = nullptr;
}

void TWinControl::BeforeDestruction() {
  // The controls stay with their owner, which frees them; they only leave this parent.
  for (TControl* control : controls_) control->parent_ = nullptr;
  controls_.clear();
  for (TWinControl* control : tabList_) control->parent_ = nullptr;
  tabList_.clear();
  // Runs last, so this control leaves its own parent with no children attached.
  TControl::BeforeDestruction();
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return controls_[static_cast<std::size_t>(index)];
}

// Walks backwards because later children lie above earlier ones, and returns the deepest match. A
// hidden or disabled control is passed over with all its children, so the point falls through to
// what lies behind it.
TControl* TWinControl::ControlAtPos(TPoint point) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* control = *it;
    if (!control->visible_ || !control->enabled_ || !contains(control->BoundsRect(), point)) continue;
    if (auto* container = dynamic_cast<TWinControl*>(control)) {
      // Child bounds are relative to the container, so the point is shifted first: (25, 40) in a
      // container at (20, 30) becomes (5, 10). If no inner control matches, the container itself
      // is the answer.
      if (TControl* inner = container->ControlAtPos({point.X - control->left_, point.Y - control->top_})) return inner;
    }
    return control;
  }
  return nullptr;
}

Integer TWinControl::TabOrder() const {
  // Without a parent there is no list to look in, so the wish is kept until insertControl applies
  // it.
  if (parent_ == nullptr) return pendingTabOrder_;
  const auto& list = parent_->tabList_;
  return static_cast<Integer>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(Integer value) {
  if (parent_ == nullptr) {
    pendingTabOrder_ = value;
    return;
  }
  auto& list = parent_->tabList_;
  list.erase(std::find(list.begin(), list.end(), this));
  // Limited against the list after this control was taken out. In A, B, C, moving A to 2 leaves B,
  // C and inserts at the end, giving B, C, A. Larger values also mean last, negative ones first.
  const auto place = static_cast<std::size_t>(std::clamp<Integer>(value, 0, static_cast<Integer>(list.size())));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), this);
}

bool TWinControl::CanFocus() const { return ParentForm() != nullptr && Showing() && EnabledInParents(); }

bool TWinControl::Focused() const {
  const TCustomForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this;
}

void TWinControl::SetFocus() {
  // Focus needs a form, a visible chain and an enabled chain; callers that cannot be sure should
  // ask CanFocus first.
  if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  TCustomForm* form = ParentForm();
  if (form == this) return;
  form->focusControl(this);
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  collectTabStops(list);
  return list;
}

// Lists each control before its own children, in tab order at every level. Nothing is filtered:
// controls that are no tab stop or cannot take focus are included too.
void TWinControl::collectTabStops(std::vector<TWinControl*>& list) const {
  for (TWinControl* control : tabList_) {
    list.push_back(control);
    control->collectTabStops(list);
  }
}

void TWinControl::KeyDown(Word& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  // The event handler sees the key first and can swallow it by setting it to 0, in which case the
  // control's own DoKeyDown is not run. KeyPress works the same way.
  if (key != 0) DoKeyDown(key, shift);
}

void TWinControl::KeyPress(Char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
  if (key != 0) DoKeyPress(key);
}

void TWinControl::KeyUp(Word& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::DoKeyDown(Word&, TShiftState) {}
void TWinControl::DoKeyPress(Char&) {}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TControl::SetBounds(left, top, width, height);
}

// Gives each aligned child a strip of the remaining rectangle, kind by kind. In 200 by 100, a top
// control 20 high and a left one 50 wide leave 150 by 80 at (50, 20) for the client. Children of
// the same kind are placed in the order they were added.
void TWinControl::AlignControls() {
  // SetBounds on an aligned child calls back into this method; the flag ends that recursion.
  if (aligning_) return;
  const TScopedValue aligning(aligning_, true);
  TRect rest = AlignRect();
  const auto place = [&](TAlign align) {
    for (TControl* control : controls_) {
      if (control->align_ != align || !control->visible_) continue;
      switch (align) {
        case alTop:
          control->SetBounds(rest.Left, rest.Top, rest.Width(), control->height_);
          // The height is read again after SetBounds, so the space taken matches what the control
          // really has, even if its OnCanResize refused the change.
          rest.Top += control->height_;
          break;
        case alBottom:
          control->SetBounds(rest.Left, rest.Bottom - control->height_, rest.Width(), control->height_);
          rest.Bottom -= control->height_;
          break;
        case alLeft:
          control->SetBounds(rest.Left, rest.Top, control->width_, rest.Height());
          rest.Left += control->width_;
          break;
        case alRight:
          control->SetBounds(rest.Right - control->width_, rest.Top, control->width_, rest.Height());
          rest.Right -= control->width_;
          break;
        case alClient:
          // The rest is not reduced, so several client-aligned children cover the same area.
          control->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height());
          break;
        case alNone:
          break;
      }
    }
  };
  // This order decides the corners: top and bottom controls take the full width, left and right
  // ones fit between them, and the client must come last.
  for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) place(align);
}

// Moves or stretches unaligned children by their anchors. When the width grows from 100 to 120, a
// child anchored left and right becomes 20 wider, one anchored only right moves 20 to the right,
// and one without akRight stays put.
void TWinControl::alignAfterResize(Integer oldWidth, Integer oldHeight) {
  const Integer dx = width_ - oldWidth, dy = height_ - oldHeight;
  for (TControl* control : controls_) {
    if (control->align_ != alNone) continue;
    Integer left = control->left_, top = control->top_, width = control->width_, height = control->height_;
    if (control->anchors_.Contains(akRight)) {
      if (control->anchors_.Contains(akLeft)) width += dx;
      else left += dx;
    }
    if (control->anchors_.Contains(akBottom)) {
      if (control->anchors_.Contains(akTop)) height += dy;
      else top += dy;
    }
    control->SetBounds(left, top, width, height);
  }
  // Aligned children were skipped above and are placed here from the new client area.
  AlignControls();
}

void TWinControl::insertControl(TControl* control) {
  controls_.push_back(control);
  // Must be set before AlignControls, as the child's SetBounds looks at its parent.
  control->parent_ = this;
  if (auto* container = dynamic_cast<TWinControl*>(control)) {
    const Integer wanted = container->pendingTabOrder_;
    // A negative wish means the end of the list, and one too large is cut to it: 5 with two
    // entries becomes 2. This lets children with saved tab orders arrive before all their
    // siblings.
    const auto place = wanted < 0 ? tabList_.size() : std::min(static_cast<std::size_t>(wanted), tabList_.size());
    tabList_.insert(tabList_.begin() + static_cast<std::ptrdiff_t>(place), container);
    container->pendingTabOrder_ = -1;
  }
  if (control->align_ != alNone) AlignControls();
}

void TWinControl::removeControl(TControl* control) {
  // The form is told while the control is still linked to its parent, so it can still see where
  // the control belongs.
  if (TCustomForm* form = ParentForm()) form->controlLost(control);
  std::erase(controls_, control);
  if (auto* container = dynamic_cast<TWinControl*>(control)) std::erase(tabList_, container);
  control->parent_ = nullptr;
  // Runs after the control has left the list, so the others close the gap.
  if (control->align_ != alNone) AlignControls();
}

void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  for (TControl* control : controls_) {
    // Children owned by another component are left out, so only those belonging to root are
    // reported.
    if (control->Owner() == root) proc(control);
  }
}

void TWinControl::DefinePublished(TPublishedTable& table) {
  // Has no fixed default, since the value is a position among siblings; TabOrderStored decides
  // instead.
  VELMORA_PROPERTY(table, TWinControl, TabOrder).Stored(&TWinControl::TabOrderStored);
  VELMORA_PROPERTY(table, TWinControl, TabStop).Default(false);
  VELMORA_EVENT(table, TWinControl, OnEnter);
  VELMORA_EVENT(table, TWinControl, OnExit);
  VELMORA_EVENT(table, TWinControl, OnKeyDown);
  VELMORA_EVENT(table, TWinControl, OnKeyPress);
  VELMORA_EVENT(table, TWinControl, OnKeyUp);
}

// --- Self-painting controls -----------------------------------------------------------

TControlCanvas::TControlCanvas() : measuring_(std::make_unique<TCanvas>()), current_(measuring_.get()) {}

TControlCanvas::~TControlCanvas() = default;

void TControlCanvas::PaintOn(TCanvas& canvas, TFont& font, const std::function<void()>& paint) {
  // For the length of the call, current_ points to the caller's canvas; otherwise it is the
  // measuring canvas, so text can be measured outside painting, as TPageControl::TabRect does.
  const TScopedValue painting(current_, &canvas);
  // The control's font is set before the callback, so Paint starts with it and need not assign it.
  canvas.Font().Assign(&font);
  paint();
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintTo(TCanvas& canvas) {
  canvas_.PaintOn(canvas, *Font(), [this] { Paint(); });
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintTo(TCanvas& canvas) {
  canvas_.PaintOn(canvas, *Font(), [this] { Paint(); });
}

namespace {

// One table serves both directions, so names and numbers cannot drift apart. The stated size must
// grow with the entries: too small does not compile, too large leaves empty entries at the end.
constexpr std::array<TIdentMapEntry, 22> kCursorNames{{
    {crDefault, u"crDefault"},     {crNone, u"crNone"},         {crArrow, u"crArrow"},
    {crCross, u"crCross"},         {crIBeam, u"crIBeam"},       {crSizeNESW, u"crSizeNESW"},
    {crSizeNS, u"crSizeNS"},       {crSizeNWSE, u"crSizeNWSE"}, {crSizeWE, u"crSizeWE"},
    {crUpArrow, u"crUpArrow"},     {crHourGlass, u"crHourGlass"}, {crDrag, u"crDrag"},
    {crNoDrop, u"crNoDrop"},       {crHSplit, u"crHSplit"},     {crVSplit, u"crVSplit"},
    {crMultiDrag, u"crMultiDrag"}, {crSQLWait, u"crSQLWait"},   {crNo, u"crNo"},
    {crAppStart, u"crAppStart"},   {crHelp, u"crHelp"},         {crHandPoint, u"crHandPoint"},
    {crSizeAll, u"crSizeAll"},
}};

}  // namespace

bool CursorToIdent(Integer cursor, String& ident) { return IntToIdent(cursor, ident, kCursorNames); }

bool IdentToCursor(const String& ident, Integer& cursor) { return IdentToInt(ident, cursor, kCursorNames); }

void GetCursorValues(const std::function<void(const String& name)>& proc) { GetIdentValues(kCursorNames, proc); }

// A cursor without a name is written as a decimal number, which StringToCursor reads back.
String CursorToString(TCursor cursor) {
  String name;
  if (CursorToIdent(cursor, name)) return name;
  return IntToStr(cursor);
}

TCursor StringToCursor(const String& text) {
  Integer cursor = 0;
  if (IdentToCursor(text, cursor)) return static_cast<TCursor>(cursor);
  cursor = StrToInt(text);
  // Checked before the cast, which could otherwise silently change the number: "40000" is refused,
  // "-32768" passes. Known names return earlier and skip this test.
  if (cursor < -32768 || cursor > 32767) throw EConvertError(u"'" + text + u"' is not a valid cursor");
  return static_cast<TCursor>(cursor);
}

}  // namespace velmora::ui
