#include "report/engine/frxInPlaceEditors.h"

#include "platform/rtl/Numbers.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"

namespace velmora::report {

using namespace rtl;

namespace {

// To the nearest integer, halves to the even neighbour, as every rounding of the engine.
Integer roundToInteger(Extended value) { return static_cast<Integer>(Round(value)); }

bool destroying(const TComponent* component) {
  return component != nullptr && component->ComponentState().Contains(csDestroying);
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
  memo.OnChange = [this](TObject*) {
    if (!FLoading) FModified = true;
  };
  memo.OnExit = [this](TObject*) { closeEdit(); };
  memo.OnKeyDown = [this](TObject*, ui::Word& key, ui::TShiftState shift) {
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
  const Integer offsetX = roundToInteger(OffsetX());
  const Integer offsetY = roundToInteger(OffsetY());
  const Integer left = roundToInteger(component->AbsLeft() * scale) + offsetX;
  const Integer top = roundToInteger(component->AbsTop() * scale) + offsetY;
  const Integer right = roundToInteger((component->AbsLeft() + component->Width()) * scale + 1) + offsetX;
  const Integer bottom = roundToInteger((component->AbsTop() + component->Height()) * scale + 1) + offsetY;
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

void TfrxInPlaceMemoEditorBase::closeEdit() {
  if (FInPlaceMemo == nullptr || FClosing) return;
  ui::TMemo& memo = *FInPlaceMemo;
  if (destroying(&memo) || destroying(memo.Parent())) return;
  // Hiding the focused box moves the focus away, which comes back here.
  const ui::TScopedValue<bool> closing(FClosing, true);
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
  return FEdited;
}

bool TfrxInPlaceMemoEditorBase::DoMouseUp(Integer, Integer, TMouseButton, TShiftState shift,
                                          TfrxInteractiveEventsParams& eventParams) {
  OnFinishInPlace = eventParams.OnFinish;
  EditInPlaceDone();
  TfrxComponent* component = Component();
  const bool altInPreview = eventParams.EventSender == esPreview && shift.Contains(ssAlt) && component != nullptr &&
                            !component->Restrictions().Contains(rfDontEditInPreview);
  if (eventParams.EditMode == dtText || altInPreview) {
    EditInPlace(dynamic_cast<TComponent*>(eventParams.Sender), graphics::TRect{});
  }
  return false;
}

bool TfrxInPlaceMemoEditorBase::DoMouseWheel(TShiftState, Integer, const graphics::TPoint&,
                                             TfrxInteractiveEventsParams&) {
  return FInPlaceMemo != nullptr && FInPlaceMemo->Visible();
}

void TfrxInPlaceMemoEditorBase::FinalizeUI(TfrxInteractiveEventsParams& eventParams) {
  TfrxInPlaceEditor::FinalizeUI(eventParams);
  const bool applied = EditInPlaceDone();
  eventParams.Refresh = eventParams.Refresh || applied;
}

TfrxInPlaceTextEditorBase::TfrxInPlaceTextEditorBase(TComponent* owner) : TfrxInPlaceMemoEditorBase(owner) {
  SetUpMemoControl();
}

std::unique_ptr<ui::TMemo, rtl::FreeObject> TfrxInPlaceTextEditorBase::CreateMemoControl() {
  return std::unique_ptr<ui::TMemo, rtl::FreeObject>(new ui::TMemo(nullptr));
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
  if (!text.empty() && text.back() == u'\n') text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  box.SetText(text);
  box.Font()->Assign(memo->Font());
  box.Font()->SetHeight(roundToInteger(memo->Font()->Height() * Scale()));
}

void TfrxInPlaceMemoEditor::StoreEditText() {
  if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(Component())) memo->SetText(InPlaceMemo()->Text());
}

void RegisterInPlaceEditors() {
  TfrxComponentEditorsClasses& registry = GetComponentEditorsRegistry();
  const TfrxComponentEditorVisibility designer{evDesigner};
  const TfrxComponentEditorVisibility both{evPreview, evDesigner};
  registry.Register(TfrxMemoView::StaticClass(),
                    {&TfrxInPlaceDataFiledEditor::StaticClass(), &TfrxInPlaceMemoEditor::StaticClass()},
                    {designer, both});
  registry.Register(TfrxPictureView::StaticClass(), {&TfrxInPlaceDataFiledEditor::StaticClass()}, {designer});
  registry.Register(TfrxMasterData::StaticClass(), {&TfrxInPlaceBandEditor::StaticClass()}, {designer});
}

}  // namespace velmora::report
