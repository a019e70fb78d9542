/*
 * Provides a pointer list that frees its objects and two lists of string keys, one with integer
 * and one with string values. Both keyed lists hold their items in a vector and search through
 * findKey, which scans from the front until Sort has set FSorted and halves the range afterwards.
 * CompareText decides both order and equality, so case is ignored. Add appends to an unsorted
 * list, duplicates included; in a sorted one it uses the position the search gives and raises an
 * error for a key already there.
 */
#include "dac/core/CRLists.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::CompareText;
using rtl::EListError;
using rtl::Exception;

namespace {

[[noreturn]] void indexError(Integer index) {
  throw EListError(u"List index out of bounds (" + rtl::IntToStr(index) + u")");
}

// Valid positions run from 0 to count - 1, so an empty list refuses every index. Insert has its
// own check because it also accepts the position after the last item.
void checkListIndex(std::size_t count, Integer index) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) indexError(index);
}

[[noreturn]] void duplicateKey(const String& key) {
  throw Exception(u"String \"" + key + u"\" is already in the list");
}

// Halving search over sorted items; ends on the match, else gives the insertion point.
template <typename Items>
bool findSorted(const Items& items, const String& key, Integer& index) {
  // With keys a, c, e and a search for d, middle 1 moves low to 2, middle 2 moves high to 1, and
  // the insertion point is 2.
  Integer low = 0;
  Integer high = static_cast<Integer>(items.size()) - 1;
  bool found = false;
  while (low <= high) {
    const Integer middle = (low + high) / 2;
    const int c = CompareText(items[static_cast<std::size_t>(middle)].Key, key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // high is already middle - 1, so this ends the loop with low on the match. Among equal
        // keys that is whichever was hit, not necessarily the first.
        low = middle;
      }
    }
  }
  index = low;
  return found;
}

// A miss leaves the insertion point in index when sorted and -1 when not, so callers must go by
// the returned bool. The unsorted scan finds the first of several equal keys.
template <typename Items>
bool findKey(const Items& items, bool sorted, const String& key, Integer& index) {
  if (sorted) return findSorted(items, key, index);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (CompareText(items[i].Key, key) == 0) {
      index = static_cast<Integer>(i);
      return true;
    }
  }
  index = -1;
  return false;
}

// Must order by the same comparison as findSorted, or the halving search misses items. Equal keys
// keep their relative order and are not removed.
template <typename Items>
void sortItems(Items& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return CompareText(a.Key, b.Key) < 0; });
}

}  // namespace

// ---- TCRObjectList ----

// Cleared here, while this class's Notify can still free the items.
TCRObjectList::~TCRObjectList() { Clear(); }

// The cast back from void* is valid only if the pointer was stored as a TObject pointer. Actions
// other than lnDeleted free nothing here.
void TCRObjectList::Notify(void* item, rtl::TListNotification action) {
  if (action == rtl::lnDeleted) rtl::TObject::Free(static_cast<rtl::TObject*>(item));
  TList::Notify(item, action);
}

// ---- TIntValueStringList ----

const String& TIntValueStringList::GetKey(Integer Index) const {
  checkListIndex(FCodeStrings.size(), Index);
  return FCodeStrings[static_cast<std::size_t>(Index)].Key;
}

Integer TIntValueStringList::GetValue(Integer Index) const {
  checkListIndex(FCodeStrings.size(), Index);
  return FCodeStrings[static_cast<std::size_t>(Index)].Value;
}

void TIntValueStringList::SetValue(Integer Index, Integer Value) {
  checkListIndex(FCodeStrings.size(), Index);
  FCodeStrings[static_cast<std::size_t>(Index)].Value = Value;
}

bool TIntValueStringList::FindKey(const String& Key, Integer& Index) const {
  return findKey(FCodeStrings, FSorted, Key, Index);
}

Integer TIntValueStringList::Add(const String& Key, Integer Value) {
  Integer index = Count();
  // An unsorted list skips the search and keeps index at Count(). In a sorted one holding A and C,
  // adding B sets index to 1.
  if (FSorted && FindKey(Key, index)) duplicateKey(Key);
  Insert(index, Key, Value);
  return index;
}

// Does not look at FSorted: on a sorted list the index must be the one FindKey gave, or later
// searches can miss items.
void TIntValueStringList::Insert(Integer Index, const String& Key, Integer Value) {
  if (Index < 0 || Index > Count()) indexError(Index);
  FCodeStrings.insert(FCodeStrings.begin() + Index, Item{Key, Value});
  Changed();
}

void TIntValueStringList::Delete(Integer Index) {
  checkListIndex(FCodeStrings.size(), Index);
  FCodeStrings.erase(FCodeStrings.begin() + Index);
  Changed();
}

