/*
 * Connects report objects with the in-place editors that work on them in the preview or designer.
 * A registry records which editor classes serve a component class, and CreateEditorsInstances
 * turns it into a list owning one manager per component class and the editors, which managers may
 * share. A mouse or drag event enters through TfrxComponent, which binds itself to its manager;
 * for a press, move, wheel or drag the editors come before the object's own handler. Objects,
 * managers and editors point at one another without ownership, so the destructors and
 * detachEditors must cut those links, aided by a process-wide table of bound editors.
 */
#include "report/core/frxClassEditors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/IniFiles.h"
#include "report/core/frxClass.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Serves twice: as the visibility of an editor registered without one, and as the upper bound for
// values LoadFromIni accepts.
constexpr auto kBothVisibilities = TfrxComponentEditorVisibility{evPreview, evDesigner};

// std::lround takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
Integer roundToInteger(Extended value) { return static_cast<Integer>(std::lround(value)); }

// Drops the object's link to its editors manager unless another editor of that manager still
// serves it: an editor shared by two managers must not leave the others' object unlinked, or
// freeing the object would not let those editors go.
void unlinkUnlessServed(TfrxComponent* component, const TfrxInPlaceEditor* leaving) {
  // The manager asked is the one the object is linked to now, which need not be one that lists the
  // leaving editor. The object itself must not be null.
  if (TfrxComponentEditorsManager* manager = component->ComponentEditors()) {
    for (Integer i = 0; i < manager->Count(); ++i) {
      const TfrxInPlaceEditor* editor = manager->Editors(i);
      if (editor != leaving && editor->Component() == component) return;
    }
  }
  component->SetComponentEditors(nullptr);
}

// The editors that hold an object, whichever list made them: an object's link names one
// manager, but two views (two previews, a designer and a preview) may each have bound it,
// and freed it must let go of all of them. Objects may be freed on other threads than the
// one editing; most are freed while no editor holds anything.
struct BoundEditors {
  // Guards the vector. The counter is atomic so that detachEditors can read it without taking the
  // lock.
  std::mutex mutex;
  std::vector<TfrxInPlaceEditor*> editors;
  std::atomic<std::size_t> count{0};
};

BoundEditors& boundEditors() {
  // A function-local static is built on first use, and the language makes that first use safe when
  // threads race for it.
  static BoundEditors registry;
  return registry;
}

// Can be repeated without harm: an editor already listed is not added again, and removing one that
// is not listed changes nothing. The counter is refreshed under the same lock, so it matches the
// vector whenever the lock is free.
void trackBinding(TfrxInPlaceEditor* editor, bool bound) {
  BoundEditors& registry = boundEditors();
  std::lock_guard lock(registry.mutex);
  const auto at = std::find(registry.editors.begin(), registry.editors.end(), editor);
  if (bound && at == registry.editors.end()) registry.editors.push_back(editor);
  if (!bound && at != registry.editors.end()) registry.editors.erase(at);
  registry.count = registry.editors.size();
}

bool managerLists(const TfrxComponentEditorsManager* manager, const TfrxInPlaceEditor* editor) {
  for (Integer i = 0; manager != nullptr && i < manager->Count(); ++i)
    if (manager->Editors(i) == editor) return true;
  return false;
}

}  // namespace

// --- Editor -------------------------------------------------------------------------

TfrxInPlaceEditor::~TfrxInPlaceEditor() {
  // SetComponent tracks an editor only while it holds an object, so without one there is neither a
  // link nor a table entry to undo.
  if (FComponent == nullptr) return;
  // The object may be linked to another view's manager by now, which keeps serving it.
  if (managerLists(FComponent->ComponentEditors(), this)) unlinkUnlessServed(FComponent, this);
  // Needed even when the object's link is kept: a destroyed editor left in the table would be
  // dereferenced by the next detachEditors that walks it.
  trackBinding(this, false);
}

// Reports the end of an edit at most once per assigned handler; a second call finds the handler
// empty and returns.
void TfrxInPlaceEditor::DoFinishInPlace(TObject*, bool refresh, bool modified) {
  if (!OnFinishInPlace) return;
  // Cleared before the call, so a handler that assigns a new one keeps it.
  const TfrxOnFinishInPlaceEdit finish = std::move(OnFinishInPlace);
  // A moved-from function object is only in some valid state, not surely empty, so it is emptied
  // explicitly.
  OnFinishInPlace = nullptr;
  finish(FComponent, refresh, modified);
}

