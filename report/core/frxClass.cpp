/*
 * Builds the object tree behind a report: a base component with parent and child links, pages,
 * drawable and dialog components, the report at the top, selection lists, and a separate tree of
 * named nodes with file counts. SetParent puts an object into its parent's list, and that list
 * calls back so that a name index kept at the topmost component can follow the change. Copies
 * travel as XML through a memory stream: the source is saved whole, then the target loads it,
 * emptying itself first unless the stream holds only differences from an ancestor. Font, size and
 * alignment changes run from a parent down to its children. Selection lists stand in one registry
 * behind a mutex, so that an object being freed can leave the lists that still hold it.
 */
#include "report/core/frxClass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassDialogs.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxRes.h"
#include "report/core/frxScriptServices.h"
#include "report/core/frxUtils.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

namespace velmora::report {

using namespace rtl;
using graphics::TFont;

namespace {

// A layout component given as owner is replaced by its report, so framework ownership lies with
// the report while the layout parent is set separately in the constructor. If that component has
// no report above it, the result is null and the new object gets no framework owner.
TComponent* frameworkOwner(TComponent* owner) {
  if (auto* layoutOwner = detail::asClass<TfrxComponent>(owner)) return layoutOwner->Report();
  return owner;
}

// True when assigning `b` to `a` would change none of its values. Another resolution makes
// Assign recompute the height from the size, so it never counts as the same.
bool sameFontValues(const graphics::TFont& a, const graphics::TFont& b) {
  return a.PixelsPerInch() == b.PixelsPerInch() && a.Height() == b.Height() && a.Color() == b.Color() &&
         a.Style() == b.Style() && a.Pitch() == b.Pitch() && a.Charset() == b.Charset() &&
         a.Orientation() == b.Orientation() && a.Name() == b.Name();
}

// The pointer must come from a TObject: the cast from void* is unchecked, and the class is asked
// only after it.
TfrxComponent* asComponent(void* item) { return detail::asClass<TfrxComponent>(static_cast<TObject*>(item)); }

}  // namespace

using detail::attribute;
using detail::floatText;
using detail::textsDiffer;

// ---------------------------------------------------------------------------------------
// Lists

TfrxObjectsNotifyList::~TfrxObjectsNotifyList() {
  // Dropped before the list empties: the handler a component sets captures that component, and the
  // list, being its member, is destroyed when the component's destructor body has already run.
  OnNotifyList = nullptr;
  Clear();
}

void TfrxObjectsNotifyList::Notify(void* item, TListNotification action) {
  if (OnNotifyList) OnNotifyList(item, action);
}

namespace {

// The selection lists that ever held an object: an object's link names one list, and it may
// sit in others (another list than its preview's, or two lists at once); freed, it must leave
// every one. Report objects may be freed on other threads than the one selecting.
struct SelectionLists {
  // Guards the vector and also the walk through the lists it names, so that a list cannot leave
  // the registry while an object is being taken out of it.
  std::mutex mutex;
  // Pointers without ownership; a list is entered once, at its first addition, and takes itself
  // out in its destructor.
  std::vector<TfrxSelectedObjectsList*> lists;
};

// Built at the first call; C++ makes the initialisation of a local static thread-safe, so the
// registry needs no start-up step.
SelectionLists& selectionLists() {
  static SelectionLists registry;
  return registry;
}

// Runs with the mutex held while the lists' Notify is called back. Notify takes this mutex only
// for an addition; if a removal took it as well, the thread would lock a non-recursive mutex twice
// and hang.
void removeFromEverySelection(TfrxComponent* component) {
  SelectionLists& registry = selectionLists();
  std::lock_guard lock(registry.mutex);
  // A list may hold the component more than once, so it is removed until IndexOf finds it no more.
  for (TfrxSelectedObjectsList* list : registry.lists) {
    while (list->IndexOf(component) >= 0) list->Remove(component);
  }
}

}  // namespace

TfrxSelectedObjectsList::~TfrxSelectedObjectsList() {
  // Emptied here, while virtual calls still reach this class's Notify and the objects can drop
  // their links; from the base class destructor they would no longer get there.
  Clear();
  SelectionLists& registry = selectionLists();
  std::lock_guard lock(registry.mutex);
  // Once erased under the lock, the list can no longer be reached by a thread that is freeing an
  // object.
  std::erase(registry.lists, this);
}

// Keeps the object's link to this list, FInspSelectedObjects and the updated flag in step with
// what the list holds. It also enters the list in the registry, which is how a freed object finds
// it again.
void TfrxSelectedObjectsList::Notify(void* item, TListNotification action) {
  auto* object = static_cast<TObject*>(item);
  TfrxComponent* component = asComponent(item);
  if (action == lnAdded) {
    if (dynamic_cast<TPersistent*>(object) != nullptr) FInspSelectedObjects.Add(object);
    // An object that is not a layout component stays in FInspSelectedObjects only and is taken out
    // of this list at once. The branch for lnExtracted asks for a component, so it does not undo
    // the entry made above.
    if (component == nullptr) {
      Extract(item);
    } else {
      SelectionLists& registry = selectionLists();
      {
        // The lock covers just this block, so it is released before the object's own methods are
        // called.
        std::lock_guard lock(registry.mutex);
        if (std::find(registry.lists.begin(), registry.lists.end(), this) == registry.lists.end())
          registry.lists.push_back(this);
      }
      if (!component->IsSelected()) {
        if (component->Report() != nullptr) component->SetIsSelected(true);
        // Without a designer or preview the report has no list of its own to point at; the
        // object must still know this one, which it leaves when it is freed.
        if (component->SelectList() == nullptr) component->SetSelectList(this);
      }
    }
    FUpdated = true;
  } else if (action == lnExtracted && component != nullptr) {
    // Taken out of the list, the object is no longer selected by it: its link must not
    // outlive the list.
    component->SetIsSelected(false);
    FInspSelectedObjects.Remove(object);
    FUpdated = true;
  } else if (action == lnDeleted) {
    if (component != nullptr) component->SetIsSelected(false);
    // Once no object is left, FInspSelectedObjects is emptied whole. That also drops entries this
    // list does not hold, such as persistent objects that are no layout components.
    if (Count() > 0) {
      FInspSelectedObjects.Remove(object);
    } else {
      FInspSelectedObjects.Clear();
    }
    FUpdated = true;
  }
}

// ---------------------------------------------------------------------------------------
// TfrxComponent

TfrxComponent::TfrxComponent(TComponent* owner)
    : TComponent(frameworkOwner(owner)) {
  // The callback captures this object's address; children added or removed later are reported
  // through it to ObjectListNotify.
  FObjects.OnNotifyList = [this](void* item, TListNotification action) { ObjectListNotify(item, action); };
  // The defaults are filled in before OnChange is set, so they send no change notice. The
  // resolution comes before the size, because the height in pixels is worked out from both.
  FFont.SetPixelsPerInch(96);
  // Static, so that the text is built once and not for each object of a large report.
  static const String defaultFontName = u"Arial";
  FFont.SetName(defaultFontName);
  FFont.SetSize(10);
  FFont.SetColor(0);
  FFont.SetCharset(graphics::DEFAULT_CHARSET);
  FFont.OnChange = TNotifyEvent(this, &TfrxComponent::onFontChange);
  // With no parent yet this only sets the flag. SetParent below runs SetParentFont again, and that
  // call takes over the parent's font.
  SetParentFont(true);
  // frameworkOwner replaces only an owner that is one of ours (by its report), so an owner
  // other than Owner() is one of ours without asking its class again.
  TfrxComponent* layoutOwner =
      owner != Owner() ? static_cast<TfrxComponent*>(owner) : detail::asClass<TfrxComponent>(owner);
  // The object has no name at this point, so the parent's ObjectListNotify returns without
  // touching the name index.
  if (layoutOwner != nullptr) SetParent(layoutOwner);
}

TfrxComponent::~TfrxComponent() {
  detachEditors();
  FSortedObjects.reset();
  // Leaves the parent before freeing the children: removeNames then still finds the whole subtree
  // and takes all its names out of the index in one pass. In the other order the children would
  // have to be searched for one at a time.
  SetParent(nullptr);
  Clear();
  FFont.OnChange = nullptr;
  if (FSelectList != nullptr) SetIsSelected(false);
  removeFromEverySelection(this);
}

// Runs before the destructors, while the object still has its full class. nameIndex makes no new
// index once csDestroying is set, so the one dropped here does not come back.
void TfrxComponent::BeforeDestruction() {
  TComponent::BeforeDestruction();
  detachEditors();
  FSortedObjects.reset();
}

// Worked out at the first call and kept. TfrxMemoView loses Tfrx and then View, which gives Memo;
// a dialog control named TfrxButtonControl loses Control instead and gives Button. Only the first
// occurrence of each part is erased. CreateUniqueName puts a number behind the result.
const String& TfrxComponent::BaseName() const {
  if (FBaseName.empty()) {
    String name = ClassName();
    // Asked here rather than in a constructor, so that a derived class names its own objects.
    const String suffix = dynamic_cast<const TfrxDialogControl*>(this) != nullptr ? u"Control" : u"View";
    if (const auto at = name.find(u"Tfrx"); at != String::npos) name.erase(at, 4);
    if (const auto at = name.find(suffix); at != String::npos) name.erase(at, suffix.size());
    FBaseName = name;
  }
  return FBaseName;
}

// The walk starts at the object itself, so a page answers with itself. An object that sits under
// no page gets null.
TfrxPage* TfrxComponent::Page() {
  for (TfrxComponent* c = this; c != nullptr; c = c->FParent) {
    if (auto* page = detail::asClass<TfrxPage>(c)) return page;
  }
  return nullptr;
}

// The cast is unchecked and rests on isReport_, so that flag may be true only in a TfrxReport. A
// report answers with itself; an object outside a report gets null.
TfrxReport* TfrxComponent::Report() {
  for (TfrxComponent* c = this; c != nullptr; c = c->FParent) {
    if (c->isReport_) return static_cast<TfrxReport*>(c);
  }
  return nullptr;
}

// Looks for a report among the object and its parents first. Failing that, it goes up the same way
// once more, asks each for its PageParentReport and takes the first that is not null.
TfrxReport* TfrxComponent::GetGlobalReport() {
  if (TfrxReport* report = Report()) return report;
  for (TfrxComponent* c = this; c != nullptr; c = c->FParent) {
    if (TfrxReport* parentReport = c->PageParentReport()) return parentReport;
  }
  return nullptr;
}

// The result is never null: without a report, or with one that has no drawing object, the shared
// global one serves.
TfrxDrawText* TfrxComponent::GetDrawTextObject() {
  TfrxReport* report = GetGlobalReport();
  if (report != nullptr && report->GetReportDrawText() != nullptr) return report->GetReportDrawText();
  return &GlobalDrawText();
}

// Outside a report the data set passed in is kept if a name is given and dropped if the name is
// empty. Inside a report the name decides: when the enabled list is searched, an unknown name
// gives null even though a data set was passed in.
TfrxDataSet* TfrxComponent::FindDataSet(TfrxDataSet* dataSet, const String& dsName) {
  TfrxReport* report = Report();
  if (report == nullptr) return dsName.empty() ? nullptr : dataSet;
  if (report->EngineOptions()->UseGlobalDataSetList()) return FindGlobalDataSet(dataSet, dsName, report);
  TfrxDataSetItem* item = report->EnabledDataSets()->Find(dsName);
  return item != nullptr ? item->DataSet() : nullptr;
}

// Null for an object without a parent; nameIndex and ObjectListNotify then take the object itself
// as the top.
TfrxComponent* TfrxComponent::TopParent() const {
  TfrxComponent* top = FParent;
  while (top != nullptr && top->FParent != nullptr) top = top->FParent;
  return top;
}

bool TfrxComponent::IsAncestor() const { return ComponentState().Contains(csAncestor) || FAncestor; }

bool TfrxComponent::IsLoading() const { return FIsLoading || ComponentState().Contains(csLoading); }

// Depth first, each child before its own children; the object the walk starts from is not entered.
void TfrxComponent::collectAll(TList& into) {
  for (Integer i = 0; i < FObjects.Count(); ++i) {
    auto* child = static_cast<TfrxComponent*>(FObjects.Items(i));
    into.Add(child);
    child->collectAll(into);
  }
}

// The list belongs to the object and is filled anew at each call, so a reference kept from an
// earlier call shows the new content. Since FindObject comes through here too, calling it while
// walking the list of the same object rebuilds that list under the loop.
TList& TfrxComponent::AllObjects() {
  // Made on first use: most objects of a rebuilt page are never asked for it.
  if (FAllObjects == nullptr) FAllObjects = std::make_unique<TList>();
  FAllObjects->Clear();
  collectAll(*FAllObjects);
  return *FAllObjects;
}

// Compares without regard to case and returns the first match in depth-first order. The object
// itself is not looked at, so searching from a report for the report's own name finds nothing
// unless a child has it.
TfrxComponent* TfrxComponent::FindObject(const String& name) {
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* c = static_cast<TfrxComponent*>(all.Items(i));
    if (SameText(c->Name(), name)) return c;
  }
  return nullptr;
}

