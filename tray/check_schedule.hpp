// When varnicle-tray checks by itself: at start, then every interval; after a
// failure sooner, backing off from 5 minutes, doubling, up to the interval;
// after the service refused the login, not at all until the user asks; at a
// reminder's moment (an expiry 24 hours or 1 hour away); never while a check
// runs, and never two starts less than 60 seconds apart, whatever the clocks do.
//
// Every time comes in from outside as a Moment, read from both clocks: the
// wall clock, which runs on while the machine sleeps, so that a due check runs
// on waking, and the steady clock, which no one can set back, so that neither
// a clock set back nor one set forward can hold a check off or bring two
// together. The schedule itself never reads a clock, and its tests give it any
// time they like.
//
// Example:
//   CheckSchedule schedule(30min);
//   if (schedule.due(now)) { schedule.started(now); ... schedule.finished(later, outcome); }
//   const auto wait = schedule.wait(now, timer.longest_wait());  // nullopt: no timer at all
//
// Thread-safety: a plain value; one thread at a time.
#pragma once

#include <chrono>
#include <optional>
#include <set>

#include "common/check_failure.hpp"

namespace varnicle {

struct Moment {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;
};

// The least time between two starts, and the first wait after a failure.
inline constexpr std::chrono::seconds CHECK_START_FLOOR{60};
inline constexpr std::chrono::minutes FIRST_RETRY_DELAY{5};
// The longest the tray sleeps without looking at the clocks where its timer
// notices neither a machine's sleep nor a wall clock that was set.
inline constexpr std::chrono::seconds LONGEST_WAIT{60};

class CheckSchedule {
 public:
  explicit CheckSchedule(std::chrono::minutes every);

  // Whether a check should start now: none is running, the schedule is not
  // stopped, a due time has come (or the first check is yet to run), and the
  // last start is at least CHECK_START_FLOOR behind on the steady clock.
  bool due(const Moment& now) const;
  // A check has started at `now`.
  void started(const Moment& now);
  // The check started last has ended at `now`, as `succeeded` and `kind` say.
  void finished(const Moment& now, bool succeeded, FailureKind kind);
  // The user asked for a check: due at once (or as soon as the floor allows),
  // and a stop after a refused login is lifted.
  void request_now();
  // The network has come back: after a failed check (other than a refused
  // login), the next one is due at once.
  void network_returned();
  // A check is also due at `when` on the wall clock (a reminder's step
  // begins); moments not after the last start are forgotten.
  void add_moment(std::chrono::system_clock::time_point when);

  // How long to sleep before looking again: until the next due time, at
  // least until the floor allows, at most `longest` (when given). Nothing
  // while a check runs or while stopped: then the tray needs no timer.
  std::optional<std::chrono::milliseconds> wait(
      const Moment& now, std::optional<std::chrono::milliseconds> longest) const;

  bool running() const { return running_; }
  // Whether it stopped after a refused login.
  bool stopped() const { return stopped_; }
  // The failures in a row since the last success.
  int failures() const { return failures_; }
  // The delay the last ending set (interval, back-off); for the tests.
  std::chrono::seconds last_delay() const { return last_delay_; }

 private:
  // The earliest time a check is due, in both clocks (either counts).
  std::optional<std::chrono::system_clock::time_point> due_wall() const;

  std::chrono::minutes every_;
  bool running_ = false;
  bool stopped_ = false;
  bool asked_ = true;  // the first check is due at once
  bool failed_ = false;
  int failures_ = 0;
  std::chrono::seconds last_delay_{0};
  std::optional<std::chrono::steady_clock::time_point> last_start_;
  std::optional<std::chrono::system_clock::time_point> last_start_wall_;
  std::optional<Moment> next_;
  std::set<std::chrono::system_clock::time_point> moments_;
};

}  // namespace varnicle
