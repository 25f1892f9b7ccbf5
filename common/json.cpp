// parse_json: Boost.JSON's strict SAX parser driving a handler of ours.
//
// Handler contract
//   Values are built bottom-up on an explicit stack of open containers, so the
//   depth of the text never becomes depth of the C++ call stack while parsing.
//   - Objects keep members in the order their keys first occur. A repeated key
//     keeps its first place and takes its last value. Members wait on the
//     reader's stacks until their object closes; the object then folds repeated
//     keys once (a hash map of its keys above a few members, so 100,000 keys
//     cost 100,000 look-ups) and is searched linearly from then on.
//   - Numbers arrive with their own text. A number written without fraction or
//     exponent is kept as that text, whatever its length (-0 becomes 0); every
//     other number is converted from its text with std::from_chars, which is
//     correctly rounded where Boost 1.81's own conversion is not. Out-of-range
//     values become an infinity or a zero of their sign; which of the two, Boost's
//     own value for the number tells.
//   - The default limits are Boost's strict ones: no comments, no trailing
//     commas, no NaN or Infinity, well-formed UTF-8; nesting is limited to
//     JSON_MAX_DEPTH. Strings, keys, arrays and objects may be of any size that
//     memory allows (the handler's max_*_size are unbounded).
//   - Boost 1.81 refuses an escaped surrogate that is not part of a pair, but
//     such text is valid JSON and its string must keep the code point. So the
//     text is fed to the parser in slices that stop at each such escape; while
//     the parser waits inside the string, the handler takes the surrogate
//     itself (in its generalised UTF-8 form), and the parser resumes after the
//     escape. Text without them is parsed in one call.
//   Any refusal, by Boost or by us, surfaces as JsonSyntaxError.
#include "common/json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <system_error>

#include "common/ascii.hpp"

namespace varnicle {

// ---- JsonObject ---------------------------------------------------------------

namespace {

// Up to this many members, repeated keys are found by comparing each key with
// the ones before it; above, through a hash map of the keys seen. Measured on
// objects of 2 to 32 short keys, the two ways cost the same at 11 or 12 members
// (the map's own allocation against the comparisons' square).
constexpr std::size_t LINEAR_FOLD_LIMIT = 12;

}  // namespace

JsonObject::JsonObject(std::vector<JsonMember> members) : members_(std::move(members)) {
  // A later occurrence of a key hands its value to the first one and is noted
  // here, to be dropped once every key has been looked at (the map's keys view
  // the members' own, which must not move meanwhile). Text seldom repeats keys.
  std::vector<std::size_t> repeats;
  const std::size_t count = members_.size();
  const auto fold = [&](std::size_t first, std::size_t later) {
    members_[first].value = std::move(members_[later].value);
    repeats.push_back(later);
  };
  if (count <= LINEAR_FOLD_LIMIT) {
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members_[j].key == members_[i].key) {
          fold(j, i);
          break;
        }
      }
    }
  } else {
    boost::unordered_flat_map<std::string_view, std::size_t> first;
    first.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto [at, fresh] = first.try_emplace(members_[i].key, i);
      if (!fresh) {
        fold(at->second, i);
      }
    }
  }
  if (repeats.empty()) {
    return;
  }
  std::size_t kept = repeats.front();
  auto next_repeat = repeats.begin();
  for (std::size_t i = kept; i < count; ++i) {
    if (next_repeat != repeats.end() && *next_repeat == i) {
      ++next_repeat;
    } else {
      members_[kept++] = std::move(members_[i]);
    }
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
}

const JsonValue* JsonObject::find(std::string_view key) const {
  for (const JsonMember& m : members_) {
    if (m.key == key) {
      return &m.value;
    }
  }
  return nullptr;
}

void JsonObject::insert_or_assign(std::string key, JsonValue value) {
  for (JsonMember& m : members_) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  members_.push_back(JsonMember{std::move(key), std::move(value)});
}

// ---- the reader -----------------------------------------------------------------

namespace {

namespace bj = boost::json;

// The binary64 value nearest to a JSON number's text. `estimate` is Boost's own
// reading of the same text: not always correctly rounded, but close enough to
// tell a number that overflowed (huge) from one that underflowed (tiny) when
// std::from_chars finds it out of range.
double to_double(std::string_view text, double estimate) {
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    const double magnitude =
        std::fabs(estimate) > 1.0 ? std::numeric_limits<double>::infinity() : 0.0;
    return text.front() == '-' ? -magnitude : magnitude;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw JsonSyntaxError("number out of the reader's grammar");
  }
  return d;
}

class ValueBuilder {
 public:
  // basic_parser looks these up by these names, so they keep Boost's style.
  // NOLINTBEGIN(readability-identifier-naming)
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  // NOLINTEND(readability-identifier-naming)

  // Small documents are the usual case: room for them up front saves the
  // stacks their first few regrowths.
  ValueBuilder() {
    values_.reserve(32);
    keys_.reserve(32);
    open_.reserve(8);
  }

  JsonValue take_result() { return std::move(result_); }

