/*
 * Keeps the UTF-16 and UTF-8 forms of a message in step and builds the errors that Abort and
 * AssertFailed throw.
 */
#include "platform/rtl/Exceptions.h"

#include "platform/rtl/Strings.h"

namespace velmora::rtl {

Exception::Exception(String message, int helpContext)
    : message_(std::move(message)), utf8_(StringToUTF8(message_)), helpContext_(helpContext) {}

void Exception::SetMessage(String message) {
  message_ = std::move(message);
  utf8_ = StringToUTF8(message_);
}

void Abort() { throw EAbort(u"Operation aborted"); }

void AssertFailed(const String& message, const char* file, int line) {
  std::string fileName(file);
  const auto slash = fileName.find_last_of('/');
  if (slash != std::string::npos) fileName.erase(0, slash + 1);
  const String text = message.empty() ? String(u"Assertion failed") : message;
  throw EAssertionFailed(text + u" (" + UTF8ToString(fileName) + u", line " + IntToStr(line) + u")");
}

}  // namespace velmora::rtl
