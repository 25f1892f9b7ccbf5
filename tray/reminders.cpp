/*
 * Turns each successful check's snapshot into expiry reminders and an arrival notice, and lists
 * the instants when a further step begins so a check can be scheduled then. The constructor fixes
 * a strictly descending step list. notices_for records each (credit identity, step index) pair it
 * covers in given_, and moments skips pairs already there, so moments should follow notices_for
 * for the same snapshot. last_count_ and checked_before_ carry the available count from one
 * notices_for call to the next.
 */
#include "tray/reminders.hpp"

#include "cli/line_form.hpp"
#include "report/local_time.hpp"
#include "tray/messages.hpp"

namespace varnicle {

using namespace std::chrono_literals;
namespace messages = tray_messages;

ReminderBook::ReminderBook(std::chrono::hours warn_within) {
  // A warning time of zero or less leaves steps_ empty, so no credit ever reminds and moments
  // returns nothing.
  if (warn_within <= 0s) {
    return;
  }
  steps_.emplace_back(warn_within);
  // A fixed step is kept only when it is shorter than the last one kept: 72h gives 72h, 24h, 1h;
  // 12h gives 12h, 1h; 1h gives only 1h.
  for (const std::chrono::seconds step : {std::chrono::seconds(24h), std::chrono::seconds(1h)}) {
    if (step < steps_.back()) {
      steps_.push_back(step);
    }
  }
}

std::vector<Notice> ReminderBook::notices_for(const TraySnapshot& seen,
                                              std::chrono::system_clock::time_point now) {
  std::vector<Notice> notices;
  for (const TrayCredit& credit : seen.credits) {
    const auto left = credit.expires_at - now;
    if (left <= 0s) {
      continue;
    }
    // The nearest step the credit is within, and every farther one with it.
    std::optional<std::size_t> reached;
    // The steps descend, so the last index that passes is the nearest step. With 72h, 24h, 1h and
    // 2h left, indexes 0 and 1 pass and 1h fails, so reached is 1.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (left <= steps_[i]) {
        reached = i;
      }
    }
    if (!reached) {
      continue;
    }
    bool fresh = false;
    for (std::size_t i = 0; i <= *reached; ++i) {
      // emplace comes first in the expression, so every step up to reached is marked even after
      // fresh is true; moments then never schedules those farther steps.
      fresh = given_.emplace(credit.identity, i).second || fresh;
    }
    if (fresh) {
      notices.push_back(expiry_notice(credit, now));
    }
  }
  // A snapshot without a count leaves last_count_ at the older value, so growth is measured
  // against the last known count.
  if (checked_before_ && seen.available_count && last_count_ &&
      *seen.available_count > *last_count_) {
    notices.push_back(
        Notice{std::string(messages::ARRIVAL_SUMMARY), std::string(messages::ARRIVAL_BODY) +
                                                           std::to_string(*seen.available_count) +
                                                           std::string(messages::ARRIVAL_UNIT)});
  }
  checked_before_ = true;
  if (seen.available_count) {
    last_count_ = seen.available_count;
  }
  return notices;
}

std::vector<std::chrono::system_clock::time_point> ReminderBook::moments(
    const TraySnapshot& seen, std::chrono::system_clock::time_point now) const {
  std::vector<std::chrono::system_clock::time_point> when;
  for (const TrayCredit& credit : seen.credits) {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const std::chrono::system_clock::time_point begins = credit.expires_at - steps_[i];
      // A credit already past its expiry yields nothing here, because every begins lies before its
      // expires_at.
      if (begins > now && given_.count({credit.identity, i}) == 0) {
        when.push_back(begins);
      }
    }
  }
  return when;
}

Notice expiry_notice(const TrayCredit& credit, std::chrono::system_clock::time_point now) {
  std::string body = credit.name + "\n" + std::string(messages::EXPIRES_AT);
  std::optional<std::string> wall = local_wall_clock(credit.expires_at);
  if (wall) {
    wall->resize(16);  // to the minute
  }
  // When local_wall_clock yields nothing, format_local_wall_clock's text is used whole, without
  // the cut.
  body += wall.value_or(format_local_wall_clock(credit.expires_at));
  body += " · ";
  body +=
      describe_time_left(std::chrono::duration_cast<std::chrono::seconds>(credit.expires_at - now));
  return Notice{std::string(messages::EXPIRY_SUMMARY), std::move(body)};
}

}  // namespace varnicle