// Setting the present parent again leaves the lists alone, so the child is not entered twice, yet
// the font step at the end still runs.
void TfrxComponent::SetParent(TfrxComponent* value) {
  if (value != FParent) {
    if (FParent != nullptr) FParent->FObjects.Remove(this);
    if (value != nullptr) value->FObjects.Add(this);
  }
  FParent = value;
  // An object that follows its parent's font takes the new parent's here; with the flag false the
  // call changes nothing.
  if (value != nullptr) SetParentFont(FParentFont);
}

// --- Name index --------------------------------------------------------------------

TStringList* TfrxComponent::nameIndex() {
  // The index lives at the topmost component, so that one lookup covers the whole tree. It is made
  // at first need from the names then present and afterwards kept up by ObjectListNotify and
  // SetName.
  TfrxComponent* root = FParent == nullptr ? this : TopParent();
  if (root->FSortedObjects == nullptr) {
    // A tree that is being freed gets no new index; callers must take null to mean that there is
    // nothing to look up or keep.
    if (root->ComponentState().Contains(csDestroying)) return nullptr;
    auto index = std::make_unique<TStringList>();
    index->SetCompareMode(TStringCompare::Ascii);
    index->SetSorted(true);
    // Two objects of one name share a single entry, which points at just one of them. Code that
    // deletes an entry must therefore check its object first.
    index->SetDuplicates(dupIgnore);
    if (!root->Name().empty()) index->AddObject(root->Name(), root);
    for (Integer i = 0; i < root->FObjects.Count(); ++i) {
      root->addNames(*index, static_cast<TfrxComponent*>(root->FObjects.Items(i)));
    }
    root->FSortedObjects = std::move(index);
  }
  return root->FSortedObjects.get();
}

// An unnamed item gets no entry, but the walk still goes on to its children.
void TfrxComponent::addNames(TStringList& index, TfrxComponent* item) {
  if (!item->Name().empty()) index.AddObject(item->Name(), item);
  for (Integer i = 0; i < item->FObjects.Count(); ++i) {
    addNames(index, static_cast<TfrxComponent*>(item->FObjects.Items(i)));
  }
}

// An entry goes only if it points at this very item; where another object holds the same name, its
// entry stays.
void TfrxComponent::removeNames(TStringList& index, TfrxComponent* item) {
  Integer at = 0;
  if (!item->Name().empty() && index.Find(item->Name(), at) && index.Objects(at) == item) index.Delete(at);
  for (Integer i = 0; i < item->FObjects.Count(); ++i) {
    removeNames(index, static_cast<TfrxComponent*>(item->FObjects.Items(i)));
  }
}

// Called by FObjects when its content changes, with this object as the parent concerned. It
// carries names into or out of the index at the top, for the item and all that hangs below it.
void TfrxComponent::ObjectListNotify(void* ptr, TListNotification action) {
  // Only an addition, or a removal with a name index somewhere up the tree, has work.
  if (action == lnExtracted || (action == lnDeleted && FParent == nullptr && FSortedObjects == nullptr)) return;
  if (action == lnDeleted) {
    // The class is looked at only when there is an index to take the name from: a page
    // being freed has none.
    TfrxComponent* root = FParent == nullptr ? this : TopParent();
    // Clear empties the index before it frees the children, so their removals end here without a
    // search.
    if (root->FSortedObjects == nullptr || root->FSortedObjects->Count() == 0) return;
    TfrxComponent* item = asComponent(ptr);
    if (item != nullptr && !item->Name().empty()) removeNames(*root->FSortedObjects, item);
    return;
  }
  TfrxComponent* item = asComponent(ptr);
  if (item == nullptr || item->Name().empty()) return;
  // If the index has just been built from the lists, the item may be in it already; dupIgnore then
  // keeps one entry for each name.
  if (TStringList* index = nameIndex()) addNames(*index, item);
  // Until now the item could be the top of its own tree, with an index of its own. From here on
  // the one at the new top serves it, and a second copy would go stale.
  item->FSortedObjects.reset();
}

// Both checks throw before the name is changed, so a refused rename leaves the object as it was. A
// new name that differs from the old one only in case counts as the same and is not applied.
void TfrxComponent::SetName(const String& value) {
  if (SameText(value, Name())) return;
  TStringList* index = nullptr;
  // Clearing a name, or naming an object outside a report, skips the duplicate check and goes
  // straight to the framework.
  if (!value.empty() && Report() != nullptr) {
    index = nameIndex();
    Integer at = 0;
    if (index != nullptr && index->Find(value, at) && index->Objects(at) != this) {
      throw EDuplicateName(GetResources().Get(u"prDupl"));
    }
    // Ancestor-only saves find the parent report's object by name, so an object that came from
    // there must keep its name.
    if (IsAncestor()) throw Exception(Format(GetResources().Get(u"clCantRen"), {Name()}));
  }
  if (index == nullptr) {
    TComponent::SetName(value);
    return;
  }
  const String old = Name();
  TComponent::SetName(value);
  Integer at = 0;
  if (!old.empty() && index->Find(old, at) && index->Objects(at) == this) index->Delete(at);
  index->AddObject(value, this);
}

