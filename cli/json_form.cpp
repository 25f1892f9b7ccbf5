/*
 * Builds the --json objects with Boost.JSON. The success object reads the snapshot through the
 * report's field reading and makes one object per usable row, holding its status, title and two
 * instants. It then adds the count and the check time. The failure object holds the message and
 * the kind's name. Both are serialized and end with an LF, and a server's text goes in only as
 * safe display text.
 */
#include "cli/json_form.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>

#include "cli/credit_figures.hpp"
#include "cli/failure_kinds.hpp"
#include "cli/utc_time.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

namespace json = boost::json;

// Absent and JSON null both become null; any other value, text or not, becomes its safe display
// text.
json::value text_or_null(const JsonValue* value) {
  if (value == nullptr || value->is_null()) {
    return nullptr;
  }
  return json::value(to_safe_display_text(*value));
}

json::value instant_or_null(const std::optional<std::chrono::sys_seconds>& instant) {
  if (!instant) {
    return nullptr;
  }
  // rfc3339_utc may give nothing for an instant, and the member is then null rather than missing,
  // so the key stays present.
  if (std::optional<std::string> text = rfc3339_utc(*instant)) {
    return json::value(*text);
  }
  return nullptr;
}

// The text the report's time line shows after its label.
json::value local_text(const JsonValue* value) {
  // Always a string, even for an absent value, since whatever describe_local_time returns is
  // turned into safe display text.
  return json::value(safe_display_text_of(describe_local_time(value)));
}

json::value epoch_or_null(const std::optional<std::chrono::sys_seconds>& instant) {
  if (!instant) {
    return nullptr;
  }
  // A signed 64-bit count of seconds, so an instant before 1970 comes out negative.
  return json::value(static_cast<std::int64_t>(instant->time_since_epoch().count()));
}

json::value local_instant_or_null(const std::optional<std::chrono::sys_seconds>& instant) {
  if (!instant) {
    return nullptr;
  }
  if (std::optional<std::string> text = rfc3339_local(*instant)) {
    return json::value(*text);
  }
  return nullptr;
}

// The four members of one instant: "<name>", "<name>_epoch",
// "<name>_local_rfc3339" and, where the report shows the time, "<name>_local".
void put_instant(json::object& object, std::string_view name,
                 const std::optional<std::chrono::sys_seconds>& instant) {
  // The "_local" member is not set here; callers add it only for granted_at and expires_at.
  const std::string key(name);
  object[key] = instant_or_null(instant);
  object[key + "_epoch"] = epoch_or_null(instant);
  object[key + "_local_rfc3339"] = local_instant_or_null(instant);
}

json::value count_value(const JsonValue& count) {
  if (count.is_null()) {
    return nullptr;
  }
  if (const std::optional<WholeCount> whole = whole_count(count)) {
    // Either alternative becomes a JSON number: 2 stays 2, and a value above int64's range is kept
    // as unsigned.
    return std::visit([](auto n) { return json::value(n); }, *whole);
  }
  // A count that is text, a fraction or too large for 64 bits is kept as its safe display text
  // rather than dropped.
  return json::value(to_safe_display_text(count));
}

std::string with_line_end(const json::object& object) {
  std::string text = json::serialize(object);
  text += '\n';
  return text;
}

}  // namespace

std::string json_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  json::array credits;
  credits.reserve(fields.usable_rows.size());
  for (const JsonObject* row : fields.usable_rows) {
    const CreditRowFields credit = read_credit_row_fields(*row);
    const std::optional<std::chrono::sys_seconds> granted = read_time_value(credit.granted_at);
    const std::optional<std::chrono::sys_seconds> expires = read_time_value(credit.expires_at);
    json::value expires_in = nullptr;
    if (expires) {
      // Whole seconds from the check to the expiry, negative once it has passed: an expiry at
      // 07:00 checked at 07:30 gives -1800.
      expires_in = (*expires - checked_at).count();
    }
    json::object item{
        {"status", text_or_null(credit.status)},
        {"title", text_or_null(credit.title)},
    };
    put_instant(item, "granted_at", granted);
    item["granted_at_local"] = local_text(credit.granted_at);
    put_instant(item, "expires_at", expires);
    item["expires_at_local"] = local_text(credit.expires_at);
    item["expires_in_seconds"] = std::move(expires_in);
    credits.push_back(std::move(item));
  }
  json::object object{
      {"available_count", count_value(*fields.available_count)},
      {"credits", std::move(credits)},
  };
  // The check time gets the three members of put_instant, with no "_local" text.
  put_instant(object, "checked_at", checked_at);
  return with_line_end(object);
}

std::string json_failure_form(std::string_view message, FailureKind kind,
                              std::chrono::sys_seconds checked_at) {
  const std::string_view kind_name = failure_kind_name(kind);
  // The message goes in without cleaning; serialization only escapes it for JSON.
  json::object object{
      {"error", json::string_view(message.data(), message.size())},
      {"error_kind", json::string_view(kind_name.data(), kind_name.size())},
  };
  put_instant(object, "checked_at", checked_at);
  return with_line_end(object);
}

}  // namespace varnicle
