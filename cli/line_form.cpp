#include "cli/line_form.hpp"

#include <optional>

#include "cli/credit_figures.hpp"
#include "cli/messages.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"

namespace varnicle {
namespace {

namespace messages = cli_messages;

// "YYYY-MM-DD HH:MM": the local wall clock to the minute, which is what a bar
// has room for.
std::optional<std::string> local_minute(std::chrono::sys_seconds instant) {
  std::optional<std::string> wall = local_wall_clock(instant);
  if (wall) {
    wall->resize(16);
  }
  return wall;
}

void append_part(std::string& out, long long amount, std::string_view unit) {
  if (!out.empty()) {
    out += ' ';
  }
  out += std::to_string(amount);
  out += unit;
}

}  // namespace

std::string describe_time_left(std::chrono::seconds left) {
  using namespace std::chrono;
  if (left < seconds(0)) {
    return std::string(messages::EXPIRED);
  }
  if (left < minutes(1)) {
    return std::string(messages::UNDER_A_MINUTE_LEFT);
  }
  const long long day_count = duration_cast<days>(left).count();
  const long long hour_count = duration_cast<hours>(left % days(1)).count();
  const long long minute_count = duration_cast<minutes>(left % hours(1)).count();
  std::string out;
  if (day_count > 0) {
    append_part(out, day_count, messages::DAYS);
    if (hour_count > 0) {
      append_part(out, hour_count, messages::HOURS);
    }
  } else {
    if (hour_count > 0) {
      append_part(out, hour_count, messages::HOURS);
    }
    if (minute_count > 0) {
      append_part(out, minute_count, messages::MINUTES);
    }
  }
  out += messages::LEFT;
  return out;
}

std::string line_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  const std::optional<WholeCount> count = whole_count(*fields.available_count);
  std::string line(messages::LINE_OPENING);
  line += count ? decimal_text(*count) : "?";
  if (const std::optional<std::chrono::sys_seconds> soonest = soonest_available_expiry(fields)) {
    line += " · ";
    line += describe_time_left(*soonest - checked_at);
    if (const std::optional<std::string> local = local_minute(*soonest)) {
      line += " (";
      line += *local;
      line += ')';
    }
  }
  line += '\n';
  return line;
}

}  // namespace varnicle