// Gives the object its base name with a free number behind it. From four names in the index on,
// the search starts from an estimate instead of 1, so that a large report does not have to try
// each number in turn.
void TfrxComponent::CreateUniqueName(TfrxReport* defaultReport) {
  TStringList* index = defaultReport != nullptr ? defaultReport->nameIndex() : nameIndex();
  const String& base = BaseName();
  Integer n = 1;
  if (index != nullptr && index->Count() >= 4) {
    // Probes bracketing the names base + digits; taken out again so that no name stays
    // taken that no object has.
    const String low = base + u"0";
    const String high = base + u"A";
    Integer lowAt = 0;
    Integer highAt = 0;
    // Whether a probe is the name of a real object is noted before adding it, so that only the
    // added ones are deleted again.
    const bool lowExisted = index->Find(low, lowAt);
    const bool highExisted = index->Find(high, highAt);
    if (!lowExisted) index->Add(low);
    if (!highExisted) index->Add(high);
    // Looked up again, because an insertion moves the entries that sort behind it.
    index->Find(low, lowAt);
    index->Find(high, highAt);
    // The names between the probes give the estimate. With Memo1, Memo5, Memo7 and Page1, the
    // probes Memo0 and MemoA stand at 0 and 4, so n is 3; Memo3 and Memo2 are not found and n
    // falls to 1, which is taken. The loop further down then goes up to the free Memo2.
    n = highAt - lowAt - 1;
    Integer found = 0;
    while (n > 0 && !index->Find(base + IntToStr(n), found)) --n;
    if (!lowExisted && index->Find(low, lowAt)) index->Delete(lowAt);
    if (!highExisted && index->Find(high, highAt)) index->Delete(highAt);
    if (n < 1) n = 1;
  }
  // Counts up to the first free number. Without an index there is nothing to ask, and the object
  // gets number 1 unchecked.
  Integer found = 0;
  while (index != nullptr && index->Find(base + IntToStr(n), found)) ++n;
  SetName(base + IntToStr(n));
  // SetName enters a name only for an object inside a report, so an object in a loose tree is
  // entered here. If the number came from the index of a report the object does not belong to,
  // nothing is added: the name would point out of that tree.
  if (index != nullptr && (defaultReport == nullptr || index == nameIndex())) index->AddObject(Name(), this);
}

// --- Geometry ----------------------------------------------------------------------

void TfrxComponent::SetLeft(Extended value) {
  // Restrictions bind only while designing; otherwise the same object can be moved. A refused
  // change is dropped without notice.
  if (FIsDesigning && FRestrictions.Contains(rfDontMove)) return;
  FLeft = value;
}

void TfrxComponent::SetTop(Extended value) {
  if (FIsDesigning && FRestrictions.Contains(rfDontMove)) return;
  FTop = value;
}

void TfrxComponent::SetWidth(Extended value) {
  if (FIsDesigning && FRestrictions.Contains(rfDontSize)) return;
  // The children are moved before FWidth changes, since the difference is taken from the old
  // width. Going from 100 to 120 passes on 20; a difference of 0.01 or less sets the width but
  // leaves the children where they are.
  if (FObjects.Count() > 0 && std::fabs(value - FWidth) > 0.01) UpdateAnchors(value - FWidth, 0);
  FWidth = value;
}

void TfrxComponent::SetHeight(Extended value) {
  if (FIsDesigning && FRestrictions.Contains(rfDontSize)) return;
  if (FObjects.Count() > 0 && std::fabs(value - FHeight) > 0.01) UpdateAnchors(0, value - FHeight);
  FHeight = value;
}

// Goes through the setters, so a restriction may refuse the move and let the new size pass, or the
// other way round, and anchored children follow the size.
void TfrxComponent::SetBounds(Extended left, Extended top, Extended width, Extended height) {
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
}

// A child anchored on both sides grows by the full difference, one anchored only at the far side
// moves by it, and one anchored only at the near side stays. A child with neither anchor moves by
// the difference divided by 1.18 and rounded: a change of 118 moves it by 100.
void TfrxComponent::UpdateAnchors(Extended deltaX, Extended deltaY) {
  // Ends a nested call for the same object while its children are being changed. The flag is also
  // put back when a child throws, or the anchors of this object would never work again.
  if (FAnchorsUpdating) return;
  FAnchorsUpdating = true;
  try {
    for (Integer i = 0; i < FObjects.Count(); ++i) {
      auto* child = static_cast<TfrxComponent*>(FObjects.Items(i));
      const TfrxAnchors anchors = child->Anchors();
      if (deltaX != 0) {
        if (anchors.Contains(fraRight) && anchors.Contains(fraLeft)) child->SetWidth(child->Width() + deltaX);
        else if (anchors.Contains(fraRight)) child->SetLeft(child->Left() + deltaX);
        else if (!anchors.Contains(fraLeft)) child->SetLeft(child->Left() + static_cast<Extended>(Round(deltaX / 1.18L)));
      }
      if (deltaY != 0) {
        if (anchors.Contains(fraBottom) && anchors.Contains(fraTop)) child->SetHeight(child->Height() + deltaY);
        else if (anchors.Contains(fraBottom)) child->SetTop(child->Top() + deltaY);
        else if (!anchors.Contains(fraTop)) child->SetTop(child->Top() + static_cast<Extended>(Round(deltaY / 1.18L)));
      }
    }
  } catch (...) {
    FAnchorsUpdating = false;
    throw;
  }
  FAnchorsUpdating = false;
}

// Adds up Left through the parents and stops below one whose children are page relative, leaving
// out that parent's own offset. An object at 10 inside one at 20, which itself lies in such a
// parent, gives 30.
Extended TfrxComponent::AbsLeft() const {
  if (FParent == nullptr || FParent->ChildrenArePageRelative()) return FLeft;
  return FLeft + FParent->AbsLeft();
}

Extended TfrxComponent::AbsTop() const {
  if (FParent == nullptr || FParent->ChildrenArePageRelative()) return FTop;
  return FTop + FParent->AbsTop();
}

// --- Font --------------------------------------------------------------------------

void TfrxComponent::SetFont(TFont* value) {
  FFont.Assign(value);
  // A font set directly ends the link to the parent's font. SetParentFont comes through here as
  // well and writes its own value afterwards.
  FParentFont = false;
}

void TfrxComponent::SetParentFont(bool value) {
  if (value && FParent != nullptr) {
    // Most objects already carry their parent's font: the copy is skipped, the notice it
    // would send is not, so that children and controls follow as before.
    if (sameFontValues(FFont, *FParent->Font())) {
      FontChanged();
    } else {
      SetFont(FParent->Font());
    }
  }
  // Written last, because SetFont and FontChanged both clear the flag on the way; set earlier, it
  // would be lost.
  FParentFont = value;
}

// A changed font counts as the object's own until SetParentFont says otherwise. Children that
// follow their parent take it over in turn; one with its own font is passed over together with all
// that lies below it.
void TfrxComponent::FontChanged() {
  FParentFont = false;
  for (Integer i = 0; i < FObjects.Count(); ++i) {
    auto* child = static_cast<TfrxComponent*>(FObjects.Items(i));
    if (child->ParentFont()) child->SetParentFont(true);
  }
}

void TfrxComponent::DesignCreate(Integer) { SetIsDesigning(true); }

void TfrxComponent::SetIsSelected(bool value) {
  if (value) {
    // The list is only pointed at: the caller adds the object to it.
    if (TfrxReport* report = GetGlobalReport()) {
      // The designer's list comes before the preview's when a report has both.
      if (report->Designer() != nullptr) FSelectList = &report->Designer()->SelectedObjects();
      else if (report->Preview() != nullptr) FSelectList = &report->Preview()->SelectionList();
    }
    return;
  }
  if (FSelectList != nullptr) {
    TfrxSelectedObjectsList* list = FSelectList;
    // The link is cleared before Remove, because the list's Notify calls SetIsSelected(false)
    // again. That nested call then finds no link and returns; the other way round the two would
    // call each other.
    FSelectList = nullptr;
    list->Remove(this);
  }
}

// Finds the deepest object at a point. When isCanContain is given, the search is for a place to
// put that object: it never finds the object itself, nor one that would not take it as a child.
// Null makes it a plain hit test.
TfrxComponent* TfrxComponent::GetContainedComponent(Extended x, Extended y, TfrxComponent* isCanContain) {
  TfrxComponent* result = nullptr;
  const bool inside = IsContain(x, y);
  // Children are asked even if the point lies outside this object, since they may reach beyond its
  // edges.
  if (inside || FObjects.Count() > 0) {
    // From last to first, because DrawChilds paints in list order and the later child lies on top.
    for (Integer i = FObjects.Count() - 1; i >= 0 && result == nullptr; --i) {
      TfrxComponent* found =
          static_cast<TfrxComponent*>(FObjects.Items(i))->GetContainedComponent(x, y, isCanContain);
      // A hit on a TfrxNullBand does not count, and the search goes on with the children before
      // it.
      if (found != nullptr && !found->InheritsFrom(u"TfrxNullBand")) result = found;
    }
    if (result == nullptr && (FObjects.Count() == 0 || inside)) result = this;
  }
  if (result == this && (this == isCanContain || !IsAcceptControl(isCanContain))) result = nullptr;
  return result;
}

// Takes objects that lie wholly inside the rectangle and descend from the given class. The
// children are asked whether or not this object was taken.
void TfrxComponent::GetContainedComponents(const TfrxRect& rect, const TClassInfo& inheriteFrom, TList& components,
                                           std::optional<bool> selectContainers) {
  // Without a choice by the caller, an object is taken even if it accepts controls, provided it
  // lacks the container style. The recursion passes false, so further down such objects are left
  // out and only what they hold is collected.
  const bool takeContainers = selectContainers.value_or(!FComponentStyle.Contains(csObjectsContainer));
  if (IsInRect(rect) && InheritsFrom(&inheriteFrom) && (takeContainers || !IsAcceptControls()))
    components.Add(this);
  for (Integer i = 0; i < FObjects.Count(); ++i) {
    static_cast<TfrxComponent*>(FObjects.Items(i))->GetContainedComponents(rect, inheriteFrom, components, false);
  }
}

// --- Tree operations ---------------------------------------------------------------

