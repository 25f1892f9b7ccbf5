/*
 * Builds the one-line JSON that a waybar module reads, for a snapshot, a failed check or a usage
 * error. All three go through module_line. It escapes the text and tooltip for Pango, copies the
 * first class into "alt", serialises the object with Boost.JSON and ends the line in LF.
 */
#include "cli/waybar_form.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <optional>

#include "cli/credit_figures.hpp"
#include "cli/failure_kinds.hpp"
#include "report/credit_fields.hpp"
#include "report/credit_summary.hpp"

namespace varnicle {
namespace {

namespace json = boost::json;

std::string module_line(std::string_view text, std::string_view tooltip, json::array classes) {
  // The first class is copied before classes is moved into the object. Each caller here passes at
  // least one class.
  json::value alt = classes.front();
  std::string line = json::serialize(json::object{
      {"text", escape_pango_markup(text)},
      {"tooltip", escape_pango_markup(tooltip)},
      {"class", std::move(classes)},
      {"alt", std::move(alt)},
  });
  line += '\n';
  return line;
}

}  // namespace

std::string escape_pango_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The text is escaped byte by byte. UTF-8 multi-byte sequences contain none of these five ASCII
  // bytes, so they pass unchanged. For example, "a<b" becomes "a&lt;b".
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string waybar_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                        std::chrono::hours warn_within) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
  const std::optional<WholeCount> count = whole_count(*fields.available_count);
  json::array classes;
  // A count that is not an integer gives the text "?" and the class "none".
  classes.emplace_back(count && is_positive(*count) ? "available" : "none");
  const std::optional<std::chrono::sys_seconds> soonest = soonest_available_expiry(fields);
  // With a 72h window, an expiry 24h ahead is marked expiring and one 100h ahead is not. An expiry
  // already past gives a negative gap, so it is always marked.
  if (soonest && *soonest - checked_at <= warn_within) {
    classes.emplace_back("expiring");
  }
  return module_line(count ? decimal_text(*count) : "?", render_credit_summary(snapshot),
                     std::move(classes));
}

std::string waybar_failure_form(std::string_view message, FailureKind kind) {
  const std::string_view kind_name = failure_kind_name(kind);
  // The kind's name becomes the second class, for example ["error", "network"].
  return module_line("?", message,
                     json::array{"error", json::string_view(kind_name.data(), kind_name.size())});
}

std::string waybar_usage_error_form(std::string_view message) {
  return module_line("?", message, json::array{"error", "usage"});
}

}  // namespace varnicle
