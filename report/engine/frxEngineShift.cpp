// The shift engine: which object pushes which when an object of a band grows or shrinks.

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "report/engine/frxEngine.h"

namespace velmora::report {

using namespace rtl;

namespace {

constexpr Extended kEpsilon = 0.0001L;

struct Area {
  Extended left, top, right, bottom;
};

// Ranges that merely touch, or overlap by no more than the tolerance, count as apart: 10..30 and
// 30..50 do not overlap, because 30 is not below 30 - 0.0001.
bool rangesOverlap(Extended start1, Extended end1, Extended start2, Extended end2) {
  return start1 < end2 - kEpsilon && start2 < end1 - kEpsilon;
}

// An object that is not a view has no mode of its own and follows every push.
TfrxShiftMode shiftModeOf(TfrxReportComponent* object) {
  if (auto* view = asClass<TfrxView>(object)) return view->ShiftMode();
  return smAlways;
}

}  // namespace

// --- Items ------------------------------------------------------------------------------------

TfrxShiftItem::TfrxShiftItem(TfrxShiftItem*, TfrxReportComponent* object) : FReportObject(object) {
  if (object != nullptr) object->FShiftObject = this;
}

// An item can hang below several parents, so each dying parent gives up one reference and the last
// one frees it. With two parents the count goes from 2 to 1, then the second parent deletes the
// item. The object's back pointer is cleared only while it still names this item, since a newer
// item may have replaced it.
TfrxShiftItem::~TfrxShiftItem() {
  if (FReportObject != nullptr && FReportObject->FShiftObject == this) FReportObject->FShiftObject = nullptr;
  for (TfrxShiftItem* child : FShiftChildren) {
    if (child->FRefCount < 2)
      TObject::Free(child);
    else
      --child->FRefCount;
  }
}

// The item stays in place as an empty node; both shift routines skip items without an object.
void TfrxShiftItem::ForgetObject(TfrxReportComponent* object) {
  if (object == FReportObject) FReportObject = nullptr;
}

TfrxShiftItem* TfrxShiftItem::Add(TfrxReportComponent* object) {
  auto* item = new TfrxShiftItem(this, object);
  item->FRefCount = 1;
  FShiftChildren.push_back(item);
  return item;
}

void TfrxShiftItem::AddExist(TfrxShiftItem* item) {
  FShiftChildren.push_back(item);
  ++item->FRefCount;
}

void TfrxShiftItem::DeleteClildren(TfrxShiftItem* item) {
  auto it = std::find(FShiftChildren.begin(), FShiftChildren.end(), item);
  if (it == FShiftChildren.end()) return;
  FShiftChildren.erase(it);
  TObject::Free(item);
}

// The tree is queued instead of deleted here, because this call runs inside one of its own
// methods. The queue is emptied when the engine next prepares, shifts or clears.
void TfrxShiftRootItem::ForgetObject(TfrxReportComponent* object) {
  TfrxShiftItem::ForgetObject(object);
  FShiftEngine->ContainerToDestroyQueue(this);
}

TfrxShiftedObjectList::~TfrxShiftedObjectList() {
  if (FParentContainer != nullptr && FParentContainer->FShiftObject == this) FParentContainer->FShiftObject = nullptr;
}

// Losing an object retires the whole list. The parent pointer is dropped first when it is the
// container that goes, so the destructor will not reach into it.
void TfrxShiftedObjectList::ForgetObject(TfrxReportComponent* object) {
  if (object == FParentContainer) FParentContainer = nullptr;
  FShiftEngine->ContainerToDestroyQueue(this);
}



// --- Engine -----------------------------------------------------------------------------------

frxEngine::TfrxShiftEngine::~TfrxShiftEngine() { Clear(); }

// Both lists are swapped into locals before anything is freed, so a destructor that calls back
// into the engine finds them empty and cannot disturb the loop.
void frxEngine::TfrxShiftEngine::Clear() {
  ClearDestroyQueue();
  std::vector<TObject*> structures;
  structures.swap(FContainers);
  for (TObject* structure : structures) TObject::Free(structure);
}

void frxEngine::TfrxShiftEngine::ClearDestroyQueue() {
  std::vector<TObject*> queued;
  queued.swap(FDestroyQueue);
  for (TObject* structure : queued) TObject::Free(structure);
}

// Moving the pointer out of FContainers keeps a structure from being freed twice. A second call
// for the same structure no longer finds it and does nothing.
void frxEngine::TfrxShiftEngine::ContainerToDestroyQueue(TObject* structure) {
  auto it = std::find(FContainers.begin(), FContainers.end(), structure);
  if (it == FContainers.end()) return;
  *it = nullptr;
  FDestroyQueue.push_back(structure);
}

// Gives up the engine's hold without freeing, for a structure whose lifetime ends elsewhere.
void frxEngine::TfrxShiftEngine::Unregister(TObject* structure) {
  auto it = std::find(FContainers.begin(), FContainers.end(), structure);
  if (it != FContainers.end()) *it = nullptr;
}

// The slot is emptied before the structure is freed. A shift object that is not registered here is
// merely unlinked from the container, not deleted.
void frxEngine::TfrxShiftEngine::ClearContainer(TfrxReportComponent* container) {
  auto* structure = dynamic_cast<TObject*>(container->FShiftObject);
  if (structure == nullptr) return;
  auto it = std::find(FContainers.begin(), FContainers.end(), structure);
  if (it != FContainers.end()) {
    *it = nullptr;
    TObject::Free(structure);
  }
  container->FShiftObject = nullptr;
}

// Builds the structure once per container; an existing one is kept until it is cleared or
// forgotten, so objects added later are not picked up. Linear bands get a sorted list, other
// containers a graph in which each item points to the objects directly below it.
void frxEngine::TfrxShiftEngine::PrepareShiftTree(TfrxReportComponent* container) {
  ClearDestroyQueue();
  if (container->FShiftObject != nullptr) return;
  auto* band = asClass<TfrxBand>(container);
  if (band != nullptr && band->ShiftEngine() == seDontShift) return;

  auto list = std::make_unique<TfrxShiftedObjectList>(this);
  const Extended width = container->Width();
  if (width > 0) {
    for (Integer i = 0; i < container->Objects().Count(); ++i) {
      auto* object = asClass<TfrxReportComponent>(static_cast<TObject*>(container->Objects().Items(i)));
      if (object == nullptr) continue;
      const Extended left = object->Left();
      const Extended right = left + object->Width();
      // An object takes part when its left or right edge lies within the container's width.
      if ((left >= 0 && left <= width) || (right >= 0 && right <= width))
        list->AppendObject(object->Top(), new TfrxShiftItem(nullptr, object));
    }
  }
  list->SortList();

  if (band != nullptr && band->ShiftEngine() == seLinear) {
    // In linear mode the list itself owns the items and is what the engine registers.
    list->SetFreeObjects(true);
    list->FParentContainer = container;
    container->FShiftObject = list.get();
    FContainers.push_back(list.release());
    return;
  }

  // The root stands for the container: a one-pixel strip over its whole width.
  auto* root = new TfrxShiftRootItem(this, nullptr);
  // The root must sit at index 0: the search below starts from it, and the clean-up loop starts at
  // 1 to spare it.
  list->InsertObject(0, 0, root);
  auto areaOf = [&](Integer index) -> Area {
    auto* item = list->Item(index);
    if (item == root) return {0, 0, width + 1, 1};
    TfrxReportComponent* object = item->FReportObject;
    const Extended left = object->AbsLeft(), top = object->AbsTop();
    return {left, top, left + object->Width(), top + object->Height()};
  };
  const Integer count = list->Count();
  std::vector<Area> areas;
  for (Integer i = 0; i < count; ++i) areas.push_back(areaOf(i));
  for (Integer a = 0; a < count; ++a) {
    TfrxShiftItem* itemA = list->Item(a);
    // The list runs from top to bottom, so all possible parents of this item have been handled by
    // now. Without a reference it is not reachable from the root and must not pull others into the
    // tree.
    if (itemA != root && itemA->FRefCount == 0) continue;
    const Area& A = areas[a];
    for (Integer b = a + 1; b < count; ++b) {
      const Area& B = areas[b];
      if (rangesOverlap(A.top, A.bottom, B.top, B.bottom) || !(A.top < B.top) ||
          !rangesOverlap(A.left, A.right, B.left, B.right))
        continue;
      const Extended commonLeft = std::max(A.left, B.left), commonRight = std::min(A.right, B.right);
      bool blocked = false;
      // An object standing between A and B in the strip they share takes over the link. With A at
      // 10..30, W at 40..60 and B at 70..90 in one column, A links to W and W to B, but A does not
      // link to B, so one growth does not reach B by two routes.
      for (Integer w = a + 1; w < b && !blocked; ++w) {
        const Area& W = areas[w];
        const bool heights = (W.bottom - W.top > 0 && B.bottom - B.top > 0) || B.bottom > W.bottom + kEpsilon;
        blocked = heights && !rangesOverlap(W.top, W.bottom, A.top, A.bottom) &&
                  !rangesOverlap(W.top, W.bottom, B.top, B.bottom) &&
                  rangesOverlap(W.left, W.right, commonLeft, commonRight);
      }
      if (!blocked) itemA->AddExist(list->Item(b));
    }
  }
  // Items that no parent took up would have no owner once the list lets go, so they are freed
  // here.
  for (Integer i = 1; i < count; ++i) {
    TfrxShiftItem* item = list->Item(i);
    if (item->FRefCount == 0) TObject::Free(item);
  }
  root->FReportObject = container;
  container->FShiftObject = root;
  FContainers.push_back(root);
  // From here the root owns the items through their reference counts. The list must let go before
  // it leaves scope, or they would be freed twice.
  list->SetFreeObjects(false);
}

// Records how much the object grew (positive) or shrank (negative) and wipes the results of the
// previous run. It has to come after PrepareShiftTree, since an object without an item is ignored,
// and before ShiftObjects.
void frxEngine::TfrxShiftEngine::InitShiftAmount(TfrxReportComponent* object, Extended amount) {
  // Every object of every band comes here: the item's exact class is compared, where two
  // casts across the mixin would search the class tree twice. An item is an engine class
  // that nothing derives from, apart from the root.
  TfrxShiftObject* shiftObject = object->FShiftObject;
  if (shiftObject == nullptr || typeid(*shiftObject) != typeid(TfrxShiftItem)) return;
  auto* item = static_cast<TfrxShiftItem*>(shiftObject);
  item->FShiftAmount = amount;
  item->FShiftedTo = 0;
  item->FMinDist = 0;
  item->FShifted = false;
}

void frxEngine::TfrxShiftEngine::ShiftObjects(TfrxReportComponent* container) {
  ClearDestroyQueue();
  if (auto* list = dynamic_cast<TfrxShiftedObjectList*>(container->FShiftObject))
    ShiftLinearList(list);
  else if (dynamic_cast<TfrxShiftRootItem*>(container->FShiftObject) != nullptr)
    ShiftTreeBelow(container, 0);
}

// Here amount is what the parent passes down: its own move plus its own growth. Heights must
// already hold their new values. Links lead to objects with a greater top, so the recursion ends.
void frxEngine::TfrxShiftEngine::ShiftTreeBelow(TfrxReportComponent* parent, Extended amount) {
  auto* item = dynamic_cast<TfrxShiftItem*>(parent->FShiftObject);
  if (item == nullptr) return;
  const bool isRoot = dynamic_cast<TfrxShiftRootItem*>(item) != nullptr;
  item->FShifted = true;
  item->FShiftedTo = amount;
  const Extended parentBottom = parent->Top() + parent->Height();
  const bool parentIsBand = asClass<TfrxBand>(parent) != nullptr;
  // A copy is walked, so changes to the child list during the recursion cannot invalidate the
  // loop.
  const std::vector<TfrxShiftItem*> children = item->FShiftChildren;
  for (TfrxShiftItem* child : children) {
    TfrxReportComponent* object = child->FReportObject;
    if (object == nullptr) continue;
    const Extended s = child->FShiftedTo;
    // A parent reaching at least as low has already placed this child, so its push stands.
    if (!isRoot && child->FMinDist > 0 && child->FMinDist >= parentBottom - kEpsilon) continue;
    if (isRoot || child->FMinDist <= 0) {
      if (s != 0 && amount != 0) object->SetTop(object->Top() - s);
    } else {
      // A lower parent overrules an earlier one, so the earlier move, which is the passed amount
      // less the child's own growth, is undone first. A child at 70 moved by 10 to 80 goes back to
      // 70, then by 20 to 90.
      object->SetTop(object->Top() - (s - child->FShiftAmount));
    }
    Extended pass = s;
    const TfrxShiftMode mode = shiftModeOf(object);
    // Take a parent at 10..30 that grew by 15 to end at 45, and a child at 40. With smAlways the
    // child moves the full 15 to 55; with smWhenOverlapped it moves just clear of the parent, to
    // 45, and passes on 5 plus its own growth. A shrink is followed in full in either mode.
    if (mode == smAlways || amount < 0) {
      object->SetTop(object->Top() + amount);
      pass = amount + child->FShiftAmount;
    } else if (mode == smDontShift) {
      pass = child->FShiftAmount;
    } else if (!parentIsBand && parentBottom > object->Top()) {
      pass = parentBottom - object->Top() + child->FShiftAmount;
      object->SetTop(parentBottom);
    } else if (!child->FShifted) {
      // Left where it stands, it still pushes what lies below it by its own growth.
      pass = child->FShiftAmount;
    }
    if (!isRoot) child->FMinDist = std::max(parentBottom, child->FMinDist);
    // A child reached again with an unchanged amount is not walked again, which saves repeating
    // whole branches where paths meet.
    if (!child->FShifted || std::fabs(static_cast<double>(child->FShiftedTo - pass)) >= 0.0001)
      ShiftTreeBelow(object, pass);
  }
}

// Shifts are first collected in FShiftedTo while every Top keeps its old value. An item's shift is
// final when the outer loop reaches it, because only items before it in the list write to it.
void frxEngine::TfrxShiftEngine::ShiftLinearList(TfrxShiftedObjectList* list) {
  const Integer count = list->Count();
  for (Integer i = 0; i < count; ++i) {
    TfrxShiftItem* item = list->Item(i);
    TfrxReportComponent* q = item->FReportObject;
    if (q == nullptr) continue;
    const Extended b = item->FShiftAmount;
    const Extended c = item->FShiftedTo;
    for (Integer k = i + 1; k < count; ++k) {
      TfrxShiftItem* next = list->Item(k);
      TfrxReportComponent* s = next->FReportObject;
      if (s == nullptr || shiftModeOf(s) == smDontShift) continue;
      // The height already includes the growth, so b is taken off to compare with the old bottom.
      // With q at 10, height 35 and b 15, the old bottom is 30 and an object at 40 counts as
      // below.
      if (!(s->Top() >= q->Top() + q->Height() - b - kEpsilon)) continue;
      // The column matters for smWhenOverlapped alone; other objects are pushed by anything above
      // them, even off to the side.
      if (shiftModeOf(s) == smWhenOverlapped &&
          !(s->Left() <= q->Left() + q->Width() - kEpsilon && s->Left() + s->Width() - kEpsilon >= q->Left()))
        continue;
      Extended t;
      // Pushes from several objects are not added up: growths of 15 and 10 side by side move an
      // object below both by 15.
      if (b > 0 || (next->FShifted && s->Top() + next->FShiftedTo < q->Top() + q->Height() + c))
        t = std::max(next->FShiftedTo, b + c);
      else
        t = std::min(next->FShiftedTo, b + c);
      if (next->FShifted && next->FMinDist > s->Top() + t) break;
      next->FMinDist = std::max(q->Top() + q->Height() + c, next->FMinDist);
      next->FShiftedTo = t;
      next->FShifted = true;
    }
  }
  // Tops change last, as the comparisons above rely on the unmoved positions.
  for (Integer i = 0; i < count; ++i) {
    TfrxShiftItem* item = list->Item(i);
    if (item->FReportObject != nullptr) item->FReportObject->SetTop(item->FReportObject->Top() + item->FShiftedTo);
  }
}

}  // namespace velmora::report
