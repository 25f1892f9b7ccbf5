// A time value -> describe_local_time, in a fixed zone with daylight saving.
//
// The result must fit the kind of value: "-" for null and the empty text, the
// display form for arrays and objects, and for numbers and texts either the
// time failure text or "YYYY-MM-DD HH:MM:SS (zone)" with every field in range.
// Texts are also tried with white space around them, which must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "fuzz/fuzz_support.hpp"
#include "report/internal/messages.hpp"
#include "report/local_time.hpp"
#include "report/safe_display_text.hpp"

namespace {

using varnicle::fuzz::require;

bool is_digits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

int field(std::string_view s, std::size_t at, std::size_t len) {
  return std::atoi(std::string(s.substr(at, len)).c_str());
}

// "YYYY-MM-DD HH:MM:SS (zone)" with a non-empty zone name in the parentheses.
bool is_description(std::string_view s) {
  if (s.size() < 23 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':' ||
      s.substr(19, 2) != " (" || s.back() != ')') {
    return false;
  }
  for (const std::size_t at : {0, 5, 8, 11, 14, 17}) {
    if (!is_digits(s.substr(at, at == 0 ? 4 : 2))) {
      return false;
    }
  }
  const int month = field(s, 5, 2), day = field(s, 8, 2);
  const int hour = field(s, 11, 2), minute = field(s, 14, 2), second = field(s, 17, 2);
  const std::string_view zone = s.substr(21, s.size() - 22);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 59 && !zone.empty() && zone.find_first_of("()") == std::string_view::npos;
}

std::string check(const varnicle::JsonValue& value) {
  std::string result = varnicle::describe_local_time(&value);
  const bool is_failure = result == varnicle::report_messages::TIME_FAILURE_TEXT;
  if (value.is_null() || (value.is_string() && value.as_string().empty())) {
    require(result == "-", "null and the empty text are described as -", result);
  } else if (value.is_array() || value.is_object()) {
    require(result == varnicle::display_form(value), "containers show their display form", result);
  } else if (value.is_string() && varnicle::fuzz::is_blank(value.as_string())) {
    require(is_failure, "blank text is the time failure text", result);
  } else {
    require(is_failure || is_description(result),
            "a number or text is a description or the time failure text", result);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with a daylight-saving name, so both of its names can occur.
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!varnicle::is_valid_utf8(bytes)) {
    return 0;
  }

  try {
    check(varnicle::parse_json(bytes));
  } catch (const varnicle::JsonSyntaxError&) {
  }

  // The raw bytes as a text value reach the ISO 8601 reader without JSON quoting.
  const std::string text(bytes);
  const std::string plain = check(varnicle::JsonValue(text));
  if (!text.empty()) {
    const std::string padded = check(varnicle::JsonValue(" \n\u3000" + text + "\t "));
    require(padded == plain, "white space around a text changes nothing", padded);
  }
  return 0;
}
