// parse_json: Boost.JSON's strict SAX parser driving a handler of ours.
//
// Handler contract
//   Values are built bottom-up on an explicit stack of open containers, so the
//   depth of the text never becomes depth of the C++ call stack while parsing.
//   - Objects keep members in the order their keys first occur. A repeated key
//     keeps its first place and takes its last value (JsonObject's index makes
//     that check O(1), so 100,000 keys cost no more than 100,000 inserts).
//   - Numbers arrive with their own text. A number written without fraction or
//     exponent is kept as that text, whatever its length (-0 becomes 0); every
//     other number is converted from its text with std::from_chars, which is
//     correctly rounded where Boost 1.81's own conversion is not. Out-of-range
//     values become an infinity or a zero of their sign.
//   - The default limits are Boost's strict ones: no comments, no trailing
//     commas, no NaN or Infinity, well-formed UTF-8 and UTF-16 escapes only (an
//     escaped lone surrogate is refused); nesting is limited to JSON_MAX_DEPTH.
//   Any refusal, by Boost or by us, surfaces as JsonSyntaxError.
#include "common/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace varnicle {

// ---- JsonObject ---------------------------------------------------------------

JsonObject::JsonObject() = default;
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

const JsonValue* JsonObject::find(std::string_view key) const {
  if (members_.size() <= kIndexThreshold) {
    for (const auto& m : members_) {
      if (m.key == key) return &m.value;
    }
    return nullptr;
  }
  const auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &members_[it->second].value;
}

void JsonObject::insert_or_assign(std::string key, JsonValue value) {
  if (members_.size() <= kIndexThreshold) {
    for (auto& m : members_) {
      if (m.key == key) {
        m.value = std::move(value);
        return;
      }
    }
    members_.push_back(JsonMember{std::move(key), std::move(value)});
    if (members_.size() > kIndexThreshold) {
      index_.reserve(members_.size() * 2);
      for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].key, i);
    }
    return;
  }
  const auto [it, inserted] = index_.try_emplace(key, members_.size());
  if (!inserted) {
    members_[it->second].value = std::move(value);
    return;
  }
  members_.push_back(JsonMember{std::move(key), std::move(value)});
}

std::size_t JsonObject::size() const noexcept { return members_.size(); }
std::vector<JsonMember>::const_iterator JsonObject::begin() const noexcept {
  return members_.begin();
}
std::vector<JsonMember>::const_iterator JsonObject::end() const noexcept { return members_.end(); }

bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

// ---- the reader -----------------------------------------------------------------

namespace {

namespace bj = boost::json;

// The decimal exponent of the leading digit of a JSON number's text that
// std::from_chars found out of range: positive means it overflowed, negative
// that it underflowed. Saturates rather than overflowing on absurd exponents.
long long leading_exponent(std::string_view text) {
  std::size_t i = (text.front() == '-') ? 1 : 0;
  long long int_digits = 0;  // significant digits before the point
  long long leading_zeros = 0;
  bool seen_nonzero = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (seen_nonzero) continue;
      if (text[i] == '0') {
        ++leading_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return int_digits > 0 ? exponent + int_digits - 1 : exponent - leading_zeros - 1;
}

double to_double(std::string_view text) {
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    const double magnitude =
        leading_exponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw JsonSyntaxError("number out of the reader's grammar");
  }
  return d;
}

class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  JsonValue take_result() { return std::move(result_); }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_object_begin(bj::error_code&) {
    open_.push_back(Frame{JsonValue(JsonObject{}), std::move(pending_key_)});
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) { return close_container(); }
  bool on_array_begin(bj::error_code&) {
    open_.push_back(Frame{JsonValue(JsonArray{}), std::move(pending_key_)});
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) { return close_container(); }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    pending_key_ = std::move(buffer_);
    buffer_.clear();
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    std::string text = std::move(buffer_);
    buffer_.clear();
    return add(JsonValue(std::move(text)));
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return on_number(s); }

  bool on_bool(bool b, bj::error_code&) { return add(JsonValue(b)); }
  bool on_null(bj::error_code&) { return add(JsonValue(nullptr)); }

  // Comments are refused by the options; these only satisfy the interface.
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  struct Frame {
    JsonValue container;
    std::string key;  // the key this container is stored under in its parent
  };

  bool on_number(bj::string_view last) {
    number_.append(last.data(), last.size());
    const bool integral = number_.find_first_of(".eE") == std::string::npos;
    JsonValue value = integral ? JsonValue(JsonInteger{number_ == "-0" ? "0" : number_})
                               : JsonValue(to_double(number_));
    number_.clear();
    return add(std::move(value));
  }

  bool add(JsonValue value) { return place(std::move(value), std::move(pending_key_)); }

  bool place(JsonValue value, std::string key) {
    if (open_.empty()) {
      result_ = std::move(value);
      return true;
    }
    JsonValue& parent = open_.back().container;
    if (parent.is_object()) {
      parent.as_object().insert_or_assign(std::move(key), std::move(value));
    } else {
      parent.as_array().push_back(std::move(value));
    }
    return true;
  }

  bool close_container() {
    Frame done = std::move(open_.back());
    open_.pop_back();
    return place(std::move(done.container), std::move(done.key));
  }

  std::vector<Frame> open_;
  std::string pending_key_;
  std::string buffer_;
  std::string number_;
  JsonValue result_;
};

}  // namespace

JsonValue parse_json(std::string_view text) {
  bj::parse_options options;
  options.max_depth = JSON_MAX_DEPTH;
  bj::basic_parser<ValueBuilder> parser(options);
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) throw JsonSyntaxError(ec.message());
  if (used != text.size()) throw JsonSyntaxError("unexpected text after the JSON value");
  return parser.handler().take_result();
}

}  // namespace varnicle
