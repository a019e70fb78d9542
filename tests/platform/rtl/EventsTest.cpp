/*
 * Checks the event type in three states: unassigned, bound to an object's method, and holding a
 * lambda or plain function. A call leaves its trace in a Listener's list, a captured counter or a
 * reference argument, which the test then inspects. Method events are equal when object and method
 * match, while lambda events are equal only through copying.
 */
#include "platform/rtl/Events.h"

#include <gtest/gtest.h>

#include "platform/rtl/Object.h"

namespace velmora::rtl {
namespace {

class Listener : public TObject {
 public:
  void Changed(TObject* sender) { calls.push_back({"Changed", sender}); }
  void Other(TObject* sender) { calls.push_back({"Other", sender}); }
  int Twice(int value) const { return 2 * value; }
  std::vector<std::pair<std::string, TObject*>> calls;
};

TEST(Event, UnassignedIsNullAndEqualToNull) {
  TNotifyEvent event;
  EXPECT_FALSE(event);
  EXPECT_EQ(event, TNotifyEvent(nullptr));
  EXPECT_THROW(event(nullptr), EAssertionFailed);
}

TEST(Event, MethodPointerCallsTheObjectAndComparesByObjectAndMethod) {
  Listener a, b;
  TNotifyEvent event(&a, &Listener::Changed);
  ASSERT_TRUE(event);
  event(&b);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].first, "Changed");
  // The sender is a different object from the target, so mixing the two up would show here.
  EXPECT_EQ(a.calls[0].second, &b);
  EXPECT_EQ(event.Data(), &a);

  EXPECT_EQ(event, TNotifyEvent(&a, &Listener::Changed));
  EXPECT_NE(event, TNotifyEvent(&b, &Listener::Changed));
  EXPECT_NE(event, TNotifyEvent(&a, &Listener::Other));
  event = nullptr;
  EXPECT_FALSE(event);
}

TEST(Event, ConstMethodsReturnValues) {
  const Listener a;
  Event<int(int)> event(&a, &Listener::Twice);
  EXPECT_EQ(event(21), 42);
  EXPECT_EQ(event, (Event<int(int)>(&a, &Listener::Twice)));
}

TEST(Event, LambdaComparesByIdentity) {
  int calls = 0;
  auto body = [&calls](TObject*) { ++calls; };
  TNotifyEvent first(body);
  TNotifyEvent copy = first;
  copy(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first, copy);
  // Wrapping the same lambda again makes a new identity, since closures have no equality of their
  // own to compare.
  EXPECT_NE(first, TNotifyEvent(body));
  EXPECT_EQ(first.Data(), nullptr);
}

void freeHandler(TObject*) {}

TEST(Event, FunctionPointersAreAssignedUnlessNull) {
  void (*none)(TObject*) = nullptr;
  EXPECT_FALSE(TNotifyEvent(none));
  EXPECT_TRUE(TNotifyEvent(&freeHandler));
}

TEST(Event, ReferenceArgumentsReachTheHandler) {
  // If the event passed the argument by value, the caller's variable would stay 0.
  Event<void(int&)> event([](int& value) { value = 7; });
  int value = 0;
  event(value);
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace velmora::rtl
