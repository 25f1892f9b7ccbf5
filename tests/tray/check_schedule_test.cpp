// The tray's schedule against clocks the test moves: the interval, the
// back-off, the stop after a refused login, the 60 s floor, a machine that
// slept and a wall clock set back or forward.
#include "tray/check_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle {
namespace {

using namespace std::chrono_literals;

// Both clocks, moved together or apart.
class Clocks {
 public:
  Moment now() const { return Moment{wall_, steady_}; }
  void pass(std::chrono::seconds time) {
    wall_ += time;
    steady_ += time;
  }
  // The machine slept: only the wall clock moved.
  void sleep(std::chrono::seconds time) { wall_ += time; }
  // The wall clock was set.
  void set_wall(std::chrono::seconds by) { wall_ += by; }

 private:
  std::chrono::system_clock::time_point wall_ =
      std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1));
  std::chrono::steady_clock::time_point steady_{1000h};
};

// Runs one check at once: due, started, ended as told.
void run_one(CheckSchedule& schedule, Clocks& clocks, bool succeeded,
             FailureKind kind = FailureKind::kNetwork) {
  ASSERT_TRUE(schedule.due(clocks.now()));
  schedule.started(clocks.now());
  EXPECT_FALSE(schedule.due(clocks.now())) << "two checks at once";
  EXPECT_FALSE(schedule.wait(clocks.now(), std::nullopt).has_value())
      << "a timer while a check runs";
  clocks.pass(2s);
  schedule.finished(clocks.now(), succeeded, kind);
}

// How the tray's timer caps each wait: at a minute where it cannot notice a
// machine's sleep or a set wall clock, not at all where it can.
constexpr std::optional<std::chrono::milliseconds> CAPS[] = {LONGEST_WAIT, std::nullopt};

// The time from now until the schedule is due, found by sleeping each wait
// the schedule gives, capped at `cap`, as the tray does.
std::chrono::seconds time_until_due(CheckSchedule& schedule, Clocks& clocks,
                                    std::optional<std::chrono::milliseconds> cap,
                                    std::chrono::seconds limit = 48h) {
  std::chrono::seconds waited{0};
  while (!schedule.due(clocks.now()) && waited < limit) {
    const auto wait = schedule.wait(clocks.now(), cap);
    EXPECT_TRUE(wait.has_value());
    if (cap) {
      EXPECT_LE(*wait, *cap + 1ms);
    }
    const auto step = std::chrono::ceil<std::chrono::seconds>(*wait);
    clocks.pass(step);
    waited += step;
  }
  return waited;
}

TEST(CheckScheduleTest, ChecksAtStartThenEveryIntervalAndBacksOffAfterFailuresUpToIt) {
  struct Step {
    bool succeeds;
    std::chrono::seconds next_after;  // the ending to the next start
  };
  struct Case {
    std::string_view name;
    std::chrono::minutes every;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"all succeed", 30min, {{true, 30min}, {true, 30min}}},
      {"failures double from five minutes to the interval",
       30min,
       {{false, 5min}, {false, 10min}, {false, 20min}, {false, 30min}, {false, 30min}}},
      {"a success ends the back-off",
       30min,
       {{false, 5min}, {false, 10min}, {true, 30min}, {false, 5min}}},
      {"a short interval caps the first retry too", 5min, {{false, 5min}, {false, 5min}}},
  };
  for (const auto cap : CAPS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cap ? ", waits capped" : ", waits uncapped"));
      Clocks clocks;
      CheckSchedule schedule(c.every);
      EXPECT_TRUE(schedule.due(clocks.now())) << "the first check is not at start";
      for (const Step& step : c.steps) {
        run_one(schedule, clocks, step.succeeds);
        EXPECT_EQ(schedule.last_delay(), step.next_after);
        EXPECT_EQ(time_until_due(schedule, clocks, cap), step.next_after);
      }
    }
  }
}

