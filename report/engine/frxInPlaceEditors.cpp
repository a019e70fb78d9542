/*
 * Edits report objects directly on the drawn page: text in an edit box laid over the object, a
 * data field picked from a drop-down list or dropped from a data tree, and a band that deals
 * dropped tree nodes out to its children. When the edit box or the list closes, the changes are
 * already in the object before DoFinishInPlace reports them, and both guard against the second
 * close that losing the focus sets off. Drawing flags decide what is painted over the object, and
 * FinalizeUI clears them and asks for a redraw.
 */
#include "report/engine/frxInPlaceEditors.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"
#include "report/engine/frxCtrls.h"
#include "report/engine/frxPopupForm.h"

namespace velmora::report {

using namespace rtl;

namespace {

// How soon after a drop-down list lost the activation a press on its button still counts
// as the press that closed it, in milliseconds.
constexpr rtl::Cardinal kReopenPause = 300;

bool destroying(const TComponent* component) {
  return component != nullptr && component->ComponentState().Contains(csDestroying);
}

// A data tree dragged with at least one node selected; nullptr for any other source.
ui::TTreeView* draggedTree(TObject* source) {
  auto* tree = dynamic_cast<ui::TTreeView*>(source);
  return tree != nullptr && tree->SelectionCount() > 0 ? tree : nullptr;
}

TfrxDataSet* nodeDataSet(const ui::TTreeNode& node) { return dynamic_cast<TfrxDataSet*>(node.Data); }

// The gray hatch over a drop target and the target's image centred in it.
void drawDropTarget(graphics::TCanvas& canvas, const graphics::TRect& rect, Integer image) {
  canvas.Brush().SetColor(graphics::clGray);
  canvas.Brush().SetStyle(graphics::bsBDiagonal);
  canvas.FillRect(rect);
  // Solid again, so that later fills on this canvas are not hatched. Subtracting 8 from the middle
  // centres an image 16 pixels wide and high: a target from 0 to 100 has it at 42 to 58.
  canvas.Brush().SetStyle(graphics::bsSolid);
  GetResources().MainButtonImages().Draw(canvas, (rect.Left + rect.Right) / 2 - 8, (rect.Top + rect.Bottom) / 2 - 8,
                                         image);
}

}  // namespace

// --- The edit box -------------------------------------------------------------------

TfrxInPlaceMemoEditorBase::TfrxInPlaceMemoEditorBase(TComponent* owner) : TfrxInPlaceEditor(owner) {}

TfrxInPlaceMemoEditorBase::~TfrxInPlaceMemoEditorBase() {
  if (FInPlaceMemo == nullptr) return;
  // Going away takes the focus from the box; that is no edit to store.
  FInPlaceMemo->OnExit = nullptr;
  FInPlaceMemo->OnChange = nullptr;
  FInPlaceMemo->OnKeyDown = nullptr;
}

void TfrxInPlaceMemoEditorBase::SetUpMemoControl() {
  FInPlaceMemo = CreateMemoControl();
  ui::TMemo& memo = *FInPlaceMemo;
  memo.SetVisible(false);
  if (auto* parent = dynamic_cast<ui::TWinControl*>(Owner())) memo.SetParent(parent);
  // LoadEditText sets the box's text, which raises the same event; FLoading keeps that from
  // counting as the user's edit.
  memo.OnChange = [this](TObject*) {
    if (!FLoading) FModified = true;
  };
  memo.OnExit = [this](TObject*) { closeEdit(); };
  memo.OnKeyDown = [this](TObject*, ui::Word& key, ui::TShiftState shift) {
    // Esc forgets the edit and Ctrl+Enter keeps it; both then close the box, which stores only
    // what is still marked modified. Other keys, a plain Enter among them, go on to the box.
    if (key == ui::VK_ESCAPE) {
      FModified = false;
    } else if (!(key == ui::VK_RETURN && shift.Contains(ssCtrl))) {
      return;
    }
    key = 0;
    closeEdit();
  };
}

void TfrxInPlaceMemoEditorBase::EditInPlace(TComponent*, const graphics::TRect&) {
  TfrxComponent* component = Component();
  if (FInPlaceMemo == nullptr || component == nullptr) return;
  ui::TMemo& memo = *FInPlaceMemo;
  const Extended scale = Scale();
  const Integer offsetX = RoundInt(OffsetX());
  const Integer offsetY = RoundInt(OffsetY());
  const Integer left = RoundInt(component->AbsLeft() * scale) + offsetX;
  const Integer top = RoundInt(component->AbsTop() * scale) + offsetY;
  // The edges are rounded separately and the width taken between them, with one pixel added at the
  // far side. Left 10, width 100, scale 1.5 and offset 4 give a left edge of 19, a right edge of
  // 170 and a width of 151.
  const Integer right = RoundInt((component->AbsLeft() + component->Width()) * scale + 1) + offsetX;
  const Integer bottom = RoundInt((component->AbsTop() + component->Height()) * scale + 1) + offsetY;
  memo.SetBounds(left, top, right - left, bottom - top);
  {
    const ui::TScopedValue<bool> loading(FLoading, true);
    LoadEditText();
  }
  graphics::TColor color = graphics::clNone;
  if (auto* view = dynamic_cast<TfrxView*>(component)) color = view->Color();
  memo.SetColor(color == graphics::clNone ? static_cast<graphics::TColor>(0xFFFFFF) : color);
  // The box lies flat on the page: no frame of its own.
  memo.SetBorderStyle(ui::bsNone);
  memo.SetVisible(true);
  if (memo.CanFocus()) memo.SetFocus();
  // The whole text selected: typing replaces it, an arrow key keeps it.
  memo.SelectAll();
  FModified = false;
  FEdited = false;
}

// The common end of an edit, reached from OnExit, Esc, Ctrl+Enter and EditInPlaceDone, possibly
// twice for one edit. The second call finds FModified false and stores nothing; a call made while
// the first is still running returns at once.
void TfrxInPlaceMemoEditorBase::closeEdit() {
  if (FInPlaceMemo == nullptr || FClosing) return;
  ui::TMemo& memo = *FInPlaceMemo;
  if (destroying(&memo) || destroying(memo.Parent())) return;
  // Hiding the focused box moves the focus away, which comes back here.
  const ui::TScopedValue<bool> closing(FClosing, true);
  // An object gone with its page (the page cache emptied) has nowhere to take the edit.
  if (Component() == nullptr) FModified = false;
  if (FModified) {
    StoreEditText();
    DoFinishInPlace(Component(), true, true);
    FModified = false;
    FEdited = true;
  }
  memo.SetVisible(false);
}

bool TfrxInPlaceMemoEditorBase::EditInPlaceDone() {
  closeEdit();
  // FEdited stays set until the next EditInPlace, so an edit that was stored earlier, when the box
  // lost the focus, is still reported here.
  return FEdited;
}

bool TfrxInPlaceMemoEditorBase::DoMouseUp(Integer, Integer, TMouseButton, TShiftState shift,
                                          TfrxInteractiveEventsParams& eventParams) {
  OnFinishInPlace = eventParams.OnFinish;
  EditInPlaceDone();
  TfrxComponent* component = Component();
  // In the preview Alt opens the box outside text mode too, unless the object forbids it; in text
  // mode a click opens it without these tests.
  const bool altInPreview = eventParams.EventSender == esPreview && shift.Contains(ssAlt) && component != nullptr &&
                            !component->Restrictions().Contains(rfDontEditInPreview);
  if (eventParams.EditMode == dtText || altInPreview) {
    EditInPlace(dynamic_cast<TComponent*>(eventParams.Sender), graphics::TRect{});
  }
  return false;
}

bool TfrxInPlaceMemoEditorBase::DoMouseWheel(TShiftState, Integer, const graphics::TPoint&,
                                             TfrxInteractiveEventsParams&) {
  // Claims the wheel while the box is shown, because the box keeps the place computed when it
  // opened and would not follow a scrolled page.
  return FInPlaceMemo != nullptr && FInPlaceMemo->Visible();
}

void TfrxInPlaceMemoEditorBase::FinalizeUI(TfrxInteractiveEventsParams& eventParams) {
  TfrxInPlaceEditor::FinalizeUI(eventParams);
  const bool applied = EditInPlaceDone();
  eventParams.Refresh = eventParams.Refresh || applied;
}

TfrxInPlaceTextEditorBase::TfrxInPlaceTextEditorBase(TComponent* owner) : TfrxInPlaceMemoEditorBase(owner) {
  // Called here and not in the base constructor, where the virtual CreateMemoControl would not yet
  // reach this class's version.
  SetUpMemoControl();
}

namespace {

// The edit box over the page: besides a memo's editing keys, Esc (cancel) and Ctrl+Enter
// (store) are its own while it has the focus.
class TfrxInPlaceMemoControl : public TUnicodeMemo {
 public:
  TfrxInPlaceMemoControl() : TUnicodeMemo(nullptr) {}
  bool IsEditingKey(ui::Word key, TShiftState shift) const override {
    return key == ui::VK_ESCAPE || (key == ui::VK_RETURN && shift.Contains(ssCtrl)) ||
           TUnicodeMemo::IsEditingKey(key, shift);
  }
};

}  // namespace

std::unique_ptr<ui::TMemo, rtl::FreeObject> TfrxInPlaceTextEditorBase::CreateMemoControl() {
  return std::unique_ptr<ui::TMemo, rtl::FreeObject>(new TfrxInPlaceMemoControl());
}

// --- Text objects -------------------------------------------------------------------

void TfrxInPlaceMemoEditor::LoadEditText() {
  auto* memo = dynamic_cast<TfrxCustomMemoView*>(Component());
  if (memo == nullptr) return;
  ui::TMemo& box = *InPlaceMemo();
  box.SetWordWrap(memo->WordWrap());
  box.SetAlignment(memo->HAlign() == haLeft    ? ui::taLeftJustify
                   : memo->HAlign() == haRight ? ui::taRightJustify
                                               : ui::taCenter);
  String text = memo->Text();
  // One closing line break, counted as the two units CR LF, is left out so the box does not show
  // an empty last line: the seven units of Hello CR LF become five. A lone line feed leaves an
  // empty text.
  if (!text.empty() && text.back() == u'\n') text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  box.SetText(text);
  box.Font()->Assign(memo->Font());
  // Scaled after Assign, which would otherwise put the unscaled height back; a height of -16 at
  // scale 1.5 becomes -24.
  box.Font()->SetHeight(RoundInt(memo->Font()->Height() * Scale()));
}

void TfrxInPlaceMemoEditor::StoreEditText() {
  if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(Component())) memo->SetText(InPlaceMemo()->Text());
}

