/*
 * Keeps a sorted, case-insensitive name list behind one mutex, so lookups and additions from
 * different threads take turns.
 */
#include "report/pdf/LockedNameList.h"

namespace velmora::report {

LockedNameList::LockedNameList(std::initializer_list<const char16_t*> names) {
  names_.SetSorted(true);
  names_.SetCaseSensitive(false);
  names_.SetDuplicates(rtl::dupIgnore);
  for (const char16_t* name : names) names_.Add(name);
}

void LockedNameList::Add(const rtl::String& name) {
  std::lock_guard<std::mutex> guard(lock_);
  names_.Add(name);
  // A duplicate that dupIgnore drops raises the version too, costing a reader only a needless
  // recheck.
  version_.fetch_add(1, std::memory_order_release);
}

bool LockedNameList::Contains(const rtl::String& name) {
  std::lock_guard<std::mutex> guard(lock_);
  rtl::Integer index = 0;
  return names_.Find(name, index);
}

}  // namespace velmora::report