// By default an editor treats a group like a single object; an editor with a group format of its
// own overrides this and the paste counterpart.
void TfrxInPlaceEditor::CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams,
                                        TMemoryStream* buffer, TfrxCopyPasteType copyAs) {
  CopyContent(copyFrom, eventParams, buffer, copyAs);
}

void TfrxInPlaceEditor::PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                         TMemoryStream* buffer, TfrxCopyPasteType pasteAs) {
  PasteContent(pasteTo, eventParams, buffer, pasteAs);
}

void TfrxInPlaceEditor::SetOffset(Extended offsetX, Extended offsetY, Extended scale) {
  FOffsetX = offsetX;
  FOffsetY = offsetY;
  FScale = scale;
}

// Moves the editor to another object, or to none when value is null. The old object is finished
// and unlinked before the new one is stored, because both steps work on FComponent.
void TfrxInPlaceEditor::SetComponent(TfrxComponent* value) {
  if (value == FComponent) return;
  // A locked editor keeps its object and turns a new one away, but null still gets through and
  // releases it. The refused object loses its link unless another editor of its manager holds it,
  // so its events do not go to a manager that does not serve it.
  if (value != nullptr && FLocked) {
    unlinkUnlessServed(value, this);
    return;
  }
  if (FComponent != nullptr) {
    // Runs while FComponent is still the old object, so an open edit can finish on it.
    EditInPlaceDone();
    unlinkUnlessServed(FComponent, this);
  }
  FComponent = value;
  trackBinding(this, value != nullptr);
  // The link is looked up by the new object's class rather than taken from the caller, since an
  // editor shared by several managers does not know which of them passed the object on.
  if (value != nullptr) value->SetComponentEditors(FEditors != nullptr ? FEditors->FindEditorsManager(value) : nullptr);
}

// --- Manager ------------------------------------------------------------------------

TfrxComponent* TfrxComponentEditorsManager::Component() const {
  // The first editor speaks for the manager; a locked editor further on may hold a different
  // object.
  return FEditorsGlasses.empty() ? nullptr : FEditorsGlasses.front()->Component();
}

void TfrxComponentEditorsManager::SetComponent(TfrxComponent* value) {
  // With editors A and B both moving from X to Y, A leaves first and X stays linked because B
  // still holds it; when B leaves, no other editor holds X and the link is cleared.
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) editor->SetComponent(value);
}

// Only stored here. The editors receive it just before a forwarded call.
void TfrxComponentEditorsManager::SetOffset(Extended offsetX, Extended offsetY, Extended scale) {
  FOffsetX = offsetX;
  FOffsetY = offsetY;
  FScale = scale;
}

// Offers an event to the editors in registration order and stops at the first that returns true,
// so later ones do not see it. Without editors the answer is false.
template <class Call>
bool TfrxComponentEditorsManager::forwardUntilHandled(Call call) {
  bool handled = false;
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    // Repeated before the call because another manager sharing this editor may have left its own
    // offset and scale in it.
    editor->SetOffset(FOffsetX, FOffsetY, FScale);
    handled = call(*editor);
    if (handled) break;
  }
  return handled;
}

bool TfrxComponentEditorsManager::DoMouseDown(Integer x, Integer y, TMouseButton button, TShiftState shift,
                                              TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled([&](TfrxInPlaceEditor& e) { return e.DoMouseDown(x, y, button, shift, eventParams); });
}

bool TfrxComponentEditorsManager::DoMouseMove(Integer x, Integer y, TShiftState shift,
                                              TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled([&](TfrxInPlaceEditor& e) { return e.DoMouseMove(x, y, shift, eventParams); });
}

bool TfrxComponentEditorsManager::DoMouseUp(Integer x, Integer y, TMouseButton button, TShiftState shift,
                                            TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled([&](TfrxInPlaceEditor& e) { return e.DoMouseUp(x, y, button, shift, eventParams); });
}

bool TfrxComponentEditorsManager::DoMouseWheel(TShiftState shift, Integer wheelDelta, const graphics::TPoint& mousePos,
                                               TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled(
      [&](TfrxInPlaceEditor& e) { return e.DoMouseWheel(shift, wheelDelta, mousePos, eventParams); });
}