// --- Data fields ------------------------------------------------------------------

namespace {

// The data set of the nearest enclosing data band that has one.
TfrxDataSet* parentBandDataSet(TfrxComponent* component) {
  for (TfrxComponent* parent = component != nullptr ? component->Parent() : nullptr; parent != nullptr;
       parent = parent->Parent()) {
    auto* band = dynamic_cast<TfrxDataBand*>(parent);
    if (band != nullptr && band->DataSet() != nullptr) return band->DataSet();
  }
  return nullptr;
}

}  // namespace

TfrxInPlaceDataFiledEditor::~TfrxInPlaceDataFiledEditor() {
  TfrxPopupForm* form = FPopupForm;
  FPopupForm = nullptr;
  FListBox = nullptr;
  // The view that owns the open list may have freed it already.
  if (form == nullptr || TObject::FindLiveObject(FPopupId) != form) return;
  // The close handler captures this editor, and freeing the form must not call back into it.
  form->OnClose = TCloseEvent();
  form->OnDeactivate = TNotifyEvent();
  TObject::Free(form);
}

void TfrxInPlaceDataFiledEditor::InitializeUI(TfrxInteractiveEventsParams& eventParams) {
  TfrxInPlaceEditor::InitializeUI(eventParams);
  FDataSet = parentBandDataSet(Component());
  // The button needs a data set to list fields from; dropping a node works without one, as the
  // node brings its own.
  FDrawDropDown = FDataSet != nullptr;
}

