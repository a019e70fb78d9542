#include "platform/rtl/Object.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::rtl {
namespace {

TEST(LiveObjects, AnIdResolvesOnlyWhileItsObjectLives) {
  auto first = std::make_unique<TObject>();
  const auto firstId = first->ObjectId();
  EXPECT_EQ(TObject::FindLiveObject(firstId), first.get());
  first.reset();
  EXPECT_EQ(TObject::FindLiveObject(firstId), nullptr);
  // A new object, even at the same address, never answers to the old id.
  auto second = std::make_unique<TObject>();
  EXPECT_NE(second->ObjectId(), firstId);
  EXPECT_EQ(TObject::FindLiveObject(firstId), nullptr);
  EXPECT_EQ(TObject::FindLiveObject(second->ObjectId()), second.get());
}

}  // namespace
}  // namespace velmora::rtl
