/*
 * Drives the timers with a clock set by hand, so no test has to wait. The fixture installs its own
 * counter as the clock of the current message loop, and each step moves that counter and lets the
 * loop process what is due. Handlers note the moment, sender or thread, and the tests compare
 * these notes with the expected ticks.
 */
#include "dac/core/CRTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora::dac {
namespace {

using rtl::TMessageLoop;
using rtl::TObject;

class TimerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = TMessageLoop::Current();
    loop_->SetClock([this] { return now_.load(); });
  }
  void TearDown() override {
    // Leftover messages are drained while the clock still reads the fixture's counter.
    while (loop_->ProcessMessages()) {
    }
    // The clock lambda holds a pointer to the fixture, so it must be gone before the fixture is
    // destroyed.
    loop_->SetClock(nullptr);
    rtl::SetApplicationExceptionHandler(nullptr);
  }
  // The clock is moved first, because the loop judges by the new moment which timers are due.
  void at(std::uint64_t moment) {
    now_ = moment;
    loop_->ProcessMessages();
  }
  std::shared_ptr<TMessageLoop> loop_;
  std::atomic<std::uint64_t> now_{0};
};

TEST_F(TimerFixture, TicksWithItselfAsSenderAndRestartsOnChanges) {
  TCRTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  std::vector<std::uint64_t> ticks;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ticks.push_back(now_);
  };
  at(1000);
  at(1500);
  timer.SetInterval(400);  // a new period starts at 1500
  // Only 300 have passed since the change at 1500, so nothing ticks until 1900.
  at(1800);
  at(1900);
  timer.OnTimer = [&](TObject*) { ticks.push_back(now_ + 1); };  // restarts at 1900
  // The new handler restarted the period at 1900, so 2200 is too early and 2300 ticks. The added 1
  // in the expected 2301 shows that the new handler ran.
  at(2200);
  at(2300);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 1900, 2301}));
}

TEST_F(TimerFixture, IncompleteTimersStayIdleWithoutRaising) {
  int ticks = 0;
  TCRTimer noInterval(nullptr);
  noInterval.SetInterval(0);
  noInterval.OnTimer = [&](TObject*) { ++ticks; };
  // Switching off and on again starts the timer anew, which must stay silent with an interval of
  // 0.
  noInterval.SetEnabled(false);
  noInterval.SetEnabled(true);
  TCRTimer noHandler(nullptr);
  noHandler.SetEnabled(false);
  noHandler.SetEnabled(true);
  TCRTimer disabled(nullptr);
  disabled.OnTimer = [&](TObject*) { ++ticks; };
  disabled.SetEnabled(false);
  for (std::uint64_t t = 500; t <= 5000; t += 500) at(t);
  EXPECT_EQ(ticks, 0);
}

TEST_F(TimerFixture, AFailingHandlerIsReportedAndTheTimerKeepsTicking) {
  // Static because the exception handler below is a lambda without captures; it is cleared since
  // it would survive a repeated run.
  static std::vector<TObject*> reported;
  reported.clear();
  rtl::SetApplicationExceptionHandler([](TObject* sender, const std::exception_ptr&) { reported.push_back(sender); });
  TCRTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    throw rtl::Exception(u"boom");
  };
  at(1000);
  at(2000);
  EXPECT_EQ(ticks, 2);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], &timer);
}

// Settings are changed from the owner's thread only, and the tick comes through the owner's
// loop even in a program without a user interface: nothing runs on another thread.
TEST_F(TimerFixture, TheProcessorTicksOnTheOwnersThreadHeadless) {
  TCRIntervalProcessor processor(nullptr);
  EXPECT_EQ(processor.Interval(), 1000u);
  processor.SetInterval(200);
  std::vector<std::thread::id> threads;
  processor.OnTimer = [&](TObject*) { threads.push_back(std::this_thread::get_id()); };
  at(100);
  EXPECT_TRUE(threads.empty());
  at(200);
  processor.SetEnabled(false);
  // The processor is off, so 400 brings no tick. Enabling it then starts a new period of 200.
  at(400);
  processor.SetEnabled(true);
  at(600);
  at(800);
  ASSERT_EQ(threads.size(), 3u);  // 200, then 600 and 800 after the pause
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(TimerFixture, AProcessorGivenAnOwnerIsFreedOnceWhicheverGoesFirst) {
  auto owner = std::make_unique<rtl::TComponent>(nullptr);
  auto processor = std::make_unique<TCRIntervalProcessor>(owner.get());
  processor->OnTimer = [](TObject*) {};
  // The owner goes while the unique_ptr still holds the processor. The loop then runs at the end
  // of a default period, and the last reset must be the only deletion.
  owner.reset();
  at(1000);
  processor.reset();
}

}  // namespace
}  // namespace velmora::dac
