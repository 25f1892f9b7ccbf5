#include "cli/line_form.hpp"

#include <array>
#include <optional>

#include "cli/credit_figures.hpp"
#include "cli/failure_kinds.hpp"
#include "cli/messages.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"

namespace varnicle {
namespace {

namespace messages = cli_messages;

// Whether another instant shows the same local wall clock as `instant`, as
// in the hour a change back from daylight time repeats. Such a change moves
// the offset; the other instant is the one the offset on the change's other
// side would put at this wall clock. Offsets are looked for a day either side,
// wider than any change of a real zone.
bool is_repeated_wall_clock(std::chrono::sys_seconds instant, const LocalTimeParts& local) {
  using std::chrono::hours;
  for (const hours side : std::array{hours(-24), hours(24)}) {
    const std::optional<LocalTimeParts> there = local_time_parts(instant + side);
    if (!there || there->utc_offset == local.utc_offset) {
      continue;
    }
    const std::chrono::sys_seconds twin = instant + (local.utc_offset - there->utc_offset);
    const std::optional<LocalTimeParts> at_twin = local_time_parts(twin);
    if (at_twin && at_twin->utc_offset == there->utc_offset) {
      return true;
    }
  }
  return false;
}

// "YYYY-MM-DD HH:MM": the local wall clock to the minute, which is what a bar
// has room for; with the zone's name where that wall clock is two instants.
std::optional<std::string> local_minute(std::chrono::sys_seconds instant) {
  const std::optional<LocalTimeParts> local = local_time_parts(instant);
  if (!local) {
    return std::nullopt;
  }
  std::string text = local->wall_clock.substr(0, 16);
  if (is_repeated_wall_clock(instant, *local)) {
    text += ' ';
    text += local->zone;
  }
  return text;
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

std::string line_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                      std::chrono::hours warn_within) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  const std::optional<WholeCount> count = whole_count(*fields.available_count);
  std::string line(messages::LINE_OPENING);
  line += count ? decimal_text(*count) : "?";
  if (const std::optional<std::chrono::sys_seconds> next =
          next_available_expiry(fields, checked_at)) {
    const std::chrono::seconds left = *next - checked_at;
    line += " · ";
    if (left >= std::chrono::seconds(0) && left <= warn_within) {
      line += messages::EXPIRING_SOON;
      line += " · ";
    }
    line += describe_time_left(left);
    if (const std::optional<std::string> local = local_minute(*next)) {
      line += " (";
      line += *local;
      line += ')';
    }
  }
  line += '\n';
  return line;
}

std::string line_failure_form(FailureKind kind) {
  std::string line(messages::LINE_FAILURE_OPENING);
  line += failure_kind_words(kind);
  line += '\n';
  return line;
}

std::string line_usage_error_form() {
  std::string line(messages::LINE_FAILURE_OPENING);
  line += messages::USAGE_FAILURE;
  line += '\n';
  return line;
}

}  // namespace varnicle