void TfrxInPlaceDataFiledEditor::FinalizeUI(TfrxInteractiveEventsParams& eventParams) {
  TfrxInPlaceEditor::FinalizeUI(eventParams);
  // The open list keeps its button.
  if (Locked()) return;
  if (FDrawButton || FDRawDragDrop) eventParams.Refresh = true;
  FDrawDropDown = false;
  FDrawButton = false;
  FDRawDragDrop = false;
}

// Recomputed from the object for hit testing, in scaled page units without the view's offset, so x
// and y in DoMouseDown have to be in the same units. Right and bottom lie just outside the button.
graphics::TRect TfrxInPlaceDataFiledEditor::ButtonRect() const {
  TfrxComponent* component = Component();
  if (component == nullptr) return {};
  const Integer right = RoundInt((component->AbsLeft() + component->Width()) * Scale());
  const Integer top = RoundInt(component->AbsTop() * Scale());
  return {right - kButtonSize, top, right, top + kButtonSize};
}

void TfrxInPlaceDataFiledEditor::DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect) {
  // Kept even without a canvas: openPopup places the list by the rectangle of the last drawing.
  FRect = rect;
  if (canvas == nullptr) return;
  if (FDRawDragDrop) drawDropTarget(*canvas, rect, kDropImage);
  FDrawButton = FDrawDropDown;
  if (!FDrawButton) return;
  const graphics::TRect button{rect.Right - kButtonSize, rect.Top, rect.Right, rect.Top + kButtonSize};
  canvas->Brush().SetStyle(graphics::bsSolid);
  canvas->Brush().SetColor(graphics::clBtnFace);
  canvas->Pen().SetColor(graphics::clGray);
  canvas->Rectangle(button);
  // The arrow of a closed drop-down.
  const Integer cx = (button.Left + button.Right) / 2;
  const Integer cy = (button.Top + button.Bottom) / 2;
  canvas->Brush().SetColor(graphics::clBlack);
  canvas->Pen().SetColor(graphics::clBlack);
  canvas->Polygon({{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}});
}

