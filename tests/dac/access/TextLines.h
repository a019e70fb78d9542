#pragma once
// Texts as the tests compare them: the lines of a string list, the lines of a program's
// output, and the message an action raises.

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac::testing {

inline std::vector<std::string> lines(const rtl::TStrings& list) {
  std::vector<std::string> result;
  for (rtl::Integer i = 0; i < list.Count(); ++i) result.push_back(rtl::StringToUTF8(list.Strings(i)));
  return result;
}

// The lines of text; none for an empty text.
inline std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n', start);
    result.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

// The message of the exception the action raises; empty when it raises none.
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& E) {
    return rtl::StringToUTF8(E.Message());
  }
  return "";
}

}  // namespace velmora::dac::testing