  // Appends a surrogate code point to the string or key being read, as the
  // three bytes that UTF-8's pattern gives it.
  void take_surrogate(char32_t unit) {
    buffer_ += static_cast<char>(0xE0 | (unit >> 12));
    buffer_ += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    buffer_ += static_cast<char>(0x80 | (unit & 0x3F));
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_object_begin(bj::error_code&) { return open(); }
  bool on_object_end(std::size_t, bj::error_code&) { return close_object(); }
  bool on_array_begin(bj::error_code&) { return open(); }
  bool on_array_end(std::size_t, bj::error_code&) { return close_array(); }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  // A key goes straight onto the key stack: the value that follows is its own.
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    if (buffer_.empty()) {
      keys_.emplace_back(s.data(), s.size());
    } else {
      buffer_.append(s.data(), s.size());
      keys_.push_back(std::move(buffer_));
      buffer_.clear();
    }
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    if (buffer_.empty()) {
      return place(std::string(s.data(), s.size()));
    }
    buffer_.append(s.data(), s.size());
    std::string text = std::move(buffer_);
    buffer_.clear();
    return place(std::move(text));
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return on_number(s, 0.0); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return on_number(s, 0.0); }
  // Boost reads integers too long for 64 bits as doubles too; on_number looks
  // at the text, so they stay exact.
  bool on_double(double estimate, bj::string_view s, bj::error_code&) {
    return on_number(s, estimate);
  }

  bool on_bool(bool b, bj::error_code&) { return place(b); }
  bool on_null(bj::error_code&) { return place(nullptr); }

  // Comments are refused by the options; these only satisfy the interface.
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  // An open container: where its members start on the shared stacks. (Its own
  // key, when its parent is an object, lies on the key stack just below.)
  struct Frame {
    std::size_t first_value;
    std::size_t first_key;
  };

  bool on_number(bj::string_view last, double estimate) {
    number_.append(last.data(), last.size());
    const bool integral = number_.find_first_of(".eE") == std::string::npos;
    JsonValue value = integral ? JsonValue(JsonInteger{number_ == "-0" ? "0" : number_})
                               : JsonValue(to_double(number_, estimate));
    number_.clear();
    return place(std::move(value));
  }

  bool open() {
    open_.push_back(Frame{values_.size(), keys_.size()});
    return true;
  }

  // Members of every open container wait on two shared stacks (values, and
  // keys for object members) and move into a container of exactly their number
  // when it closes, as Boost's own DOM parser does: no container grows by
  // reallocation, whatever its size, and the stacks' memory is reused.
  bool close_array() {
    const Frame frame = open_.back();
    open_.pop_back();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.first_value);
    JsonArray array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
    values_.erase(first, values_.end());
    return place(std::move(array));
  }

  bool close_object() {
    const Frame frame = open_.back();
    open_.pop_back();
    if (frame.first_value == values_.size()) {
      return place(JsonObject());  // "{}": common in lists, and nothing to fold
    }
    std::vector<JsonMember> members;
    members.reserve(values_.size() - frame.first_value);
    for (std::size_t v = frame.first_value, k = frame.first_key; v < values_.size(); ++v, ++k) {
      members.push_back(JsonMember{std::move(keys_[k]), std::move(values_[v])});
    }
    values_.resize(frame.first_value);
    keys_.resize(frame.first_key);
    return place(JsonObject(std::move(members)));
  }

  template <class T>
  bool place(T&& value) {
    if (open_.empty()) {
      result_ = JsonValue(std::forward<T>(value));
    } else {
      values_.emplace_back(std::forward<T>(value));
    }
    return true;
  }

  std::vector<JsonValue> values_;
  std::vector<std::string> keys_;
  std::vector<Frame> open_;
  std::string buffer_;
  std::string number_;
  JsonValue result_;
};

}  // namespace

namespace {

struct LoneSurrogateEscape {
  std::size_t at;  // offset of the backslash; the escape is six bytes long
  char32_t unit;
};

std::optional<char32_t> hex_unit(std::string_view text, std::size_t at) {
  if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const std::optional<int> digit = hex_digit_value(text[i]);
    if (!digit) {
      return std::nullopt;
    }
    unit = (unit << 4) | static_cast<char32_t>(*digit);
  }
  return unit;
}

// The escapes of surrogates without their partner, inside strings, in order.
// Only quotes and backslashes decide what is inside a string; where the text
// is not JSON the parser refuses it before it reaches a cut.
std::vector<LoneSurrogateEscape> find_lone_surrogate_escapes(std::string_view text) {
  std::vector<LoneSurrogateEscape> found;
  if (text.find('\\') == std::string_view::npos) {
    return found;
  }
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') {
      continue;
    }
    const auto unit = hex_unit(text, i);
    if (!unit && i + 1 < text.size() && text[i + 1] == 'u') {
      // A \u without four hex digits: the parser refuses the text there, and a
      // cut after it would let the following text complete the escape.
      break;
    }
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      ++i;  // skip the escaped character, whatever it is
      continue;
    }
    if (*unit <= 0xDBFF) {
      const auto next = hex_unit(text, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;  // a proper pair
        continue;
      }
    }
    found.push_back({i, *unit});
    i += 5;
  }
  return found;
}

}  // namespace

JsonValue parse_json(std::string_view text) {
  bj::parse_options options;
  options.max_depth = JSON_MAX_DEPTH;
  bj::basic_parser<ValueBuilder> parser(options);
  bj::error_code ec;
  std::size_t from = 0;
  for (const LoneSurrogateEscape& escape : find_lone_surrogate_escapes(text)) {
    if (escape.at > from) {
      const std::size_t used = parser.write_some(true, text.data() + from, escape.at - from, ec);
      if (ec) {
        throw JsonSyntaxError(ec.message());
      }
      // The value ended inside this slice, and the escape still lies ahead.
      if (used != escape.at - from) {
        throw JsonSyntaxError("unexpected text after the JSON value");
      }
    }
    parser.handler().take_surrogate(escape.unit);
    from = escape.at + 6;
  }
  const std::size_t used = parser.write_some(false, text.data() + from, text.size() - from, ec);
  if (ec) {
    throw JsonSyntaxError(ec.message());
  }
  if (used != text.size() - from) {
    throw JsonSyntaxError("unexpected text after the JSON value");
  }
  return parser.handler().take_result();
}

}  // namespace varnicle
