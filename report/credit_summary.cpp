#include "report/credit_summary.hpp"

#include <cstdio>
#include <string_view>

#include "common/unicode.hpp"
#include "report/internal/messages.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

namespace messages = internal::report_messages;

// The value of the first of `first`, `second` present in `row` (null counts as
// present), or nullptr when neither is.
const JsonValue* first_present(const JsonObject& row, std::string_view first,
                               std::string_view second) {
  if (const JsonValue* v = row.find(first)) {
    return v;
  }
  return row.find(second);
}

void append_field_line(std::string& out, std::string_view label, const JsonObject& row,
                       std::string_view key) {
  out += label;
  if (const JsonValue* v = row.find(key)) {
    out += to_safe_display_text(*v);
  } else {
    out += '-';
  }
  out += '\n';
}

void append_time_line(std::string& out, std::string_view label, const JsonObject& row,
                      std::string_view snake_key, std::string_view camel_key) {
  out += label;
  out += to_safe_display_text(
      JsonValue(describe_local_time(first_present(row, snake_key, camel_key))));
  out += '\n';
}

}  // namespace

std::string render_credit_summary(const JsonObject& snapshot) {
  const JsonValue* count = snapshot.find("available_count");
  if (count != nullptr && count->is_null()) {
    count = nullptr;
  }

  const JsonValue* rows = nullptr;
  const JsonValue* section_value = snapshot.find("rateLimitResetCredits");
  if (section_value != nullptr && section_value->is_object()) {
    const JsonObject& section = section_value->as_object();
    if (count == nullptr) {
      count = first_present(section, "availableCount", "available_count");
      if (count != nullptr && count->is_null()) {
        count = nullptr;
      }
    }
    rows = section.find("credits");
  } else {
    rows = snapshot.find("credits");
  }
  if (count == nullptr) {
    count = snapshot.find("availableCount");
    static const JsonValue zero = JsonValue::integer(0);
    if (count == nullptr) {
      count = &zero;
    }
  }

  std::string out;
  if (rows != nullptr && rows->is_array()) {
    // A block without values takes 74 bytes, one with values about twice that:
    // sizing the text for the smallest blocks spares the worst report (hundreds
    // of thousands of empty credits, tens of megabytes) its repeated regrowth,
    // and costs a realistic report at most one.
    std::size_t blocks = 0;
    for (const JsonValue& row : rows->as_array()) {
      blocks += row.is_object() ? 1 : 0;
    }
    out.reserve(64 + blocks * 80);
  }
  out += messages::AVAILABLE_COUNT_LABEL;
  out += to_safe_display_text(*count);
  out += "\n\n";

  std::size_t number = 0;
  if (rows != nullptr && rows->is_array()) {
    for (const JsonValue& row_value : rows->as_array()) {
      if (!row_value.is_object()) {
        continue;
      }
      const JsonObject& row = row_value.as_object();
      ++number;
      out += messages::CREDIT_HEADING;
      out += std::to_string(number);
      out += "]\n";
      append_field_line(out, messages::STATUS_LABEL, row, "status");
      append_field_line(out, messages::TITLE_LABEL, row, "title");
      append_time_line(out, messages::GRANTED_AT_LABEL, row, "granted_at", "grantedAt");
      append_time_line(out, messages::EXPIRES_AT_LABEL, row, "expires_at", "expiresAt");
      out += '\n';
    }
  }
  if (number == 0) {
    out += messages::NO_CREDITS;
  }

  out.resize(trim_trailing_white_space(out).size());
  return out;
}

void write_credit_summary(const JsonObject& snapshot) {
  const std::string text = render_credit_summary(snapshot);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace varnicle
