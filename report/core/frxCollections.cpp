/*
 * Gives collection items an index that differs from those of the items already there, and finds an
 * item by the name built from it. The lookup goes through InheritedName, so names supplied by a
 * descendant are matched too.
 */
#include "report/core/frxCollections.h"

#include <algorithm>

#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

String TfrxCollectionItem::GetInheritedName() const { return u"frxUIN" + IntToStr(FUniqueIndex); }

void TfrxCollectionItem::ChooseUniqueIndex() {
  TCollection* collection = Collection();
  if (collection == nullptr) return;
  // Chosen among the items that were there before this one.
  Integer smallest = 0;
  Integer largest = 0;
  bool any = false;
  for (int i = 0; i < collection->Count(); ++i) {
    auto* other = dynamic_cast<TfrxCollectionItem*>(collection->Items(i));
    if (other == nullptr || other == this) continue;
    smallest = any ? std::min(smallest, other->UniqueIndex()) : other->UniqueIndex();
    largest = any ? std::max(largest, other->UniqueIndex()) : other->UniqueIndex();
    any = true;
  }
  largest = std::max<Integer>(largest, 1);
  // Indexes 1, 2 and 5 give 6; 3 and 4 give 1, which is free below them. A lone item still at 0
  // gives 2, since largest was raised to 1.
  FUniqueIndex = !any ? 1 : smallest < 2 ? largest + 1 : 1;
}

TfrxCollectionItem* TfrxCollection::Add() { return dynamic_cast<TfrxCollectionItem*>(TCollection::Add()); }

TfrxCollectionItem* TfrxCollection::FindByName(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* item = dynamic_cast<TfrxCollectionItem*>(Items(i));
    if (item != nullptr && item->InheritedName() == name) return item;
  }
  return nullptr;
}

}  // namespace velmora::report