void TfrxComponent::Clear() {
  // Emptied first, so that each child freed below ends early in ObjectListNotify instead of having
  // its names searched for.
  if (FSortedObjects != nullptr) FSortedObjects->Clear();
  // A freed child takes itself out of the list; one the engine put in the list without
  // making it a child stays there and is stepped over.
  for (Integer i = 0; i < FObjects.Count();) {
    auto* child = static_cast<TfrxComponent*>(FObjects.Items(i));
    // An inherited object is kept and only loses its own children that are not inherited.
    if (child->ComponentState().Contains(csAncestor)) {
      child->Clear();
      ++i;
      continue;
    }
    TObject::Free(child);
    if (i < FObjects.Count() && FObjects.Items(i) == child) ++i;
  }
}

// Copies the properties but not the children of the source. Default values are written too:
// without them a property at its default in the source would leave a different value standing in
// the target. A source of another kind is ignored.
void TfrxComponent::Assign(TPersistent* source) {
  auto* component = dynamic_cast<TfrxComponent*>(source);
  if (component == nullptr) return;
  TMemoryStream stream;
  component->SaveToStream(&stream, false, true, false);
  // Writing leaves the position at the end; without the rewind there would be nothing to read.
  stream.SetPosition(0);
  LoadFromStream(&stream);
}

// As Assign, but with the children. The source is written out completely before the target clears
// itself for loading.
void TfrxComponent::AssignAll(TfrxComponent* source, bool streaming) {
  TMemoryStream stream;
  source->SaveToStream(&stream, true, true, streaming);
  stream.SetPosition(0);
  LoadFromStream(&stream);
}

// Loads a full copy, then walks both trees side by side to carry over FAliasName and
// FOriginalComponent. Objects are paired by position, not by name, so this rests on the copy
// having its children in the source's order.
void TfrxComponent::AssignAllWithOriginals(TfrxComponent* source, bool streaming) {
  AssignAll(source, streaming);
  // A std::function, because a lambda has no name by which to call itself. It is captured by
  // reference, which holds as long as it is only called inside this method.
  std::function<void(TfrxComponent*, TfrxComponent*)> pair = [&pair](TfrxComponent* from, TfrxComponent* to) {
    to->FAliasName = from->FAliasName;
    to->FOriginalComponent = from->FOriginalComponent;
    // If the lists differ in length, the surplus objects are not paired and keep what they have.
    const Integer count = std::min(from->FObjects.Count(), to->FObjects.Count());
    for (Integer i = 0; i < count; ++i) {
      pair(static_cast<TfrxComponent*>(from->FObjects.Items(i)), static_cast<TfrxComponent*>(to->FObjects.Items(i)));
    }
  };
  pair(source, this);
}

void TfrxComponent::LoadFromStream(TStream* stream) {
  // An ancestor-only stream holds differences, which need the present objects to be applied to;
  // any other load starts from an empty object.
  if (!FAncestorOnlyStream) Clear();
  TfrxReport* report = Report();
  TfrxXMLSerializer serializer(stream);
  serializer.SetHandleNestedProperties(true);
  serializer.SetOwner(report);
  if (report != nullptr) {
    serializer.OnGetCustomDataEvent = [report](TfrxXMLItem* item) {
      if (report->OnGetCustomData) report->OnGetCustomData(item);
    };
  }
  // ReadWith makes the serializer known to the report just for the reading and collects its
  // errors; it also works with a null report.
  TfrxReport::ReadWith(report, serializer, [&] { serializer.ReadRootComponent(this); });
}

void TfrxComponent::SaveToStream(TStream* stream, bool saveChildren, bool saveDefaultValues, bool streaming) {
  TfrxXMLSerializer serializer(stream);
  serializer.SetHandleNestedProperties(true);
  serializer.SetSaveAncestorOnly(FAncestorOnlyStream);
  serializer.SetOwner(Report());
  serializer.SetSerializeDefaultValues(saveDefaultValues);
  serializer.SetIgnoreName(FOriginalComponent != nullptr && FComponentStyle.Contains(csObjectsContainer));
  // Ancestor-only saves compare each object with the parent report's object of its name.
  TfrxReport* report = Report();
  if (report != nullptr && FAncestorOnlyStream) {
    serializer.OnGetAncestor = [report](const String& name, TPersistent*& ancestor) {
      report->GetAncestor(name, ancestor);
    };
  }
  serializer.WriteRootComponent(this, saveChildren, nullptr, streaming);
}

// Children are handed out by layout parent. By framework owner they would come as one flat set,
// since the constructor gives layout objects to the report.
void TfrxComponent::GetChildren(const TGetChildProc& proc, TComponent*) {
  for (Integer i = 0; i < FObjects.Count(); ++i) proc(static_cast<TfrxComponent*>(FObjects.Items(i)));
}

// --- Differences -------------------------------------------------------------------

String TfrxComponent::BaseDiff(TfrxComponent* reference) {
  // Equal values leave no trace in the text, so whoever reads it back needs the same reference
  // object to restore this one.
  String s;
  if (IsLeftStored() && FloatsDiffer(FLeft, reference->FLeft)) attribute(s, u"l", floatText(FLeft));
  if (IsTopStored() && (DiffAlwaysWritesTop() || FloatsDiffer(FTop, reference->FTop))) {
    attribute(s, u"t", floatText(FTop));
  }
  if (!DiffSkipsWidth() && IsWidthStored() && FloatsDiffer(FWidth, reference->FWidth)) {
    attribute(s, u"w", floatText(FWidth));
  }
  if (IsHeightStored() && FloatsDiffer(FHeight, reference->FHeight)) attribute(s, u"h", floatText(FHeight));
  if (FVisible != reference->FVisible) attribute(s, u"Visible", FVisible ? u"1" : u"0");
  // Font values are written only for an object with a font of its own; one that follows its parent
  // takes them from there.
  if (!FParentFont) {
    const TFont& mine = FFont;
    const TFont& theirs = reference->FFont;
    if (textsDiffer(mine.Name(), theirs.Name())) attribute(s, u"Font.Name", XMLEscapeText(mine.Name()));
    // The same height at the same resolution is the same size, without working it out.
    const bool sizeMayDiffer = mine.Height() != theirs.Height() || mine.PixelsPerInch() != theirs.PixelsPerInch();
    if (sizeMayDiffer && mine.Size() != theirs.Size()) attribute(s, u"Font.Size", IntToStr(mine.Size()));
    if (mine.Color() != theirs.Color()) attribute(s, u"Font.Color", IntToStr(mine.Color()));
    if (mine.Style() != theirs.Style()) attribute(s, u"Font.Style", IntToStr(mine.Style().toInt()));
    if (mine.Charset() != theirs.Charset()) attribute(s, u"Font.Charset", IntToStr(mine.Charset()));
  }
  if (FParentFont != reference->FParentFont) attribute(s, u"ParentFont", FParentFont ? u"1" : u"0");
  if (Tag() != reference->Tag()) attribute(s, u"Tag", IntToStr(Tag()));
  return s;
}

String TfrxComponent::Diff(TfrxComponent* component) { return BaseDiff(component); }

// Lets the serializer write the object as one element and keeps just the attributes from it, then
// adds the short ones from BaseDiff if there is an object to compare with.
String TfrxComponent::AllDiff(TfrxComponent* component) {
  TMemoryStream stream;
  TfrxXMLSerializer serializer(&stream);
  serializer.WriteComponent(this, component);
  const String element = UTF8ToString(
      std::string_view(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())));
  String result;
  const std::size_t blank = element.find(u' ');
  // Drops the element's name in front and two closing characters at the end. With the blank at 13
  // in a text of 24 characters, 8 characters from position 14 remain. The size check keeps the
  // unsigned length from wrapping when the text is too short.
  if (blank != String::npos && element.size() >= blank + 3) result = element.substr(blank + 1, element.size() - blank - 3);
  if (component != nullptr) result += u" " + BaseDiff(component);
  if (DiffAlwaysWritesPosition()) {
    attribute(result, u"l", floatText(FLeft));
    attribute(result, u"t", floatText(FTop));
  }
  return result;
}

// --- Hit tests ---------------------------------------------------------------------

bool TfrxComponent::IsContain(Extended x, Extended y) {
  // An object without width can be hit 4 units to either side, so that a vertical line at 100
  // answers from 96 to 104. A flat one gets the same above and below, but only if it has a width;
  // one with neither is widened sideways alone.
  const Extended a = FWidth == 0 ? 4 : 0;
  const Extended b = FHeight == 0 && FWidth != 0 ? 4 : 0;
  const Extended left = AbsLeft();
  const Extended top = AbsTop();
  if (left - a <= x && x <= left + FWidth + a && top - b <= y && y <= top + FHeight + b) return true;
  // Editors may show handles outside the object; the manager knows where they are.
  if (FComponentEditors == nullptr) return false;
  const graphics::TRect pixels{detail::rnd(left), detail::rnd(top), detail::rnd(left + FWidth),
                               detail::rnd(top + FHeight)};
  return FComponentEditors->IsContain(pixels, detail::rnd(x), detail::rnd(y));
}

// The whole object must lie inside, with touching edges allowed; an overlap is not enough. The
// rectangle passed in must have its sides in order, since only the object's own are sorted here.
bool TfrxComponent::IsInRect(const TfrxRect& rect) {
  Extended left = AbsLeft();
  Extended top = AbsTop();
  Extended right = left + FWidth;
  Extended bottom = top + FHeight;
  // A negative width or height puts the sides the wrong way round; swapped, they can be compared
  // like any others.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return left >= rect.Left && right <= rect.Right && top >= rect.Top && bottom <= rect.Bottom;
}