bool TfrxInPlaceDataFiledEditor::DoMouseDown(Integer x, Integer y, TMouseButton button, TShiftState,
                                             TfrxInteractiveEventsParams& eventParams) {
  if (!FDrawDropDown || FDataSet == nullptr || FPopupForm != nullptr || button != mbLeft) return false;
  const graphics::TRect r = ButtonRect();
  if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
  // The press that took the activation from the open list has just closed it: it closes
  // the list rather than opening it again.
  const std::optional<rtl::Cardinal> closedAt = PopupFormLastDeactivated();
  // A list closed at tick 1000 swallows a press at 1200 and opens again for one at 1400.
  if (closedAt && ui::InputTickCount() - *closedAt < kReopenPause) return true;
  openPopup(eventParams);
  return true;
}

void TfrxInPlaceDataFiledEditor::openPopup(TfrxInteractiveEventsParams& eventParams) {
  OnFinishInPlace = eventParams.OnFinish;
  auto* form = ui::TCustomForm::CreateNew<TfrxPopupForm>(Owner());
  FPopupForm = form;
  // The form belongs to the view and can be freed with it while FPopupForm still holds its
  // address; the id lets the destructor ask whether that same object is still alive.
  FPopupId = form->ObjectId();
  // Under the button, in the screen's coordinates of the view the object is drawn in.
  graphics::TPoint origin{0, 0};
  // Each Left and Top is relative to the parent, so the sum up to the outermost control gives the
  // screen position.
  for (const ui::TControl* control = dynamic_cast<ui::TControl*>(Owner()); control != nullptr;
       control = control->Parent()) {
    origin.X += control->Left();
    origin.Y += control->Top();
  }
  FListBox = new ui::TListBox(form);
  ui::TListBox& list = *FListBox;
  list.SetParent(form);
  list.SetAlign(ui::alClient);
  list.SetStyle(ui::lbOwnerDrawFixed);
  list.SetItemHeight(kButtonSize);
  FDataSet->GetFieldList(*list.Items());
  // At least one row, so an empty list still has a height, and at most twelve: forty fields give
  // twelve rows and the rest are scrolled to.
  const Integer rows = std::clamp(list.Items()->Count(), 1, 12);
  form->SetBounds(origin.X + FRect.Right - 150, origin.Y + FRect.Top + kButtonSize, 150,
                  rows * list.ItemHeight() + 2);
  // The current field is preselected before OnClick is assigned, so this cannot pass for the
  // user's choice; a field not in the list selects nothing.
  if (auto* view = dynamic_cast<TfrxView*>(Component())) list.SetItemIndex(list.Items()->IndexOf(view->DataField()));
  list.OnDrawItem = [this](ui::TWinControl*, Integer index, graphics::TRect rect, ui::TOwnerDrawState) {
    graphics::TCanvas& canvas = *FListBox->Canvas();
    canvas.FillRect(rect);
    GetResources().MainButtonImages().Draw(canvas, rect.Left + 2, rect.Top, kFieldImage);
    canvas.TextOut(rect.Left + 20, rect.Top + 1, FListBox->Items()->Strings(index));
  };
  list.OnClick = [this](TObject*) { chooseField(); };
  const TCloseEvent close = form->OnClose;
  form->OnClose = [this, close, form](TObject* sender, TCloseAction& action) {
    if (close) close(sender, action);
    // Hiding takes the activation away, which closes it again.
    if (FPopupForm != form) return;
    // Cleared before Hide, because the nested close that Hide causes is recognised by this pointer
    // no longer matching.
    FPopupForm = nullptr;
    FListBox = nullptr;
    // Hidden at once, so that the view that opened it takes the activation back now.
    form->Hide();
    // Unlocked before the report, so that a FinalizeUI set off by it can clear the button. The
    // report is made also when the list closes without a choice.
    SetLocked(false);
    DoFinishInPlace(Component(), true, true);
  };
  // The object stays with the editor while its list is open.
  SetLocked(true);
  form->Show();
}

