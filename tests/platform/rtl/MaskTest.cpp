/*
 * Compares FormatMaskText with expected texts for masks with literals, case marks, escapes and
 * blanks.
 */
#include "platform/rtl/Mask.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

TEST(FormatMaskText, LaysTheValueIntoTheMask) {
  struct Case {
    const char16_t* mask;
    const char16_t* value;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"(000) 000;0;_", u"12345", u"(123) 45_"},
      {u"(000) 000;1;_", u"(123) 456", u"(123) 456"},
      {u"(000) 000;1;_", u"123456", u"(123) 456"},
      {u"00/00/0000;0;*", u"0102", u"01/02/****"},
      {u">LL-000;0; ", u"ab123", u"AB-123"},
      {u"<LL<>L;0;_", u"ABC", u"abC"},
      {u"\\A00;0;_", u"12", u"A12"},
      {u"000_000;0;_", u"123456", u"123 456"},
      {u"000", u"12", u"12_"},
      {u"", u"abc", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.mask));
    EXPECT_EQ(FormatMaskText(c.mask, c.value), c.expected);
  }
}

}  // namespace
}  // namespace velmora::rtl