// In the object's own coordinates, so it starts at 0, 0, and Right and Bottom equal its width and
// height. AlignChildren relies on this.
TfrxRect TfrxComponent::GetClientArea() { return MakeFrxRect(0, 0, FWidth, FHeight); }

// Works in passes: left and width alignment from left to right, right and width alignment from
// right to left, then centre, bottom and client. ignoreInvisible holds for this level only; the
// children's own call takes invisible objects into account.
void TfrxComponent::AlignChildren(bool ignoreInvisible) {
  // Most objects of a rebuilt page hold none, and most bands hold only objects that align
  // to nothing and hold none themselves: then nothing moves.
  const auto stays = [](TfrxComponent* child) {
    const TfrxAlign align = child->AlignInParent();
    return align == baHidden || (align == baNone && child->Objects().Count() == 0);
  };
  bool anyMoves = false;
  for (Integer i = 0; i < FObjects.Count() && !anyMoves; ++i) {
    anyMoves = !stays(static_cast<TfrxComponent*>(FObjects.Items(i)));
  }
  if (!anyMoves) return;
  // Ordered by Left through the texts "1" + Left (negative: "0" + |Left|), as a sorted list
  // that keeps equal keys.
  TStringList sorted;
  sorted.SetCompareMode(TStringCompare::Ascii);
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupAccept);
  std::vector<TfrxComponent*> participants;
  for (Integer i = 0; i < FObjects.Count(); ++i) {
    auto* child = static_cast<TfrxComponent*>(FObjects.Items(i));
    if (child->AlignInParent() == baHidden || (ignoreInvisible && !child->Visible())) continue;
    participants.push_back(child);
  }
  // Only left, right and width alignment look for neighbours; most bands have none of
  // them, and then the sort keys need not be made.
  const bool sideAligned = std::any_of(participants.begin(), participants.end(), [](TfrxComponent* child) {
    const TfrxAlign align = child->AlignInParent();
    return align == baLeft || align == baRight || align == baWidth;
  });
  for (std::size_t i = 0; sideAligned && i < participants.size(); ++i) {
    const Extended left = participants[i]->Left();
    // Padding to nine characters makes the order of the texts follow the order of the numbers:
    // 12.5 becomes 12.50 behind four blanks, 105 becomes 105.00 behind three, and a blank sorts
    // before a digit. Negative positions come before the others and run among themselves from the
    // smallest distance to the largest.
    const String key = (left >= 0 ? u"1" : u"0") + Format(u"%9.2f", {static_cast<double>(std::fabs(left))});
    sorted.AddObject(key, participants[i]);
  }
  const TfrxRect client = GetClientArea();
  auto at = [&sorted](Integer i) { return static_cast<TfrxComponent*>(sorted.Objects(i)); };
  auto overlapsVertically = [](TfrxComponent* a, TfrxComponent* b) {
    return TfrxRectArea(a).InterceptsY(TfrxRectArea(b));
  };
  // Going from the left means that a left-aligned neighbour already has its final place when the
  // next view asks for it. Two such views of widths 50 and 30 in one row end up at 0 and 50 when
  // the client area begins at 0.
  for (Integer i = 0; i < sorted.Count(); ++i) {
    TfrxComponent* view = at(i);
    const TfrxAlign align = view->AlignInParent();
    if (align != baLeft && align != baWidth) continue;
    TfrxComponent* neighbour = nullptr;
    // The nearest view before this one that shares some of its height is the neighbour, whatever
    // its own alignment. A view in another row does not stop it from going to the edge.
    for (Integer k = i - 1; k >= 0 && neighbour == nullptr; --k) {
      TfrxComponent* candidate = at(k);
      // The order was fixed before this pass began to move views, so the present positions are
      // compared once more for a view that is to be stretched.
      if (align == baWidth && candidate->Left() > view->Left()) continue;
      if (overlapsVertically(view, candidate)) neighbour = candidate;
    }
    view->SetLeft(neighbour != nullptr ? neighbour->Left() + neighbour->Width() : client.Left);
  }
  // Comes after the left pass because a width-aligned view then has its left edge settled and only
  // its width is left to find: at Left 50 with the next edge at 200 it becomes 150 wide. A
  // right-aligned view keeps its width and moves.
  for (Integer i = sorted.Count() - 1; i >= 0; --i) {
    TfrxComponent* view = at(i);
    const TfrxAlign align = view->AlignInParent();
    if (align != baRight && align != baWidth) continue;
    TfrxComponent* neighbour = nullptr;
    for (Integer k = i + 1; k < sorted.Count() && neighbour == nullptr; ++k) {
      TfrxComponent* candidate = at(k);
      if (align == baWidth && candidate->Left() + candidate->Width() < view->Left() + view->Width()) continue;
      if (overlapsVertically(view, candidate)) neighbour = candidate;
    }
    const Extended edge = neighbour != nullptr ? neighbour->Left() : client.Right;
    if (align == baRight) view->SetLeft(edge - view->Width());
    else view->SetWidth(edge - view->Left());
  }
  // Children are aligned only after the view has its own place and size, since their client area
  // follows from that size. Views handled in the side passes go through the default case and keep
  // what they got there.
  for (TfrxComponent* view : participants) {
    switch (view->AlignInParent()) {
      case baCenter:
        // Half of what remains of the full width, which is the middle because the client area
        // starts at 0: 200 wide with a view of 50 gives 75.
        view->SetLeft((client.Right - view->Width()) / 2);
        break;
      case baBottom:
        view->SetTop(client.Bottom - view->Height());
        break;
      case baClient:
        // Right and Bottom serve as width and height here, which holds for a client area that
        // starts at 0, 0.
        view->SetBounds(client.Left, client.Top, client.Right, client.Bottom);
        break;
      default:
        break;
    }
    view->AlignChildren(false);
  }
}

// Both sides must agree: this object takes controls at all, and the control accepts it as its
// parent. Null counts as accepted, which is what turns GetContainedComponent into a plain hit
// test.
bool TfrxComponent::IsAcceptControl(TfrxComponent* control) {
  if (control == nullptr) return true;
  return IsAcceptControls() && control != this && control->IsAcceptAsChild(this) &&
         !control->frComponentStyle().Contains(csContained);
}

// ---------------------------------------------------------------------------------------
// Page and report

TfrxPage::TfrxPage(TComponent* owner) : TfrxComponent(owner) { IncludeStyle(csAcceptsFrxComponents); }

// Paints only what the editors show over the page, so without a manager nothing is drawn. The
// offset is in page units and is scaled along with the size: at scale 2, offset 10 and width 100
// the frame runs from 20 to 220.
void TfrxPage::Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  TfrxComponentEditorsManager* editors = ComponentEditors();
  if (editors == nullptr) return;
  auto whole = [](Extended value) { return static_cast<Integer>(Round(value)); };
  editors->DrawCustomEditor(&canvas, graphics::TRect{whole(offsetX * scaleX), whole(offsetY * scaleY),
                                                      whole(scaleX * (offsetX + Width())),
                                                      whole(scaleY * (offsetY + Height()))});
}

void TfrxPage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxPage, Font);
  VELMORA_PROPERTY(table, TfrxPage, Visible).Default(true);
}

void TfrxReportComponent::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxReportComponent, Description);
  VELMORA_PROPERTY(table, TfrxReportComponent, IndexTag).Stored(&TfrxReportComponent::isIndexTagStored);
}

TfrxReportComponent::~TfrxReportComponent() {
  if (FShiftObject != nullptr) FShiftObject->ForgetObject(this);
  FShiftObject = nullptr;
}

// Right and Bottom of FOriginalRect hold the width and height, not edges, and AfterPrint hands
// them to SetBounds as such. The two belong together: AfterPrint alone would put back whatever an
// earlier call saved.
void TfrxReportComponent::BeforePrint() { FOriginalRect = {Left(), Top(), Width(), Height()}; }

void TfrxReportComponent::AfterPrint() {
  SetBounds(FOriginalRect.Left, FOriginalRect.Top, FOriginalRect.Right, FOriginalRect.Bottom);
}

// Right and Bottom are true edges here, unlike in FOriginalRect.
TfrxRect TfrxReportComponent::GetRealBounds() { return {AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height()}; }

// The class can be created and registered although it cannot draw; a descendant that is drawn has
// to override this.
void TfrxReportComponent::Draw(graphics::TCanvas&, Extended, Extended, Extended, Extended) {
  throw EAbstractError(u"Abstract error: TfrxReportComponent.Draw");
}

