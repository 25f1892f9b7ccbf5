/*
 * Reduces a credit snapshot to what the tray shows: the available count, each available credit
 * with a readable expiry, and the one-line form without its LF. Each credit keeps its 1-based
 * position among the usable rows, skipped rows included, so its name and identity stay tied to
 * that row.
 */
#include "tray/tray_snapshot.hpp"

#include <cstdint>
#include <limits>
#include <variant>

#include "cli/credit_figures.hpp"
#include "cli/line_form.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"
#include "tray/messages.hpp"

namespace varnicle {
namespace {

std::optional<long long> count_of(const JsonValue& value) {
  const std::optional<WholeCount> count = whole_count(value);
  if (!count) {
    return std::nullopt;
  }
  // Counts within int64 pass unchanged. Larger whole counts become the long long maximum, which
  // icon_figure shows as "99+".
  if (const auto* small = std::get_if<std::int64_t>(&*count)) {
    return *small;
  }
  // Beyond a signed 64-bit integer: more than the icon could ever show.
  return std::numeric_limits<long long>::max();
}

}  // namespace

TraySnapshot tray_snapshot_of(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                              std::chrono::hours warn_within) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  TraySnapshot seen;
  seen.available_count = count_of(*fields.available_count);
  std::size_t position = 0;
  for (const JsonObject* row : fields.usable_rows) {
    // Raised before the skips, so the third row is 3 even when the first two are not available.
    ++position;
    const CreditRowFields credit = read_credit_row_fields(*row);
    if (!is_available(credit)) {
      continue;
    }
    const std::optional<std::chrono::sys_seconds> expiry = read_time_value(credit.expires_at);
    if (!expiry) {
      continue;
    }
    std::string title = credit.title == nullptr || credit.title->is_null()
                            ? std::string()
                            : to_safe_display_text(*credit.title);
    // A title that is empty or only spaces is replaced by the position followed by
    // CREDIT_AT_POSITION.
    if (title.find_first_not_of(' ') == std::string::npos) {
      title = std::to_string(position) + std::string(tray_messages::CREDIT_AT_POSITION);
    }
    // Joins position, title and expiry seconds with LF, e.g. "2\nName\n86400".
    std::string identity = std::to_string(position) + '\n' + title + '\n' +
                           std::to_string(expiry->time_since_epoch().count());
    seen.credits.push_back(TrayCredit{std::move(title), std::move(identity), *expiry});
  }
  seen.line = line_form(snapshot, checked_at, warn_within);
  // The line form ends in LF; the tray keeps the line without it.
  if (!seen.line.empty() && seen.line.back() == '\n') {
    seen.line.pop_back();
  }
  return seen;
}

}  // namespace varnicle
