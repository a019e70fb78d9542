#pragma once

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

 private:
  std::mutex lock_;
  rtl::TStringList names_;
};

}  // namespace velmora::report