void TfrxReportComponent::DrawSelection(graphics::TCanvas& canvas, Extended scale, Extended offsetX, Extended offsetY,
                                        bool force) {
  if (!force && !(IsSelected() && IsDesigning())) return;
  // The size is odd so that a handle has a middle pixel: at scale 1 it is 5, and the square starts
  // 5 / 2 = 2 pixels before the point.
  const Integer size = scale < 0.7 ? 3 : (scale <= 1.7 ? 5 : 7);
  graphics::TPen& pen = canvas.Pen();
  const graphics::TPenMode savedMode = pen.Mode();
  const graphics::TColor savedColor = pen.Color();
  const Integer savedWidth = pen.Width();
  // Drawn with a white XOR pen, the handles disappear when the same call is made again, with no
  // need to repaint what lies under them. The pen belongs to the canvas, so its settings are put
  // back at the end.
  pen.SetMode(graphics::pmXor);
  pen.SetColor(graphics::clWhite);
  pen.SetWidth(1);
  // A square of one-pixel rows centred on the point.
  auto handle = [&](Extended x, Extended y) {
    const Integer left = static_cast<Integer>(Round(x * scale + offsetX)) - size / 2;
    const Integer top = static_cast<Integer>(Round(y * scale + offsetY)) - size / 2;
    for (Integer row = 0; row < size; ++row) {
      canvas.MoveTo(left, top + row);
      canvas.LineTo(left + size - 1, top + row);
    }
  };
  const Extended x = AbsLeft(), y = AbsTop(), x1 = x + Width(), y1 = y + Height();
  const bool line = InheritsFrom(u"TfrxCustomLineView");
  handle(x, y);
  handle(x1, y1);
  if (!line) {
    handle(x1, y);
    handle(x, y1);
  }
  // The handles in the middle of the sides appear only for a single selected object, or when
  // forced. A line never has them and shows just its two ends.
  if (!line && (force || (SelectList() != nullptr && SelectList()->Count() == 1))) {
    const Extended midX = x + Width() / 2, midY = y + Height() / 2;
    handle(midX, y);
    handle(midX, y1);
    handle(x, midY);
    handle(x1, midY);
  }
  pen.SetMode(savedMode);
  pen.SetColor(savedColor);
  pen.SetWidth(savedWidth);
}

// Paints one level: a child's own children appear only if the child's Draw sees to them. Children
// that are not report components are skipped, and those marked as owner drawn are left to their
// owner.
void TfrxReportComponent::DrawChilds(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                     Extended offsetY, bool highlighted, bool isDesigning) {
  for (Integer i = 0; i < Objects().Count(); ++i) {
    auto* child = dynamic_cast<TfrxReportComponent*>(static_cast<TObject*>(Objects().Items(i)));
    if (child == nullptr) continue;
    // Set before drawing, because InteractiveDraw decides by it whether a selected child gets a
    // highlight.
    child->SetIsDesigning(isDesigning);
    if (!child->IsOwnerDraw()) child->InteractiveDraw(canvas, scaleX, scaleY, offsetX, offsetY, highlighted);
  }
}

void TfrxReportComponent::InteractiveDraw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY,
                                          Extended offsetX, Extended offsetY, bool highlighted,
                                          graphics::TColor hlColor) {
  // The flag is meant for Draw alone. It is taken back when Draw throws too, or the next plain
  // drawing would come out highlighted.
  FHighlighted = highlighted;
  try {
    Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  } catch (...) {
    FHighlighted = false;
    throw;
  }
  FHighlighted = false;
  // A selection shown on screen never reaches the paper.
  if (highlighted || (IsSelected() && !IsDesigning() && !IsPrinting()))
    DrawHighlight(canvas, scaleX, scaleY, offsetX, offsetY, hlColor);
}

// The object goes first, its highlight included, so that its children are painted over it.
void TfrxReportComponent::DrawWithChilds(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY,
                                         Extended offsetX, Extended offsetY, bool highlighted, bool isDesigning) {
  InteractiveDraw(canvas, scaleX, scaleY, offsetX, offsetY, highlighted);
  DrawChilds(canvas, scaleX, scaleY, offsetX, offsetY, highlighted, isDesigning);
}

TfrxDialogComponent::TfrxDialogComponent(TComponent* owner) : TfrxReportComponent(owner) {
  ExcludeStyle(csPreviewVisible);
  SetWidth(28);
  SetHeight(28);
}

TfrxDialogComponent::~TfrxDialogComponent() = default;

void TfrxDialogComponent::DefineProperties(TFiler& filer) {
  TfrxReportComponent::DefineProperties(filer);
  // Read whatever the owner; written only inside a report.
  const bool inReport = Report() != nullptr;
  // The position is stored as a whole number, so a Left of 12.6 comes back as 13.
  filer.DefineProperty(
      u"pLeft", [this](TReader& reader) { SetLeft(reader.ReadInteger()); },
      [this](TWriter& writer) { writer.WriteInteger(static_cast<Integer>(Round(Left()))); }, inReport);
  filer.DefineProperty(
      u"pTop", [this](TReader& reader) { SetTop(reader.ReadInteger()); },
      [this](TWriter& writer) { writer.WriteInteger(static_cast<Integer>(Round(Top()))); }, inReport);
}

TfrxDataPage::TfrxDataPage(TComponent* owner) : TfrxPage(owner) {
  SetWidth(1000);
  SetHeight(1000);
}

void TfrxDataPage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDataPage, Left);
  VELMORA_PROPERTY(table, TfrxDataPage, Top);
  VELMORA_PROPERTY(table, TfrxDataPage, Width);
  VELMORA_PROPERTY(table, TfrxDataPage, Height);
}

String TfrxDataPage::GetDescription() { return GetResources().Get(u"obDataPage"); }

// C++ builds members in the order of their declaration, not of this list: ownScript_ has to be
// declared before FScript, and FScript before FExpressionCache, since each is made from the one
// before.
TfrxReport::TfrxReport(TComponent* owner)
    : TfrxComponent(owner),
      FVariables(std::make_unique<TfrxVariables>()),
      FDrawText(std::make_unique<TfrxDrawText>()),
      FDataSets(std::make_unique<TfrxReportDataSets>(this)),
      FEnabledDataSets(std::make_unique<TfrxReportDataSets>(this)),
      FStyles(std::make_unique<TfrxStyles>(this)),
      ownScript_(CreateScript(true)),
      FScript(ownScript_.get()),
      FExpressionCache(std::make_unique<TfrxExpressionCache>(FScript)) {
  FErrors.SetSorted(true);
  FErrors.SetDuplicates(dupIgnore);
  resetScriptNames();
  FTimer = std::make_unique<ui::TTimer>(nullptr);
  FTimer->SetInterval(50);
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](TObject*) {
    // Switched off before the work, so the timer fires once for each time it is enabled and no
    // later tick starts a second preparation.
    FTimer->SetEnabled(false);
    PrepareReport(false);
  };
  IncludeStyle(csHandlesNestedProperties);
  // The factories are called last, so they get a report whose own parts already exist. Without a
  // registered factory the engine or the pages stay null, and SetPreviewPages copes with either.
  if (EngineFactory()) FEngine = EngineFactory()(this);
  if (PreviewPagesFactory()) FMainPreviewPages = PreviewPagesFactory()(this);
  SetPreviewPages(FMainPreviewPages.get());
}

// Links both ways, the engine to the pages and the pages to the engine. The pages made in the
// constructor belong to FMainPreviewPages; FPreviewPages only points at the set in use.
void TfrxReport::SetPreviewPages(TfrxCustomPreviewPages* value) {
  FPreviewPages = value;
  if (FEngine != nullptr) FEngine->SetPreviewPages(value);
  if (value != nullptr) value->SetEngine(FEngine.get());
}

// The serializer lives on the caller's stack, so the report's pointer to it is cleared on both
// ways out. After a success its errors are added to the report's; when reading throws, they are
// not, and the exception goes on to the caller.
void TfrxReport::ReadWith(TfrxReport* report, TfrxXMLSerializer& serializer, const std::function<void()>& read) {
  if (report != nullptr) report->SetCurrentSerializer(&serializer);
  try {
    read();
  } catch (...) {
    if (report != nullptr) report->SetCurrentSerializer(nullptr);
    throw;
  }
  if (report != nullptr) {
    report->Errors().AddStrings(&serializer.Errors());
    report->SetCurrentSerializer(nullptr);
  }
}

// Only true stops a running script; false just clears the flag.
void TfrxReport::SetTerminated(bool value) {
  FTerminated = value;
  if (value) FScript->Terminate();
}

TfrxReport::~TfrxReport() {
  // The layout goes while the report is still a report, so that its objects find it.
  Clear();
  // A preview window left open shows this report's pages: it closes, and the preview
  // control lets go of them before they are freed.
  if (auto* window = dynamic_cast<ui::TCustomForm*>(FPreviewForm);
      window != nullptr && !window->ComponentState().Contains(csDestroying)) {
    window->Close();
  }
  // Asked after the window has been closed, since a preview freed with it has been set to null by
  // Notification.
  if (FPreview != nullptr) {
    FPreview->UnInit(FPreviewPages);
    SetPreview(nullptr);
  }
}

void TfrxReport::Clear() {
  // The objects go first, while the data sets, variables and styles they may refer to are still
  // there.
  TfrxComponent::Clear();
  FDataSets->Clear();
  FVariables->Clear();
  FEngineOptions->Clear();
  FPreviewOptions->Clear();
  FPrintOptions->Clear();
  FReportOptions->Clear();
  FStyles->Clear();
  SetDataSet(nullptr);
  FDotMatrixReport = false;
  SetParentReport(String());
  resetScriptNames();
  FOnRunDialogs.clear();
  FOnStartReport.clear();
  FOnStopReport.clear();
}

rtl::TStrings* TfrxReport::ScriptText() const {
  auto* self = const_cast<TfrxReport*>(this);
  // While a form is being written and the report is not to be stored in it, another list is handed
  // out, so that the script stays out of the form. GetChildren holds the objects back by the same
  // flag.
  if (!FStoreInDFM && ComponentState().Contains(csWriting)) return &self->FFakeScriptText;
  return &self->FScriptText;
}

void TfrxReport::SetDataSet(TfrxDataSet* value) {
  if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
  FDataSet = value;
  // Asks the data set to report its own end to Notification, which then clears the pointer. The
  // old one is unsubscribed first, so that it no longer sends notices to this report.
  if (value != nullptr) value->FreeNotification(this);
  FDataSetName = value != nullptr ? value->UserName() : String();
}

