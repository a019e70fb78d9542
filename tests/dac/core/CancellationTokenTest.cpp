/*
 * Registers callbacks on a cancellation token, cancels it and checks what runs, how errors are
 * gathered and how waiting ends. Callbacks are either methods of a small counter object or
 * lambdas. The delay test uses a second thread and the real clock, so its limits are deliberately
 * wide.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dac/core/CLRClasses.h"
#include "dac/core/CRFunctions.h"
#include "platform/rtl/Exceptions.h"

using namespace velmora::dac;
using velmora::rtl::EConvertError;
using velmora::rtl::Exception;
using velmora::rtl::TThreadMethod;

namespace {

// Both methods raise the same count, so a callback that should not have run shows up in the total.
struct Counter {
  int calls = 0;
  void Hit() { ++calls; }
  void Other() { ++calls; }
};

TEST(CancellationTokenTest, CallbacksRunOnceInOrder) {
  TScCancellationToken token;
  Counter a;
  token.Register(TThreadMethod(&a, &Counter::Hit));
  // A repeated registration counts once, Other is taken out again and the empty method is ignored,
  // so the cancel leaves calls at 1.
  token.Register(TThreadMethod(&a, &Counter::Hit));
  token.Register(TThreadMethod(&a, &Counter::Other));
  token.Unregister(TThreadMethod(&a, &Counter::Other));
  token.Register(TThreadMethod());
  EXPECT_TRUE(SameMethod(TThreadMethod(&a, &Counter::Hit), TThreadMethod(&a, &Counter::Hit)));
  EXPECT_FALSE(token.IsCancellationRequested());
  token.Cancel();
  EXPECT_EQ(a.calls, 1);
  EXPECT_TRUE(token.IsCancellationRequested());
  token.Cancel();
  EXPECT_EQ(a.calls, 1);

  // Late registration runs at once.
  Counter late;
  token.Register(TThreadMethod(&late, &Counter::Hit));
  EXPECT_EQ(late.calls, 1);
  try {
    token.ThrowIfCancellationRequested();
    FAIL();
  } catch (const OperationCanceledException& e) {
    EXPECT_EQ(e.Message(), u"Operation canceled");
  }

  // The token can be used again, but starts with no callbacks.
  token.ReInit();
  EXPECT_FALSE(token.IsCancellationRequested());
  token.Cancel();
  EXPECT_EQ(late.calls, 1);  // registrations before the cancel are gone
}

TEST(CancellationTokenTest, CallbackErrorsComeBackTogether) {
  TScCancellationToken token;
  bool thirdRan = false;
  token.Register(TThreadMethod([] { throw ArgumentException(u"A"); }));
  token.Register(TThreadMethod([] { throw EConvertError(u"B"); }));
  token.Register(TThreadMethod([&] {
    thirdRan = true;
    token.Cancel();  // a nested cancel does nothing
  }));
  try {
    token.Cancel();
    FAIL();
  } catch (const AggregateException& e) {
    // Messages are joined by line breaks in the order of registration.
    EXPECT_EQ(e.Message(), u"A\r\nB");
    ASSERT_EQ(e.Exceptions().size(), 2u);
    EXPECT_EQ(e.Exceptions()[0]->ClassName(), u"ArgumentException");
    // The EConvertError comes back as a plain Exception that keeps only its message, whereas
    // ArgumentException keeps its class name.
    EXPECT_EQ(e.Exceptions()[1]->ClassName(), u"Exception");
    EXPECT_EQ(e.Exceptions()[1]->Message(), u"B");
  }
  // The errors of the first two callbacks did not stop the third.
  EXPECT_TRUE(thirdRan);
  EXPECT_TRUE(token.IsCancellationRequested());
}

TEST(CancellationTokenTest, DelayWakesOnCancel) {
  using Clock = std::chrono::steady_clock;
  TScCancellationToken token;
  auto start = Clock::now();
  token.Delay(100);
  // The limit is a little under 100 to allow for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

  start = Clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    token.Cancel();
  });
  // Throws whether the cancel arrives during the wait or before it.
  EXPECT_THROW(token.Delay(5000), OperationCanceledException);
  canceller.join();
  // Far below 5000, so the wait was cut short and did not run out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_THROW(token.Delay(1), OperationCanceledException);
}

TEST(CancellationTokenTest, MessagelessConstructors) {
  EXPECT_EQ(ArgumentException().Message(), u"");
  EXPECT_EQ(NotSupportedException().Message(), u"");
  EXPECT_EQ(NotSupportedException(u"x").ClassName(), u"NotSupportedException");
}

}  // namespace
