#include "platform/rtl/RecentTexts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmora::rtl {
namespace {

// The text make() would write, so that any answer from a wrong slot shows.
std::string textOf(Extended value, std::uint32_t form) {
  return std::to_string(static_cast<double>(value)) + "/" + std::to_string(form);
}

// Two slots: most of these values and forms fight over the same one.
struct TwoSlotOwner;
using TwoSlots = TRecentTexts<TwoSlotOwner, std::string, 2>;

TEST(RecentTexts, EveryValueAndFormGetsItsOwnTextThroughCollisions) {
  struct Case {
    Extended value;
    std::uint32_t form;
  };
  const Case cases[] = {{1.5L, 0}, {1.5L, 1}, {-1.5L, 0}, {0.0L, 0}, {-0.0L, 0},
                        {1.0L + 0x1p-60L, 0}, {1.0L, 0}, {1e300L * 1e300L, 3}, {2.25L, 0}};
  int made = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      const std::string& text = TwoSlots::Of(c.value, c.form, [&](std::string& into) {
        ++made;
        into = textOf(c.value, c.form);
      });
      EXPECT_EQ(text, textOf(c.value, c.form)) << static_cast<double>(c.value) << " form " << c.form;
    }
  }
  // Asked twice in a row, a value is made only the first time.
  const auto count = [&](std::string& into) {
    ++made;
    into = "x";
  };
  TwoSlots::Of(7.0L, 9, count);
  const int before = made;
  TwoSlots::Of(7.0L, 9, count);
  EXPECT_EQ(made, before);
}

TEST(RecentTexts, AFailedMakeKeepsNothing) {
  EXPECT_THROW(TwoSlots::Of(3.0L, 0, [](std::string& into) {
    into = "half";
    throw std::runtime_error("no text");
  }),
               std::runtime_error);
  EXPECT_EQ(TwoSlots::Of(3.0L, 0, [](std::string& into) { into = "whole"; }), "whole");
}

TEST(RecentTexts, OwnersKeepTablesApart) {
  struct OtherOwner;
  using Other = TRecentTexts<OtherOwner, std::string, 2>;
  TwoSlots::Of(4.0L, 0, [](std::string& into) { into = "mine"; });
  EXPECT_EQ(Other::Of(4.0L, 0, [](std::string& into) { into = "theirs"; }), "theirs");
  EXPECT_EQ(TwoSlots::Of(4.0L, 0, [](std::string& into) { into = "made again"; }), "mine");
}

}  // namespace
}  // namespace velmora::rtl