TEST(CheckScheduleTest, ARefusedLoginStopsTheScheduleUntilTheUserAsks) {
  Clocks clocks;
  CheckSchedule schedule(30min);
  run_one(schedule, clocks, false, FailureKind::kLogin);
  EXPECT_TRUE(schedule.stopped());
  EXPECT_FALSE(schedule.wait(clocks.now(), std::nullopt).has_value()) << "a timer while stopped";
  clocks.pass(24h);
  schedule.network_returned();
  EXPECT_FALSE(schedule.due(clocks.now()));
  clocks.sleep(24h);
  EXPECT_FALSE(schedule.due(clocks.now()));

  schedule.request_now();
  EXPECT_FALSE(schedule.stopped());
  run_one(schedule, clocks, true);
  EXPECT_EQ(time_until_due(schedule, clocks, std::nullopt), 30min);
}

TEST(CheckScheduleTest, NoTwoStartsComeLessThanAMinuteApartWhateverIsAsked) {
  Clocks clocks;
  CheckSchedule schedule(30min);
  schedule.add_moment(clocks.now().wall + 10s);
  run_one(schedule, clocks, false);
  // Asked again at once, the network back, a reminder's moment due, the wall
  // clock set a day ahead: still not before a minute since the last start.
  schedule.request_now();
  schedule.network_returned();
  clocks.set_wall(24h);
  EXPECT_FALSE(schedule.due(clocks.now()));
  for (const auto cap : CAPS) {
    // Asked for, the wake-up comes when the floor ends, not a whole cap later.
    const auto wait = schedule.wait(clocks.now(), cap);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(*wait, CHECK_START_FLOOR - 2s);
  }
  clocks.pass(CHECK_START_FLOOR - 3s);
  EXPECT_FALSE(schedule.due(clocks.now()));
  clocks.pass(1s);
  EXPECT_TRUE(schedule.due(clocks.now()));
}

TEST(CheckScheduleTest, ADueCheckRunsOnWakingAndASetBackClockHoldsNoneOff) {
  struct Case {
    std::string_view name;
    void (*move)(Clocks&);
    bool due;
  };
  const Case cases[] = {
      {"slept a day", [](Clocks& c) { c.sleep(24h); }, true},
      {"slept ten minutes", [](Clocks& c) { c.sleep(10min); }, false},
      {"wall clock set back a day, half an hour passed",
       [](Clocks& c) {
         c.set_wall(-24h);
         c.pass(30min);
       },
       true},
      {"wall clock set ahead five minutes", [](Clocks& c) { c.set_wall(5min); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clocks clocks;
    CheckSchedule schedule(30min);
    run_one(schedule, clocks, true);
    clocks.pass(10min);
    c.move(clocks);
    EXPECT_EQ(schedule.due(clocks.now()), c.due);
  }
}

TEST(CheckScheduleTest, AReminderMomentBringsACheckForwardAndThenIsForgotten) {
  Clocks clocks;
  CheckSchedule schedule(30min);
  run_one(schedule, clocks, true);
  schedule.add_moment(clocks.now().wall + 7min);
  schedule.add_moment(clocks.now().wall - 7min);  // past: ignored
  EXPECT_EQ(time_until_due(schedule, clocks, std::nullopt), 7min);
  run_one(schedule, clocks, true);
  EXPECT_EQ(time_until_due(schedule, clocks, std::nullopt), 30min);
}

TEST(CheckScheduleTest, TheNetworkComingBackRetriesAFailedCheckAtOnceButNotASucceededOne) {
  for (const bool succeeded : {false, true}) {
    SCOPED_TRACE(succeeded ? "after a success" : "after a failure");
    Clocks clocks;
    CheckSchedule schedule(30min);
    run_one(schedule, clocks, succeeded);
    clocks.pass(2min);
    schedule.network_returned();
    EXPECT_EQ(schedule.due(clocks.now()), !succeeded);
  }
}

}  // namespace
}  // namespace varnicle