bool TfrxComponentEditorsManager::DoCustomDragOver(TObject* source, Integer x, Integer y, ui::TDragState state,
                                                   bool& accept, TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled(
      [&](TfrxInPlaceEditor& e) { return e.DoCustomDragOver(source, x, y, state, accept, eventParams); });
}

bool TfrxComponentEditorsManager::DoCustomDragDrop(TObject* source, Integer x, Integer y,
                                                   TfrxInteractiveEventsParams& eventParams) {
  return forwardUntilHandled([&](TfrxInPlaceEditor& e) { return e.DoCustomDragDrop(source, x, y, eventParams); });
}

void TfrxComponentEditorsManager::DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect) {
  // Drawing does not stop early as the input events do: each editor paints, later ones over
  // earlier ones.
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    editor->SetOffset(FOffsetX, FOffsetY, FScale);
    editor->DrawCustomEditor(canvas, rect);
  }
}

void TfrxComponentEditorsManager::InitializeUI(TfrxInteractiveEventsParams& eventParams) {
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    editor->SetOffset(FOffsetX, FOffsetY, FScale);
    editor->InitializeUI(eventParams);
    // Handed over after the call, so an editor's InitializeUI has to take the new selection from
    // eventParams.
    editor->FComponents = eventParams.SelectionList;
  }
}

void TfrxComponentEditorsManager::FinalizeUI(TfrxInteractiveEventsParams& eventParams) {
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    editor->SetOffset(FOffsetX, FOffsetY, FScale);
    editor->FinalizeUI(eventParams);
  }
}

namespace {

bool isGroup(const TfrxInteractiveEventsParams& eventParams) {
  // A selection of exactly one object takes the single-object path; two or more make a group.
  return eventParams.SelectionList != nullptr && eventParams.SelectionList->Count() > 1;
}

bool editForbidden(const TfrxComponent* component, const TfrxInteractiveEventsParams& eventParams) {
  // A null component is allowed, and then only the restriction carried by the event counts.
  return (component != nullptr && component->Restrictions().Contains(rfDontEditInPreview)) ||
         eventParams.EditRestricted;
}

}  // namespace

void TfrxComponentEditorsManager::CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams,
                                              TMemoryStream* buffer, TfrxCopyPasteType copyAs) {
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    // The test comes before the restriction check, so that check concerns single objects only.
    if (isGroup(eventParams)) {
      editor->CopyGoupContent(copyFrom, eventParams, buffer, copyAs);
      continue;
    }
    if (editForbidden(copyFrom, eventParams)) break;
    // The resolved type is written back to the parameter, so the first default other than
    // cptDefault is also used for the editors after it.
    if (copyAs == cptDefault) copyAs = editor->DefaultContentType();
    editor->CopyContent(copyFrom, eventParams, buffer, copyAs);
  }
}

void TfrxComponentEditorsManager::PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                               TMemoryStream* buffer, TfrxCopyPasteType pasteAs) {
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    if (isGroup(eventParams)) {
      editor->PasteGoupContent(pasteTo, eventParams, buffer, pasteAs);
      continue;
    }
    if (editForbidden(pasteTo, eventParams)) break;
    // Unlike in CopyContent, cptDefault is not resolved here, and the editor receives the type as
    // the caller gave it.
    editor->PasteContent(pasteTo, eventParams, buffer, pasteAs);
  }
}

bool TfrxComponentEditorsManager::IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                                   TfrxCopyPasteType pasteAs) {
  // Checked before the editors are asked and, unlike in PasteContent, for a group selection too.
  if (editForbidden(pasteTo, eventParams)) return false;
  return std::any_of(FEditorsGlasses.begin(), FEditorsGlasses.end(), [&](TfrxInPlaceEditor* editor) {
    return editor->IsPasteAvailable(pasteTo, eventParams, pasteAs);
  });
}

// Shifts the editors' rectangles, which are relative to the object, to its absolute place. With
// AbsLeft at 10.6, rounded to 11, a rectangle from 2 to 20 becomes 13 to 31. The result has one
// entry per editor in the manager's order, empty ones included; component must not be null.
std::vector<graphics::TRect> TfrxComponentEditorsManager::EditorsActiveRects(TfrxComponent* component) {
  const Integer left = roundToInteger(component->AbsLeft());
  const Integer top = roundToInteger(component->AbsTop());
  std::vector<graphics::TRect> rects;
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
    const graphics::TRect r = editor->GetActiveRect();
    rects.push_back({r.Left + left, r.Top + top, r.Right + left, r.Bottom + top});
  }
  return rects;
}