void TfrxInPlaceDataFiledEditor::chooseField() {
  const Integer index = FListBox->ItemIndex();
  if (index < 0) return;
  const String field = FListBox->Items()->Strings(index);
  TfrxComponent* component = Component();
  std::vector<TfrxComponent*> targets{component};
  if (TfrxSelectedObjectsList* selection = Components()) {
    for (Integer i = 0; i < selection->Count(); ++i) {
      auto* selected = static_cast<TfrxComponent*>(selection->Items(i));
      // The clicked object is already in the targets. Others must be of exactly its class: with
      // two memos and a picture selected and a memo clicked, the field goes to both memos and not
      // to the picture.
      if (selected != component && selected->ClassType() == component->ClassType()) targets.push_back(selected);
    }
  }
  for (TfrxComponent* target : targets) {
    if (auto* view = dynamic_cast<TfrxView*>(target)) {
      view->SetDataSet(FDataSet);
      view->SetDataField(field);
    }
  }
  // Last, since closing runs OnClose, which clears FPopupForm and FListBox and reports the finish
  // with all targets already bound.
  FPopupForm->Close();
}

bool TfrxInPlaceDataFiledEditor::DoCustomDragOver(TObject* source, Integer, Integer, ui::TDragState state, bool& accept,
                                                  TfrxInteractiveEventsParams& eventParams) {
  if (draggedTree(source) == nullptr) return false;
  accept = true;
  FDRawDragDrop = state != ui::dsDragLeave;
  eventParams.Refresh = true;
  return true;
}

bool TfrxInPlaceDataFiledEditor::DoCustomDragDrop(TObject* source, Integer, Integer,
                                                  TfrxInteractiveEventsParams& eventParams) {
  ui::TTreeView* tree = draggedTree(source);
  auto* view = dynamic_cast<TfrxView*>(Component());
  if (tree == nullptr || view == nullptr) return false;
  auto* memo = dynamic_cast<TfrxCustomMemoView*>(view);
  // Several fields go only into a text.
  if (tree->SelectionCount() > 1 && memo == nullptr) return false;
  FDRawDragDrop = false;
  if (tree->SelectionCount() == 1) {
    const ui::TTreeNode& node = *tree->Selections(0);
    // A node without data set names no field to bind.
    if (TfrxDataSet* dataSet = nodeDataSet(node)) {
      view->SetDataSet(dataSet);
      view->SetDataField(node.Text());
    }
  } else {
    // The references follow the text already there, with nothing between them. A node Name whose
    // data set has the user name Orders adds [Orders."Name"], a node Date without a data set adds
    // [Date].
    String text = memo->Text();
    for (Integer i = 0; i < tree->SelectionCount(); ++i) {
      const ui::TTreeNode& node = *tree->Selections(i);
      const TfrxDataSet* dataSet = nodeDataSet(node);
      text += dataSet != nullptr ? u"[" + dataSet->UserName() + u".\"" + node.Text() + u"\"]"
                                 : u"[" + node.Text() + u"]";
    }
    memo->SetText(text);
  }
  eventParams.Refresh = true;
  eventParams.Modified = true;
  return true;
}

// --- Master data bands --------------------------------------------------------------

