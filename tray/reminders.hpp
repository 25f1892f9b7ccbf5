// Which notifications a check's result calls for: a reminder when an available
// credit's expiry comes within the warning time, again within the last 24
// hours and within the last hour, each at most once per credit and step while
// the program runs; and one when the available count has grown since the
// check before (never at the first). A credit past its expiry never reminds.
// Several steps reached at once (a first check two hours before an expiry)
// give one reminder, of the nearest step.
//
// Example:
//   ReminderBook book(72h);
//   for (const Notice& notice : book.notices_for(result.snapshot, now)) show(notice);
//   for (auto when : book.moments(result.snapshot, now)) schedule.add_moment(when);
//
// Thread-safety: a plain value; one thread at a time.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tray/tray_snapshot.hpp"

namespace varnicle {

// A notification's words, plain text (the caller escapes where markup is read).
struct Notice {
  std::string summary;
  std::string body;
};

class ReminderBook {
 public:
  explicit ReminderBook(std::chrono::hours warn_within);

  // The notifications `seen`, read at `now`, calls for; marks them given.
  std::vector<Notice> notices_for(const TraySnapshot& seen,
                                  std::chrono::system_clock::time_point now);
  // The instants after `now` at which a step begins for a credit of `seen`
  // that has not had it yet: the schedule checks then.
  std::vector<std::chrono::system_clock::time_point> moments(
      const TraySnapshot& seen, std::chrono::system_clock::time_point now) const;

  // The steps, farthest first: the warning time, 24 hours, 1 hour (those not
  // longer than the warning time).
  const std::vector<std::chrono::seconds>& steps() const { return steps_; }

 private:
  std::vector<std::chrono::seconds> steps_;
  std::set<std::pair<std::string, std::size_t>> given_;
  std::optional<long long> last_count_;
  bool checked_before_ = false;
};

// The reminder's words for `credit` at `now`: its name, its local expiry time
// and the time left.
Notice expiry_notice(const TrayCredit& credit, std::chrono::system_clock::time_point now);

}  // namespace varnicle