bool TfrxComponentEditorsManager::IsContain(const graphics::TRect& objectRect, Integer x, Integer y) {
  return std::any_of(FEditorsGlasses.begin(), FEditorsGlasses.end(), [&](TfrxInPlaceEditor* editor) {
    const graphics::TRect r = editor->GetActiveRect();
    // An empty rectangle must be skipped, because the comparisons below include both edges and
    // would still hit a point or a line.
    if (r.Width() == 0 || r.Height() == 0) return false;
    // Both edges count as inside: with the object at Left 100 and an active rectangle from 0 to
    // 16, x matches from 100 through 116.
    return x >= r.Left + objectRect.Left && x <= r.Right + objectRect.Left && y >= r.Top + objectRect.Top &&
           y <= r.Bottom + objectRect.Top;
  });
}

void TfrxComponentEditorsManager::SetClipboardObject(TPersistent* object) {
  for (TfrxInPlaceEditor* editor : FEditorsGlasses) editor->SetClipboardObject(object);
}

// --- Editors list -------------------------------------------------------------------

TfrxComponentEditorsList::~TfrxComponentEditorsList() {
  // The objects this list's editors hold leave its managers while those are still there to
  // ask; an object linked to another view's manager keeps that link.
  for (const auto& editor : FEditorsInstances) {
    // The fields are cleared directly instead of through SetComponent, which would finish open
    // edits and look up managers in a list that is going away.
    TfrxComponent* component = editor->FComponent;
    if (component == nullptr) continue;
    const TfrxComponentEditorsManager* linked = component->ComponentEditors();
    for (const auto& entry : managers_)
      if (entry.second.get() == linked) component->SetComponentEditors(nullptr);
    editor->FComponent = nullptr;
    trackBinding(editor.get(), false);
  }
  // The managers keep plain pointers to the editors, so they go before the instances those
  // pointers refer to.
  managers_.clear();
  FEditorsInstances.clear();
}

// Adds a manager for one registry item, holding the editors meant for the given view. An editor
// class already instantiated for an earlier item is reused, so one instance can sit in several
// managers.
void TfrxComponentEditorsList::CreateInstanceFromItem(const TfrxComponentEditorsRegItem* item, TComponent* owner,
                                                      TfrxComponentEditorVisibilityState visibility) {
  if (item == nullptr) return;
  auto manager = std::make_unique<TfrxComponentEditorsManager>(item->FComponentClass);
  for (std::size_t i = 0; i < item->FEditorsGlasses.size(); ++i) {
    if (!item->FEditorsVisibility[i].Contains(visibility)) continue;
    const TClassInfo* editorClass = item->FEditorsGlasses[i];
    // Compares the exact class, so an editor derived from one already made still gets its own
    // instance.
    const auto made = std::find_if(FEditorsInstances.begin(), FEditorsInstances.end(),
                                   [editorClass](const auto& editor) { return editor->ClassType() == editorClass; });
    TfrxInPlaceEditor* editor = nullptr;
    if (made != FEditorsInstances.end()) {
      editor = made->get();
    } else {
      std::unique_ptr<TfrxInPlaceEditor, FreeObject> created(
          &detail::checkedCast<TfrxInPlaceEditor>(*editorClass->Create(owner)));
      created->FClassRef = item->FComponentClass;
      // SetComponent finds an object's manager through this back pointer; without it an object
      // would be held but never linked.
      created->FEditors = this;
      editor = created.get();
      FEditorsInstances.push_back(std::move(created));
    }
    manager->FEditorsGlasses.push_back(editor);
  }
  // Added even when the visibility filter left it no editors; FindEditorsManager reports such a
  // manager as null.
  managers_.emplace_back(item->FComponentClass->ClassName(), std::move(manager));
}

// Matches the class name without regard to case and does not try base classes, so a descendant
// needs its own registration. The first match settles the answer, even when its manager is empty.
TfrxComponentEditorsManager* TfrxComponentEditorsList::FindEditorsManager(const TfrxComponent* component) const {
  if (component == nullptr) return nullptr;
  for (const auto& [className, manager] : managers_) {
    if (SameText(className, component->ClassName())) return manager->Count() > 0 ? manager.get() : nullptr;
  }
  return nullptr;
}

