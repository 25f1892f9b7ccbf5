#include "report/credit_summary.hpp"

#include <cstdio>
#include <string_view>

#include "common/unicode.hpp"
#include "report/credit_fields.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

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
  out += to_safe_display_text(JsonValue(describe_local_time(value)));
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
  out += "사용 가능한 크레딧: ";
  out += to_safe_display_text(*fields.available_count);
  out += "\n\n";

  std::size_t number = 0;
  for (const JsonObject* row : fields.usable_rows) {
    const CreditRowFields credit = read_credit_row_fields(*row);
    ++number;
    out += "[크레딧 ";
    out += std::to_string(number);
    out += "]\n";
    append_field_line(out, "상태: ", credit.status);
    append_field_line(out, "제목: ", credit.title);
    append_time_line(out, "지급 시각: ", credit.granted_at);
    append_time_line(out, "만료 시각: ", credit.expires_at);
    out += '\n';
  }
  if (number == 0) {
    out += "크레딧: 없음";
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
