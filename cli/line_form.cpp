#include "cli/line_form.hpp"

#include <optional>

#include "cli/credit_figures.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"

namespace varnicle {
namespace {

// "YYYY-MM-DD HH:MM": the local wall clock to the minute, which is what a bar
// has room for.
std::optional<std::string> local_minute(std::chrono::sys_seconds instant) {
  const std::string wall = format_local_wall_clock(instant);
  if (wall == TIME_FAILURE_TEXT) {
    return std::nullopt;
  }
  return wall.substr(0, 16);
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
    return "만료 시각 지남";
  }
  if (left < minutes(1)) {
    return "1분 미만 남음";
  }
  const long long day_count = duration_cast<days>(left).count();
  const long long hour_count = duration_cast<hours>(left % days(1)).count();
  const long long minute_count = duration_cast<minutes>(left % hours(1)).count();
  std::string out;
  if (day_count > 0) {
    append_part(out, day_count, "일");
    if (hour_count > 0) {
      append_part(out, hour_count, "시간");
    }
  } else {
    if (hour_count > 0) {
      append_part(out, hour_count, "시간");
    }
    if (minute_count > 0) {
      append_part(out, minute_count, "분");
    }
  }
  out += " 남음";
  return out;
}

std::string line_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  const std::optional<WholeCount> count = whole_count(*fields.available_count);
  std::string line = "리셋 ";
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