void TIntValueStringList::Clear() {
  FCodeStrings.clear();
  Changed();
}

void TIntValueStringList::Sort() {
  sortItems(FCodeStrings);
  // Set only after the items are in order, since from here on lookups rely on it. Clear leaves it
  // set, so a refilled list stays sorted.
  FSorted = true;
  Changed();
}

Integer TIntValueStringList::IndexOf(const String& Key) const {
  Integer index;
  // The index cannot be returned directly, because a miss in a sorted list leaves an insertion
  // point there.
  return FindKey(Key, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(const String& Key, Integer& Value) const {
  Integer index;
  if (FindKey(Key, index)) {
    Value = FCodeStrings[static_cast<std::size_t>(index)].Value;
    return true;
  }
  // A missing key gives 0, which may also be a stored value; only the result tells them apart.
  Value = 0;
  return false;
}

// Without the self test, Clear would empty the source as well. The target's own FSorted applies,
// so a sorted target raises an error when the source holds a key twice.
void TIntValueStringList::Assign(const TIntValueStringList& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.FCodeStrings) Add(item.Key, item.Value);
}

// ---- TStrValueStringList ----

const String& TStrValueStringList::GetKey(Integer Index) const {
  checkListIndex(FStrValueStrings.size(), Index);
  return FStrValueStrings[static_cast<std::size_t>(Index)].Key;
}

const String& TStrValueStringList::GetValue(Integer Index) const {
  checkListIndex(FStrValueStrings.size(), Index);
  return FStrValueStrings[static_cast<std::size_t>(Index)].Value;
}

void TStrValueStringList::SetValue(Integer Index, const String& Value) {
  checkListIndex(FStrValueStrings.size(), Index);
  FStrValueStrings[static_cast<std::size_t>(Index)].Value = Value;
}

// Accepts each pair. Insert calls it before touching the vector, so a check that throws leaves the
// list as it was; SetValue does not call it.
void TStrValueStringList::CheckNewItem(const String&, const String&) {}

bool TStrValueStringList::FindKey(const String& Key, Integer& Index) const {
  return findKey(FStrValueStrings, FSorted, Key, Index);
}

Integer TStrValueStringList::Add(const String& Key, const String& Value) {
  Integer index = Count();
  if (FSorted && FindKey(Key, index)) duplicateKey(Key);
  // As in the integer list, index is the end or the sorted position found by FindKey.
  Insert(index, Key, Value);
  return index;
}

void TStrValueStringList::Insert(Integer Index, const String& Key, const String& Value) {
  if (Index < 0 || Index > Count()) indexError(Index);
  CheckNewItem(Key, Value);
  FStrValueStrings.insert(FStrValueStrings.begin() + Index, Item{Key, Value});
}

void TStrValueStringList::Delete(Integer Index) {
  checkListIndex(FStrValueStrings.size(), Index);
  FStrValueStrings.erase(FStrValueStrings.begin() + Index);
}

void TStrValueStringList::Clear() { FStrValueStrings.clear(); }

void TStrValueStringList::Sort() {
  sortItems(FStrValueStrings);
  FSorted = true;
}

Integer TStrValueStringList::IndexOf(const String& Key) const {
  Integer index;
  return FindKey(Key, index) ? index : -1;
}

bool TStrValueStringList::TryGetValue(const String& Key, String& Value) const {
  Integer index;
  if (FindKey(Key, index)) {
    Value = FStrValueStrings[static_cast<std::size_t>(index)].Value;
    return true;
  }
  Value.clear();
  return false;
}

void TStrValueStringList::Assign(const TStrValueStringList& Source) {
  if (&Source == this) return;
  Clear();
  // Going through Add means that each copied pair passes CheckNewItem.
  for (const auto& item : Source.FStrValueStrings) Add(item.Key, item.Value);
}

// A missing key gives an empty string, the same as a stored empty value; TryGetValue can tell them
// apart.
String TStrValueStringList::GetName(const String& Key) const {
  String value;
  TryGetValue(Key, value);
  return value;
}

void TStrValueStringList::SetName(const String& Key, const String& Value) {
  Integer index;
  if (FindKey(Key, index)) {
    // The item keeps its position and the spelling of its key, even if Key differs in case.
    FStrValueStrings[static_cast<std::size_t>(index)].Value = Value;
  } else {
    Insert(Count(), Key, Value);
  }
}

// A missing key is ignored. If an unsorted list holds the key several times, only the first is
// removed.
void TStrValueStringList::Remove(const String& Key) {
  Integer index;
  if (FindKey(Key, index)) Delete(index);
}

}  // namespace velmora::dac