String TfrxReport::DataSetName() const { return FDataSet != nullptr ? FDataSet->UserName() : FDataSetName; }

// The name is kept even if no data set is found, so that DataSetName still returns it and it is
// not lost when the report is saved. The subscription moves only when the search gives a different
// data set.
void TfrxReport::SetDataSetName(const String& value) {
  FDataSetName = value;
  TfrxDataSet* found = FindDataSet(FDataSet, value);
  if (found != FDataSet) {
    if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
    FDataSet = found;
    if (found != nullptr) found->FreeNotification(this);
  }
}

void TfrxReport::GetDataSetList(TStrings& list, bool onlyDB) {
  list.Clear();
  for (Integer i = 0; i < FDataSets->Count(); ++i) {
    TfrxDataSet* dataSet = FDataSets->Items(i)->DataSet();
    if (dataSet == nullptr) continue;
    if (onlyDB && dynamic_cast<TfrxUserDataSet*>(dataSet) != nullptr) continue;
    list.AddObject(dataSet->UserName(), dataSet);
  }
}

// Makes the same choice between the global and the enabled list as FindDataSet, so the names
// offered here come from the list in which they are later looked up.
void TfrxReport::GetActiveDataSetList(TStrings& list) {
  if (FEngineOptions->UseGlobalDataSetList()) {
    GetGlobalDataSetList(list);
    return;
  }
  list.Clear();
  for (Integer i = 0; i < FEnabledDataSets->Count(); ++i) {
    TfrxDataSet* dataSet = FEnabledDataSets->Items(i)->DataSet();
    if (dataSet != nullptr) list.AddObject(dataSet->UserName(), dataSet);
  }
}

// The styles are copied into the report's own list and then applied to the objects. Null empties
// that list and ends there, without applying anything.
void TfrxReport::SetStyles(TfrxStyles* value) {
  if (value == nullptr) {
    FStyles->Clear();
    return;
  }
  FStyles->Assign(value);
  FStyles->Apply();
}

void TfrxReport::DoNotifyEvent(TObject*, const String&, bool) {}

// Leaves the parameters untouched, so a caller that reads a value back gets what it passed in.
void TfrxReport::DoParamEvent(const String&, Variant&, bool) {}

// The views' script handlers get the event's arguments through DoParamEvent and may change
// the one read back; the report's own events follow.
void TfrxReport::DoPreviewClick(TfrxView* view, rtl::TMouseButton button, rtl::TShiftState shift, bool& modified,
                                TfrxInteractiveEventsParams& eventParams, bool dblClick) {
  // The view's own method runs first, then the script handler, then the report's event, which
  // therefore sees modified as the script left it.
  view->MouseClick(dblClick, eventParams);
  const String& handler = dblClick ? view->OnPreviewDblClick : view->OnPreviewClick;
  if (!handler.empty()) {
    // The order here is the order of the handler's parameters; modified stands at place 3 and is
    // read back from there. The shift state is cut to its lowest byte.
    Variant params = VarArrayOf({Variant::FromObject(view), Integer(button), Integer(shift.toInt() & 0xFF), modified});
    DoParamEvent(handler, params);
    modified = VarArrayGet(params, {3}).AsBoolean();
  }
  // A double click without its own handler ends here; it does not fall back on OnClickObject.
  if (dblClick) {
    if (OnDblClickObject) OnDblClickObject(view, button, shift, modified);
  } else if (OnClickObject) {
    OnClickObject(view, button, shift, modified);
  }
}

namespace {

// Refresh goes in at place 1 and comes back from there, so the script can change it. A view with
// no handler name leaves it as the view's own mouse method set it.
void passMouseOverEvent(TfrxReport& report, TfrxView* view, const String& handler,
                        TfrxInteractiveEventsParams& eventParams) {
  if (handler.empty()) return;
  Variant params = VarArrayOf({Variant::FromObject(view), eventParams.Refresh});
  report.DoParamEvent(handler, params);
  eventParams.Refresh = VarArrayGet(params, {1}).AsBoolean();
}

}  // namespace

void TfrxReport::DoMouseEnter(TfrxView* sender, TfrxComponent* previousObject,
                              TfrxInteractiveEventsParams& eventParams) {
  // The script handler comes last, after the view and the report's event, and so has the final say
  // on Refresh.
  sender->MouseEnter(previousObject, eventParams);
  if (OnMouseEnter) OnMouseEnter(sender);
  passMouseOverEvent(*this, sender, sender->OnMouseEnter, eventParams);
}

void TfrxReport::DoMouseLeave(TfrxView* sender, Integer x, Integer y, TfrxComponent* nextObject,
                              TfrxInteractiveEventsParams& eventParams) {
  sender->MouseLeave(x, y, nextObject, eventParams);
  if (OnMouseLeave) OnMouseLeave(sender);
  passMouseOverEvent(*this, sender, sender->OnMouseLeave, eventParams);
}

void TfrxReport::DoMouseUp(TfrxView* sender, Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                           TfrxInteractiveEventsParams& eventParams) {
  sender->MouseUp(x, y, button, shift, eventParams);
  if (sender->OnMouseUp.empty()) return;
  Variant params = VarArrayOf({Variant::FromObject(sender), x, y, Integer(button), Integer(shift.toInt() & 0xFF),
                               FModified});
  DoParamEvent(sender->OnMouseUp, params);
  eventParams.Refresh = VarArrayGet(params, {5}).AsBoolean();
}

void TfrxReport::SetPreview(TfrxCustomPreview* value) {
  // When the preview is given up, the control lets go of the report and its pages before the
  // report lets go of the control.
  if (FPreview != nullptr && value == nullptr) {
    FPreview->SetReport(nullptr);
    FPreview->SetPreviewPages(nullptr);
  }
  if (FPreview != nullptr) FPreview->RemoveFreeNotification(this);
  FPreview = value;
  if (value == nullptr) {
    FPreviewForm = nullptr;
    return;
  }
  FPreviewForm = value->PreviewForm();
  // Without this notice a control freed elsewhere would leave FPreview pointing at it;
  // Notification clears it.
  value->FreeNotification(this);
  value->Init(this, FPreviewPages);
  value->SetReport(this);
  value->SetPreviewPages(FPreviewPages);
}

void TfrxReport::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxReport, Version);
  VELMORA_PROPERTY(table, TfrxReport, ParentReport);
  VELMORA_PROPERTY(table, TfrxReport, DataSet);
  VELMORA_PROPERTY(table, TfrxReport, DataSetName);
  VELMORA_PROPERTY(table, TfrxReport, DotMatrixReport);
  VELMORA_PROPERTY(table, TfrxReport, EngineOptions);
  VELMORA_PROPERTY(table, TfrxReport, IniFile).Stored(&TfrxReport::iniFileStored);
  VELMORA_PROPERTY(table, TfrxReport, OldStyleProgress).Default(false);
  VELMORA_PROPERTY(table, TfrxReport, Preview);
  VELMORA_PROPERTY(table, TfrxReport, PreviewOptions);
  VELMORA_PROPERTY(table, TfrxReport, PrintOptions);
  VELMORA_PROPERTY(table, TfrxReport, ReportOptions);
  VELMORA_PROPERTY(table, TfrxReport, ScriptLanguage);
  VELMORA_PROPERTY(table, TfrxReport, ScriptText);
  VELMORA_PROPERTY(table, TfrxReport, ShowProgress).Default(true);
  VELMORA_PROPERTY(table, TfrxReport, StoreInDFM).Default(true);
  VELMORA_EVENT(table, TfrxReport, OnAfterDisconnect);
  VELMORA_EVENT(table, TfrxReport, OnAfterPrintReport);
  VELMORA_EVENT(table, TfrxReport, OnAfterScriptCompile);
  VELMORA_EVENT(table, TfrxReport, OnBeforeConnect);
  VELMORA_EVENT(table, TfrxReport, OnBeginDoc);
  VELMORA_EVENT(table, TfrxReport, OnClosePreview);
  VELMORA_EVENT(table, TfrxReport, OnEndDoc);
  VELMORA_EVENT(table, TfrxReport, OnPreview);
  VELMORA_EVENT(table, TfrxReport, OnPrintReport);
  VELMORA_EVENT(table, TfrxReport, OnAfterPrint);
  VELMORA_EVENT(table, TfrxReport, OnBeforePrint);
  VELMORA_EVENT(table, TfrxReport, OnManualBuild);
  VELMORA_EVENT(table, TfrxReport, OnPrintPage);
  VELMORA_EVENT(table, TfrxReport, OnClickObject);
  VELMORA_EVENT(table, TfrxReport, OnDblClickObject);
  VELMORA_EVENT(table, TfrxReport, OnMouseOverObject);
  VELMORA_EVENT(table, TfrxReport, OnMouseEnter);
  VELMORA_EVENT(table, TfrxReport, OnMouseLeave);
  VELMORA_EVENT(table, TfrxReport, OnProgressStart);
  VELMORA_EVENT(table, TfrxReport, OnProgress);
  VELMORA_EVENT(table, TfrxReport, OnProgressStop);
  VELMORA_EVENT(table, TfrxReport, OnLoadTemplate);
  VELMORA_EVENT(table, TfrxReport, OnLoadDetailTemplate);
  VELMORA_EVENT(table, TfrxReport, OnGetCustomData);
  VELMORA_EVENT(table, TfrxReport, OnSaveCustomData);
  VELMORA_EVENT(table, TfrxReport, OnGetValue);
  VELMORA_EVENT(table, TfrxReport, OnNewGetValue);
  VELMORA_EVENT(table, TfrxReport, OnUserFunction);
  VELMORA_PROPERTY(table, TfrxReport, OnRunDialogs);
  VELMORA_PROPERTY(table, TfrxReport, OnStartReport);
  VELMORA_PROPERTY(table, TfrxReport, OnStopReport);
  VELMORA_PROPERTY(table, TfrxReport, OnReportPrint);
}

