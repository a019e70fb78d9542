#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>

#include "platform/rtl/StringList.h"

namespace velmora::report {

// A process-wide set of font names, compared ignoring case, that export threads read while
// the application may add to it.
class LockedNameList {
 public:
  LockedNameList(std::initializer_list<const char16_t*> names);
  void Add(const rtl::String& name);
  bool Contains(const rtl::String& name);
  // Counts the additions, so a reader can keep an answer until the list changes.
  unsigned Version() const { return version_.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  rtl::TStringList names_;
  std::atomic<unsigned> version_{0};
};

}  // namespace velmora::report