// --- Registry -----------------------------------------------------------------------

TfrxComponentEditorsRegItem* TfrxComponentEditorsClasses::Find(const String& className) const {
  // Items live behind unique_ptr, so a returned pointer stays valid while others are added and
  // ends only with UnRegister.
  for (const auto& item : items_) {
    if (SameText(item->FComponentClass->ClassName(), className)) return item.get();
  }
  return nullptr;
}

// Registering a class again appends to its existing item, and earlier editors stay in front, which
// gives them the first chance at events.
void TfrxComponentEditorsClasses::Register(const TClassInfo& componentClass,
                                           const std::vector<const TClassInfo*>& componentEditors,
                                           const std::vector<TfrxComponentEditorVisibility>& editorsVisibility) {
  if (componentEditors.empty()) return;
  TfrxComponentEditorsRegItem* item = Find(componentClass.ClassName());
  if (item == nullptr) {
    items_.push_back(std::make_unique<TfrxComponentEditorsRegItem>());
    item = items_.back().get();
    item->FComponentClass = &componentClass;
  }
  for (std::size_t i = 0; i < componentEditors.size(); ++i) {
    item->FEditorsGlasses.push_back(componentEditors[i]);
    // The two vectors are parallel and must grow together. With three editors and one visibility
    // given, the second and third are shown in both views.
    item->FEditorsVisibility.push_back(i < editorsVisibility.size() ? editorsVisibility[i] : kBothVisibilities);
  }
}

void TfrxComponentEditorsClasses::UnRegister(const TClassInfo& componentClass) {
  // Lists created before keep their managers, as they hold no pointer to the item.
  std::erase_if(items_, [&componentClass](const auto& item) {
    return SameText(item->FComponentClass->ClassName(), componentClass.ClassName());
  });
}