bool TfrxInPlaceBandEditor::InDropStrip(Integer x, Integer y) const {
  auto* band = dynamic_cast<TfrxBand*>(Component());
  if (band == nullptr) return false;
  const Extended scale = Scale();
  const Extended left = band->AbsLeft() * scale;
  const Extended right = (band->AbsLeft() + band->Width()) * scale;
  // The strip is the band's design header, lying above the band. With the band at 100, a header of
  // 20 and scale 1.5 it runs from 120 up to but not including 150, where the band's own area
  // begins.
  const Extended top = (band->AbsTop() - band->BandDesignHeader()) * scale;
  const Extended bottom = band->AbsTop() * scale;
  return x >= left && x <= right && y >= top && y < bottom;
}

void TfrxInPlaceBandEditor::DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect) {
  auto* band = dynamic_cast<TfrxBand*>(Component());
  if (!FDrawDragDrop || canvas == nullptr || band == nullptr) return;
  const Integer header = RoundInt(band->BandDesignHeader() * Scale());
  drawDropTarget(*canvas, graphics::TRect{rect.Left, rect.Top - header, rect.Right, rect.Top}, kDropImage);
}

void TfrxInPlaceBandEditor::FinalizeUI(TfrxInteractiveEventsParams& eventParams) {
  TfrxInPlaceEditor::FinalizeUI(eventParams);
  if (FDrawDragDrop) eventParams.Refresh = true;
  FDrawDragDrop = false;
}

bool TfrxInPlaceBandEditor::DoCustomDragOver(TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                                             TfrxInteractiveEventsParams& eventParams) {
  const bool over = draggedTree(source) != nullptr && state != ui::dsDragLeave && InDropStrip(x, y);
  // Asks for a redraw only when the hatch appears or goes, not on every move.
  if (over != FDrawDragDrop) eventParams.Refresh = true;
  FDrawDragDrop = over;
  if (over) accept = true;
  return over;
}

bool TfrxInPlaceBandEditor::DoCustomDragDrop(TObject* source, Integer x, Integer y,
                                             TfrxInteractiveEventsParams& eventParams) {
  ui::TTreeView* tree = draggedTree(source);
  TfrxComponent* band = Component();
  if (tree == nullptr || band == nullptr || !InDropStrip(x, y)) return false;
  FDrawDragDrop = false;
  eventParams.Refresh = true;
  // Each object takes its own node: the tree shows only that node selected while the
  // object takes the drop, then gets its whole selection back.
  std::vector<ui::TTreeNode*> nodes;
  // Copied because Select below changes the tree's selection while the loop still needs it.
  for (Integer i = 0; i < tree->SelectionCount(); ++i) nodes.push_back(tree->Selections(i));
  for (Integer i = static_cast<Integer>(nodes.size()) - 1; i >= 0; --i) {
    ui::TTreeNode* node = nodes[static_cast<std::size_t>(i)];
    // A node without a data set goes to no child but still uses up its number.
    if (nodeDataSet(*node) == nullptr) continue;
    for (Integer j = 0; j < band->Objects().Count(); ++j) {
      auto* child = static_cast<TfrxComponent*>(band->Objects().Items(j));
      // Tags count from one: the node at position 0 goes to each child tagged 1.
      if (child->IndexTag() != i + 1) continue;
      // With one node selected, TfrxInPlaceDataFiledEditor takes its single-node branch and binds
      // the field instead of appending references to the text.
      tree->Select({node});
      child->DragDrop(source, x, y, eventParams);
    }
  }
  tree->Select(nodes);
  return true;
}

void RegisterInPlaceEditors() {
  TfrxComponentEditorsClasses& registry = GetComponentEditorsRegistry();
  const TfrxComponentEditorVisibility designer{evDesigner};
  const TfrxComponentEditorVisibility both{evPreview, evDesigner};
  // The two lists pair by position: the field editor is offered in the designer only, the text
  // editor in the preview as well.
  registry.Register(TfrxMemoView::StaticClass(),
                    {&TfrxInPlaceDataFiledEditor::StaticClass(), &TfrxInPlaceMemoEditor::StaticClass()},
                    {designer, both});
  registry.Register(TfrxPictureView::StaticClass(), {&TfrxInPlaceDataFiledEditor::StaticClass()}, {designer});
  registry.Register(TfrxMasterData::StaticClass(), {&TfrxInPlaceBandEditor::StaticClass()}, {designer});
}

}  // namespace velmora::report
