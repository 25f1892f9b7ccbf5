#include "report/credit_summary.hpp"

#include <string_view>

#include "common/standard_streams.hpp"
#include "common/unicode.hpp"
#include "report/credit_fields.hpp"
#include "report/internal/messages.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

namespace messages = report_messages;

void append_field_line(std::string& out, std::string_view label, const JsonValue* value) {
  out += label;
  if (value != nullptr) {
    out += to_safe_display_text(*value);
  } else {
    out += '-';
  }
  out += '\n';
}

void append_time_line(std::string& out, std::string_view label, const JsonValue* value) {
  out += label;
  out += safe_display_text_of(describe_local_time(value));
  out += '\n';
}

}  // namespace

std::string render_credit_summary(const JsonObject& snapshot) {
  const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);

  // A block without values takes 74 bytes, one with values about twice that:
  // sizing the text for the smallest blocks spares the worst report (hundreds
  // of thousands of empty credits, tens of megabytes) its repeated regrowth,
  // and costs a realistic report at most one.
  std::string out;
  out.reserve(64 + fields.usable_rows.size() * 80);
  out += messages::AVAILABLE_COUNT_LABEL;
  out += to_safe_display_text(*fields.available_count);
  out += "\n\n";

  std::size_t number = 0;
  for (const JsonObject* row : fields.usable_rows) {
    const CreditRowFields credit = read_credit_row_fields(*row);
    ++number;
    out += messages::CREDIT_HEADING;
    out += std::to_string(number);
    out += "]\n";
    append_field_line(out, messages::STATUS_LABEL, credit.status);
    append_field_line(out, messages::TITLE_LABEL, credit.title);
    append_time_line(out, messages::GRANTED_AT_LABEL, credit.granted_at);
    append_time_line(out, messages::EXPIRES_AT_LABEL, credit.expires_at);
    out += '\n';
  }
  if (number == 0) {
    out += messages::NO_CREDITS;
  }

  out.resize(trim_trailing_white_space(out).size());
  return out;
}

void write_credit_summary(const JsonObject& snapshot) {
  write_standard_output(render_credit_summary(snapshot) + "\n");
}

}  // namespace varnicle
