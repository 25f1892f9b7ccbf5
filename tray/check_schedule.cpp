/*
 * Holds the state of the tray's own checks and answers, from the Moments its caller passes in,
 * whether one is due and how long to sleep. The caller calls due, then started, then finished, in
 * that order for each check; request_now, network_returned and add_moment may come in between and
 * either set asked_ or add a wall-clock moment. Due times are next_, which each ending sets on
 * both clocks, and the ordered set of reminder moments, whose earliest entry counts.
 */
#include "tray/check_schedule.hpp"

#include <algorithm>

namespace varnicle {

using std::chrono::milliseconds;

CheckSchedule::CheckSchedule(std::chrono::minutes every) : every_(every) {}

std::optional<std::chrono::system_clock::time_point> CheckSchedule::due_wall() const {
  std::optional<std::chrono::system_clock::time_point> due;
  if (next_) {
    due = next_->wall;
  }
  // The set is ordered, so its first entry is the earliest reminder moment; it wins only when it
  // comes before next_'s wall time.
  if (!moments_.empty() && (!due || *moments_.begin() < *due)) {
    due = *moments_.begin();
  }
  return due;
}

bool CheckSchedule::due(const Moment& now) const {
  if (running_ || stopped_) {
    return false;
  }
  // The floor is checked before asked_, so even a user's request waits until 60 seconds have
  // passed on the steady clock since the last start.
  if (last_start_ && now.steady - *last_start_ < CHECK_START_FLOOR) {
    return false;
  }
  if (asked_) {
    return true;
  }
  if (next_ && now.steady >= next_->steady) {
    return true;
  }
  const auto wall = due_wall();
  return wall && now.wall >= *wall;
}

void CheckSchedule::started(const Moment& now) {
  running_ = true;
  asked_ = false;
  last_start_ = now.steady;
  last_start_wall_ = now.wall;
  // upper_bound finds the first moment after now.wall, so the moments equal to it are erased too
  // and cannot fire again right away.
  moments_.erase(moments_.begin(), moments_.upper_bound(now.wall));
}

void CheckSchedule::finished(const Moment& now, bool succeeded, FailureKind kind) {
  running_ = false;
  failed_ = !succeeded;
  std::chrono::seconds delay = every_;
  if (succeeded) {
    failures_ = 0;
  } else if (kind == FailureKind::kLogin) {
    ++failures_;
    // next_ is still set below, but due and wait both return early while stopped_ holds, so only
    // request_now resumes checks.
    stopped_ = true;
  } else {
    ++failures_;
    // 5, 10, 20, ... minutes; the shift stops long before it could overflow.
    const int doublings = std::min(failures_ - 1, 20);
    // For example, with a 30-minute interval, failures 1, 2 and 3 give 5, 10 and 20 minutes, and
    // the fourth gives 40, which is capped to 30.
    delay = std::min<std::chrono::seconds>(FIRST_RETRY_DELAY * (1LL << doublings), every_);
  }
  last_delay_ = delay;
  next_ = Moment{now.wall + delay, now.steady + delay};
}

void CheckSchedule::request_now() {
  stopped_ = false;
  asked_ = true;
}

void CheckSchedule::network_returned() {
  if (failed_ && !stopped_) {
    asked_ = true;
  }
}

void CheckSchedule::add_moment(std::chrono::system_clock::time_point when) {
  // This matches the erase in started: a moment not after the last start would be due at once and
  // could never be cleared.
  if (!last_start_wall_ || when > *last_start_wall_) {
    moments_.insert(when);
  }
}

// Each wait is rounded up, so that a wake-up never comes a moment before its
// due time.
std::optional<milliseconds> CheckSchedule::wait(const Moment& now,
                                                std::optional<milliseconds> longest) const {
  if (running_ || stopped_) {
    return std::nullopt;
  }
  // Not asked, there is always a due time: the first check is asked for, and
  // each ending sets the next.
  milliseconds wait = longest.value_or(milliseconds::max());
  if (asked_) {
    wait = milliseconds(0);
  } else {
    if (next_) {
      wait = std::min(wait, std::chrono::ceil<milliseconds>(next_->steady - now.steady));
    }
    if (const auto wall = due_wall()) {
      wait = std::min(wait, std::chrono::ceil<milliseconds>(*wall - now.wall));
    }
  }
  if (last_start_) {
    // The floor raises the wait, even a 0 from asked_, so the tray does not wake before it may
    // start.
    wait = std::max(wait,
                    std::chrono::ceil<milliseconds>(*last_start_ + CHECK_START_FLOOR - now.steady));
  }
  // A due time already past gives a negative wait, which becomes 0.
  return std::max(wait, milliseconds(0));
}

}  // namespace varnicle