void TfrxComponentEditorsClasses::UnRegisterEditor(const TClassInfo& editorClass) {
  for (const auto& item : items_) {
    // Walks backwards so that erasing does not shift entries still to be visited: size 3 visits 2,
    // 1, 0, and size 0 does not enter the loop. An item that loses its last editor stays
    // registered.
    for (std::size_t i = item->FEditorsGlasses.size(); i-- > 0;) {
      if (item->FEditorsGlasses[i] != &editorClass) continue;
      item->FEditorsGlasses.erase(item->FEditorsGlasses.begin() + static_cast<std::ptrdiff_t>(i));
      item->FEditorsVisibility.erase(item->FEditorsVisibility.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TfrxComponentEditorsClasses::SaveToIni(TCustomIniFile& iniFile) const {
  for (const auto& item : items_) {
    for (std::size_t i = 0; i < item->FEditorsGlasses.size(); ++i) {
      // The component class is the section, the editor class the key, and the visibility set is
      // stored as its integer form.
      iniFile.WriteInteger(item->FComponentClass->ClassName(), item->FEditorsGlasses[i]->ClassName(),
                           static_cast<Integer>(item->FEditorsVisibility[i].toInt()));
    }
  }
}

void TfrxComponentEditorsClasses::LoadFromIni(TCustomIniFile& iniFile) {
  for (const auto& item : items_) {
    for (std::size_t i = 0; i < item->FEditorsGlasses.size(); ++i) {
      const auto current = static_cast<Integer>(item->FEditorsVisibility[i].toInt());
      const Integer value =
          iniFile.ReadInteger(item->FComponentClass->ClassName(), item->FEditorsGlasses[i]->ClassName(), current);
      // Numbers outside the range are ignored. Zero is valid and hides the editor in both views.
      // Only lists created afterwards see the change.
      if (value >= 0 && value <= static_cast<Integer>(kBothVisibilities.toInt())) {
        item->FEditorsVisibility[i] = TfrxComponentEditorVisibility::fromInt(static_cast<std::uint64_t>(value));
      }
    }
  }
}

std::unique_ptr<TfrxComponentEditorsList> TfrxComponentEditorsClasses::CreateEditorsInstances(
    TfrxComponentEditorVisibilityState visibility, TComponent* owner) const {
  auto list = std::make_unique<TfrxComponentEditorsList>();
  for (const auto& item : items_) list->CreateInstanceFromItem(item.get(), owner, visibility);
  return list;
}

TfrxComponentEditorsClasses& GetComponentEditorsRegistry() {
  // Built on first use, so other units can register editors from their static initialisers
  // whatever the order these run in.
  static TfrxComponentEditorsClasses registry;
  return registry;
}

// --- Routing in the component -------------------------------------------------------

bool TfrxComponent::previewIgnores(const TfrxInteractiveEventsParams& eventParams, bool stopWhenRestricted) const {
  // Only the preview is held back; events from another sender pass. MouseDown gives false for
  // stopWhenRestricted, so EditRestricted alone does not stop a press, while the other callers
  // give true.
  return eventParams.EventSender == esPreview &&
         (FRestrictions.Contains(rfDontEditInPreview) || (stopWhenRestricted && eventParams.EditRestricted));
}

void TfrxComponent::bindEditors(const TfrxInteractiveEventsParams& eventParams) {
  // The lookup is needed only while unlinked. SetComponent leads to the editors, which set
  // FComponentEditors on this object unless they are locked, so the field is tested again below.
  if (eventParams.EditorsList != nullptr && FComponentEditors == nullptr) {
    if (auto* manager = eventParams.EditorsList->FindEditorsManager(this)) manager->SetComponent(this);
  }
  if (FComponentEditors != nullptr) {
    // Does nothing for editors already holding this object, but picks up one that held another
    // when the link was made.
    FComponentEditors->SetComponent(this);
    FComponentEditors->SetOffset(eventParams.OffsetX, eventParams.OffsetY, eventParams.Scale);
  }
}

void TfrxComponent::detachEditors() {
  FComponentEditors = nullptr;
  BoundEditors& registry = boundEditors();
  // Spares the lock in the common case of freeing an object while no editor is bound.
  if (registry.count == 0) return;
  std::vector<TfrxInPlaceEditor*> holding;
  {
    // Editors are only collected under the lock. trackBinding takes the same non-recursive mutex,
    // so calling it from inside this block would deadlock.
    std::lock_guard lock(registry.mutex);
    for (TfrxInPlaceEditor* editor : registry.editors)
      if (editor->FComponent == this) holding.push_back(editor);
  }
  for (TfrxInPlaceEditor* editor : holding) {
    // Cleared before EditInPlaceDone, so that closing the edit cannot reach the object being let
    // go.
    editor->FComponent = nullptr;
    trackBinding(editor, false);
    // An edit open on the object closes with it, storing nothing.
    editor->EditInPlaceDone();
  }
}

namespace {

// The parent's turn: it runs while FireParentEvent is set and the parent holds the point.
template <class Call>
void fireParent(TfrxComponent* parent, TfrxInteractiveEventsParams& eventParams, Integer x, Integer y, Call call) {
  // The flag is still set while the parent runs, so the event can climb on: with an object in a
  // band on a page, all containing the point, the object calls the band and the band calls the
  // page. The flag is cleared as the calls return.
  if (!eventParams.FireParentEvent || parent == nullptr || !parent->IsContain(x, y)) return;
  call(*parent);
  eventParams.FireParentEvent = false;
}

}  // namespace

// Editors go first, and the object's own handler runs only if none of them took the press. When
// the parent has a turn, its answer replaces the one found here.
bool TfrxComponent::MouseDown(Integer x, Integer y, TMouseButton button, TShiftState shift,
                              TfrxInteractiveEventsParams& eventParams) {
  if (previewIgnores(eventParams, false)) return false;
  bindEditors(eventParams);
  bool handled = FComponentEditors != nullptr && FComponentEditors->DoMouseDown(x, y, button, shift, eventParams);
  if (!handled) handled = DoMouseDown(x, y, button, shift, eventParams);
  fireParent(FParent, eventParams, x, y,
             [&](TfrxComponent& parent) { handled = parent.MouseDown(x, y, button, shift, eventParams); });
  return handled;
}

void TfrxComponent::MouseUp(Integer x, Integer y, TMouseButton button, TShiftState shift,
                            TfrxInteractiveEventsParams& eventParams) {
  if (previewIgnores(eventParams, true)) return;
  bindEditors(eventParams);
  if (FComponentEditors != nullptr) FComponentEditors->DoMouseUp(x, y, button, shift, eventParams);
  // Runs whether or not an editor handled the release, unlike in MouseDown; MouseMove does the
  // same.
  DoMouseUp(x, y, button, shift, eventParams);
  fireParent(FParent, eventParams, x, y,
             [&](TfrxComponent& parent) { parent.MouseUp(x, y, button, shift, eventParams); });
}

void TfrxComponent::MouseMove(Integer x, Integer y, TShiftState shift, TfrxInteractiveEventsParams& eventParams) {
  if (previewIgnores(eventParams, true)) return;
  bindEditors(eventParams);
  if (FComponentEditors != nullptr) FComponentEditors->DoMouseMove(x, y, shift, eventParams);
  DoMouseMove(x, y, shift, eventParams);
  fireParent(FParent, eventParams, x, y, [&](TfrxComponent& parent) { parent.MouseMove(x, y, shift, eventParams); });
}

bool TfrxComponent::MouseWheel(TShiftState shift, Integer wheelDelta, const graphics::TPoint& mousePos,
                               TfrxInteractiveEventsParams& eventParams) {
  if (previewIgnores(eventParams, true)) return false;
  bindEditors(eventParams);
  bool handled =
      FComponentEditors != nullptr && FComponentEditors->DoMouseWheel(shift, wheelDelta, mousePos, eventParams);
  if (!handled) handled = DoMouseWheel(shift, wheelDelta, mousePos, eventParams);
  // The wheel event has no x and y of its own, so the mouse position decides whether the parent
  // holds the point.
  fireParent(FParent, eventParams, mousePos.X, mousePos.Y,
             [&](TfrxComponent& parent) { handled = parent.MouseWheel(shift, wheelDelta, mousePos, eventParams); });
  return handled;
}

void TfrxComponent::MouseClick(bool isDouble, TfrxInteractiveEventsParams& eventParams) {
  if (previewIgnores(eventParams, true)) return;
  bindEditors(eventParams);
  // A click binds the editors but is not forwarded to them, nor does the parent get a turn.
  DoMouseClick(isDouble, eventParams);
}

void TfrxComponent::MouseEnter(TfrxComponent* previousObject, TfrxInteractiveEventsParams& eventParams) {
  // Set before the restriction test, so the flag follows the mouse even over objects that ignore
  // the event, and the matching leave still reaches the parents.
  FMouseInView = true;
  // Parents not yet entered go first, so containers receive the event from the outside in.
  if (FParent != nullptr && !FParent->FMouseInView) FParent->MouseEnter(previousObject, eventParams);
  if (previewIgnores(eventParams, true)) return;
  bindEditors(eventParams);
  DoMouseEnter(previousObject, eventParams);
  if (FComponentEditors != nullptr) FComponentEditors->InitializeUI(eventParams);
}

void TfrxComponent::MouseLeave(Integer x, Integer y, TfrxComponent* nextObject,
                               TfrxInteractiveEventsParams& eventParams) {
  FMouseInView = false;
  // The parent is left only when the point is outside it: moving from an object onto the free area
  // of its band leaves the object but not the band.
  if (FParent != nullptr && FParent->FMouseInView && !FParent->IsContain(x, y)) {
    FParent->MouseLeave(x, y, nextObject, eventParams);
  }
  if (previewIgnores(eventParams, true)) return;
  bindEditors(eventParams);
  DoMouseLeave(nextObject, eventParams);
  if (FComponentEditors != nullptr) FComponentEditors->FinalizeUI(eventParams);
}

bool TfrxComponent::DragOver(TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                             TfrxInteractiveEventsParams& eventParams) {
  // Drags skip the preview restriction test and do not go on to the parent. An editor that handles
  // one also decides accept, as the object's own handler is then not called.
  bindEditors(eventParams);
  if (FComponentEditors != nullptr &&
      FComponentEditors->DoCustomDragOver(source, x, y, state, accept, eventParams)) {
    return true;
  }
  return DoDragOver(source, x, y, state, accept, eventParams);
}

bool TfrxComponent::DragDrop(TObject* source, Integer x, Integer y, TfrxInteractiveEventsParams& eventParams) {
  bindEditors(eventParams);
  if (FComponentEditors != nullptr && FComponentEditors->DoCustomDragDrop(source, x, y, eventParams)) return true;
  return DoDragDrop(source, x, y, eventParams);
}

}  // namespace velmora::report