void TfrxReport::Notification(TComponent* component, TOperation operation) {
  TfrxComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // The component is past its own destructor here, so what it was shows only in the lists.
  bool dataSetGone = FDataSets->Forget(component);
  // The call stands before the ||, so that it runs even when the first list has already dropped
  // something. Turned round, the enabled list could keep a pointer to the freed data set.
  dataSetGone = FEnabledDataSets->Forget(component) || dataSetGone;
  // A preview that goes takes the form pointer with it; a form that goes leaves FPreview standing
  // until the control's own notice arrives.
  if (component == FPreview || component == FPreviewForm) {
    if (component == FPreview) FPreview = nullptr;
    FPreviewForm = nullptr;
  }
  if (component == FDataSet) {
    FDataSet = nullptr;
    dataSetGone = true;
  }
  if (dataSetGone && FDesigner != nullptr) FDesigner->UpdateDataTree();
  forgetScriptObject(component);
}

// The cast is unchecked: the report's direct children are taken to be pages, and the index counts
// in their list order.
TfrxPage* TfrxReport::Pages(Integer index) const {
  return static_cast<TfrxPage*>(const_cast<TfrxReport*>(this)->Objects().Items(index));
}

void TfrxReport::DesignReport(bool, bool) {}

void TfrxReport::DesignReportInPanel(TComponent*) {}

bool TfrxReport::DesignPreviewPage() { return false; }

// While designing, the current directory is used, with a slash added if it lacks one, so that a
// file name can be put straight behind it.
String TfrxReport::GetApplicationFolder() const {
  if (!IsDesigning()) return ProgramFolder();
  String folder = UTF8ToString(std::filesystem::current_path().string());
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// A report that is not to be stored in the form hands out no children, so its objects do not reach
// the writer.
void TfrxReport::GetChildren(const TGetChildProc& proc, TComponent* root) {
  if (FStoreInDFM) TfrxComponent::GetChildren(proc, root);
}

// ---------------------------------------------------------------------------------------
// Node tree

TfrxNode::TfrxNode() {
  // Sorted, so that a name can be looked up quickly, and with duplicates accepted, since nodes on
  // one level may share a name. A lookup by name then returns just one of them.
  FNodesList.SetCompareMode(TStringCompare::Ascii);
  FNodesList.SetSorted(true);
  FNodesList.SetDuplicates(dupAccept);
}

// A node deleted on its own takes itself and its count off its parent. When a parent's Clear
// deletes it, RemoveNode has already set FParent to null and this step is skipped.
TfrxNode::~TfrxNode() {
  if (FParent != nullptr) FParent->RemoveNode(this);
  Clear();
}

// A node's count covers everything below it, so a change goes to the node and to each one above: a
// file added in a folder under the root raises the file node, the folder and the root by 1.
void TfrxNode::addFiles(Integer delta) {
  for (TfrxNode* node = this; node != nullptr; node = node->FParent) node->FFilesCount += delta;
}

// Searched by pointer, because names may repeat and a search by name could return a different
// node.
Integer TfrxNode::indexOfNode(const TfrxNode* node) const {
  for (Integer i = 0; i < FNodesList.Count(); ++i) {
    if (FNodesList.Objects(i) == node) return i;
  }
  return -1;
}

// The list only points at the new node; this node's Clear deletes it. Until the last line the
// unique_ptr holds it, so if the list or the handler throws, the node is freed and its destructor
// takes it off the list and corrects the counts.
TfrxNode* TfrxNode::Add(const String& name, TObject* object) {
  auto node = std::make_unique<TfrxNode>();
  node->FParent = this;
  node->FName = name;
  node->FObjectData = object;
  FNodesList.AddObject(name, node.get());
  // Counted on the new node as well, as a node given its object later is, so that
  // RemoveNode takes away exactly what the node added.
  if (object != nullptr) node->addFiles(1);
  TfrxNode* root = GetRoot();
  // Events are raised at the root, so a handler set there hears of changes anywhere in the tree.
  if (root->OnAddItem) root->OnAddItem(name, false, object);
  return node.release();
}

TfrxNode* TfrxNode::GetNode(Integer index) const { return static_cast<TfrxNode*>(FNodesList.Objects(index)); }

// Depth first, each child before what lies below it. A null object finds the first node that has
// none.
TfrxNode* TfrxNode::Find(const TObject* object, bool searchInChilds) const {
  for (Integer i = 0; i < Count(); ++i) {
    TfrxNode* child = GetNode(i);
    if (child->FObjectData == object) return child;
    if (searchInChilds) {
      if (TfrxNode* found = child->Find(object, true)) return found;
    }
  }
  return nullptr;
}

// This level is searched before going deeper, so a name found here wins over the same name further
// down.
TfrxNode* TfrxNode::Find(const String& name, bool searchInChilds) const {
  Integer at = 0;
  if (FNodesList.Find(name, at)) return GetNode(at);
  if (searchInChilds) {
    for (Integer i = 0; i < Count(); ++i) {
      if (TfrxNode* found = GetNode(i)->Find(name, true)) return found;
    }
  }
  return nullptr;
}

TfrxNode* TfrxNode::GetRoot() {
  TfrxNode* node = this;
  while (node->FParent != nullptr) node = node->FParent;
  return node;
}

// Takes the node out without deleting it; the caller then has to delete it or place it elsewhere.
// The node keeps its own count, which is subtracted here and from each node above. One that is not
// a child of this node is left alone.
void TfrxNode::RemoveNode(TfrxNode* node) {
  const Integer at = indexOfNode(node);
  if (at < 0) return;
  FNodesList.Delete(at);
  node->FParent = nullptr;
  addFiles(-node->FFilesCount);
}

void TfrxNode::SetName(const String& value) {
  if (value == FName) return;
  TfrxNode* root = GetRoot();
  // A rename is reported as a removal under the old name and an addition under the new one, and
  // only if both handlers are set, so that a listener does not get half of the pair.
  if (root->OnRemoveItem && root->OnAddItem) {
    root->OnRemoveItem(FName, false, nullptr);
    root->OnAddItem(value, false, FObjectData);
  }
  FName = value;
  // Listed under the new name, so that lookups by name find the node.
  if (FParent != nullptr) {
    const Integer at = FParent->indexOfNode(this);
    if (at >= 0) {
      // Deleted and added again rather than changed in place, because the position in a sorted
      // list depends on the name.
      FParent->FNodesList.Delete(at);
      FParent->FNodesList.AddObject(value, this);
    }
  }
}

void TfrxNode::SetObjectData(TObject* value) {
  if (value == FObjectData) return;
  TfrxNode* root = GetRoot();
  if (root->OnRemoveItem && root->OnAddItem) {
    if (value == nullptr) {
      root->OnRemoveItem(FName, true, nullptr);
    } else if (FObjectData != nullptr) {
      root->OnAddItem(FName, false, value);
    } else {
      root->OnAddItem(FName, true, value);
      addFiles(1);
    }
  }
  // An owned object is freed before the new one takes its place. The comparison at the top matters
  // for this: setting the same object again would otherwise free the one that is kept.
  if (FOwnObject) TObject::Free(FObjectData);
  FObjectData = value;
}

void TfrxNode::SetOriginalName(const String& value) {
  // Counts when a name is given for the first time; changing one name into another leaves the
  // count alone.
  if (FOriginalName.empty() && !value.empty()) addFiles(1);
  FOriginalName = value;
}

// Each child is removed before it is deleted, which corrects the counts and lets its destructor
// skip the parent; that destructor then clears the child's own subtree. The node's object is freed
// only if the node owns it, and is otherwise just let go.
void TfrxNode::Clear() {
  while (Count() > 0) {
    TfrxNode* child = GetNode(Count() - 1);
    RemoveNode(child);
    delete child;
  }
  if (FOwnObject) TObject::Free(FObjectData);
  FObjectData = nullptr;
  FName.clear();
}

// Readers find a class by its registered name, so a new class of this group that a stored form may
// contain has to be added to the list below. Views, styles, dialog controls and memos have
// registration functions of their own.
void RegisterReportClasses() {
  // PNG files an older writer named so.
  graphics::RegisterPictureFileFormat(u"PNG_OLD", u"Portable Network Graphics", graphics::TPngImage::StaticClass());
  // Form descriptions name these classes; the compatibility object and the global
  // variables exist before any report.
  RegisterClasses({&TfrxComponent::StaticClass(), &TfrxReportComponent::StaticClass(),
                   &TfrxDialogComponent::StaticClass(), &TfrxCustomCrypter::StaticClass(),
                   &TfrxCustomCompressor::StaticClass(), &TfrxCustomExportFilter::StaticClass(),
                   &TfrxPage::StaticClass(), &TfrxDataPage::StaticClass(), &TfrxReport::StaticClass(),
                   &TfrxDBComponents::StaticClass()});
  frxFR2Events();
  frxGlobalVariables();
  RegisterViewClasses();
  RegisterStyleClasses();
  RegisterDialogClasses();
  RegisterMemoClasses();
}

}  // namespace velmora::report
