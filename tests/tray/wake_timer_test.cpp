// The tray's wake-up timer with the kernel's real timers: it wakes once after
// its wait, a new start or a stop takes the place of the one before, and on
// Linux it needs no cap on its waits. What it is for beyond that cannot be
// shown here: a machine's suspend, and a set wall clock, which needs the
// privilege to set the machine's clock (time namespaces leave CLOCK_REALTIME
// alone), and would disturb everything else running on it.
#include "tray/wake_timer.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string_view>

namespace varnicle {
namespace {

using namespace std::chrono_literals;

TEST(WakeTimerTest, WakesOnceAfterItsWaitAndALaterStartOrAStopReplacesTheOneBefore) {
  struct Case {
    std::string_view name;
    std::function<void(WakeTimer&)> before;  // what comes before the last start
  };
  const Case cases[] = {
      {"a single start", [](WakeTimer&) {}},
      // Each of these would have woken at once, and must not.
      {"started at once, then again", [](WakeTimer& t) { t.start(0ms); }},
      {"started at once, stopped, started again",
       [](WakeTimer& t) {
         t.start(0ms);
         t.stop();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WakeTimer timer;
    QSignalSpy woke(&timer, &WakeTimer::woke);
    c.before(timer);
    QElapsedTimer elapsed;
    elapsed.start();
    timer.start(80ms);
    EXPECT_TRUE(timer.active());
    EXPECT_EQ(timer.wait(), 80ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !woke.empty(); }, 30000));
    EXPECT_EQ(woke.size(), 1);
    EXPECT_FALSE(timer.active());
    if (timer.watches_clocks()) {
      // The kernel's timer never expires early.
      EXPECT_GE(elapsed.elapsed(), 80);
    }
  }
}

TEST(WakeTimerTest, OnLinuxTheKernelWatchesTheClocksSoWaitsNeedNoCap) {
  WakeTimer timer;
#ifdef __linux__
  EXPECT_TRUE(timer.watches_clocks());
  EXPECT_FALSE(timer.longest_wait().has_value());
#else
  EXPECT_FALSE(timer.watches_clocks());
  EXPECT_EQ(timer.longest_wait(), std::chrono::milliseconds(std::chrono::seconds(60)));
#endif
  // A wait longer than any a plain Qt timer could hold is still taken.
  timer.start(std::chrono::hours(24 * 400));
  EXPECT_TRUE(timer.active());
  timer.stop();
  EXPECT_FALSE(timer.active());
}

}  // namespace
}  // namespace varnicle
