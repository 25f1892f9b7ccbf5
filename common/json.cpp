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
//     commas, no NaN or Infinity, well-formed UTF-8; nesting is limited to
//     JSON_MAX_DEPTH.
//   - Boost 1.81 refuses an escaped surrogate that is not part of a pair, but
//     such text is valid JSON and its string must keep the code point. So the
//     text is fed to the parser in slices that stop at each such escape; while
//     the parser waits inside the string, the handler takes the surrogate
//     itself (in its generalised UTF-8 form), and the parser resumes after the
//     escape. Text without them is parsed in one call.
//   Any refusal, by Boost or by us, surfaces as JsonSyntaxError.
#include "common/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>

namespace varnicle {

// ---- JsonObject ---------------------------------------------------------------

// A slot holds a member's position plus one (zero marks an empty slot). Below
// 2^24 members the top byte of a slot also holds eight bits of the key's hash,
// so that probing past other keys seldom reads their members; the table stays
// four bytes a slot, small enough to stay in cache for 100,000 keys. It is kept
// at most half full, so probes stay short.
struct JsonObject::Index {
  std::vector<std::uint32_t> slots;
  bool wide = false;  // 2^24 members or more: positions take all 32 bits, no tag
};

namespace {

constexpr std::uint32_t kTagged = 1U << 24;

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::uint32_t tag_of(std::uint64_t hash, bool wide) {
  return wide ? 0U : static_cast<std::uint32_t>(hash >> 56) << 24;
}

std::size_t position_of(std::uint32_t slot, bool wide) {
  return (wide ? slot : slot & (kTagged - 1)) - 1;
}

// The slot that holds `key`, or the empty slot where it belongs.
std::size_t slot_for(const JsonObject::Index& index, const std::vector<JsonMember>& members,
                     std::string_view key, std::uint64_t hash) {
  const std::size_t mask = index.slots.size() - 1;
  const std::uint32_t tag = tag_of(hash, index.wide);
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = index.slots[i];
    if (slot == 0) {
      return i;
    }
    if ((index.wide || (slot & ~(kTagged - 1)) == tag) &&
        members[position_of(slot, index.wide)].key == key) {
      return i;
    }
  }
}

// Refills the index for `members` with room for at least `capacity` members.
void rebuild_index(JsonObject::Index& index, const std::vector<JsonMember>& members,
                   std::size_t capacity) {
  std::size_t size = 32;
  while (size < 2 * capacity) {
    size *= 2;
  }
  index.wide = capacity >= kTagged - 1;
  index.slots.assign(size, 0);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::uint64_t hash = hash_of(members[i].key);
    index.slots[slot_for(index, members, members[i].key, hash)] =
        tag_of(hash, index.wide) | static_cast<std::uint32_t>(i + 1);
  }
}

}  // namespace

JsonObject::JsonObject() = default;
JsonObject::JsonObject(const JsonObject& other)
    : members_(other.members_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    *this = JsonObject(other);
  }
  return *this;
}
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

const JsonValue* JsonObject::find(std::string_view key) const {
  if (!index_) {
    for (const auto& m : members_) {
      if (m.key == key) {
        return &m.value;
      }
    }
    return nullptr;
  }
  const std::uint32_t slot = index_->slots[slot_for(*index_, members_, key, hash_of(key))];
  return slot == 0 ? nullptr : &members_[position_of(slot, index_->wide)].value;
}

void JsonObject::reserve(std::size_t n) {
  members_.reserve(n);
  if (n > kIndexThreshold && (!index_ || index_->slots.size() < 2 * n)) {
    if (!index_) {
      index_ = std::make_unique<Index>();
    }
    rebuild_index(*index_, members_, n);
  }
}

void JsonObject::insert_or_assign(std::string key, JsonValue value) {
  const std::uint64_t hash = index_ ? hash_of(key) : 0;
  insert_hashed(std::move(key), std::move(value), hash);
}

void JsonObject::insert_hashed(std::string key, JsonValue value, std::uint64_t hash) {
  if (!index_) {
    for (auto& m : members_) {
      if (m.key == key) {
        m.value = std::move(value);
        return;
      }
    }
    members_.push_back(JsonMember{std::move(key), std::move(value)});
    if (members_.size() > kIndexThreshold) {
      index_ = std::make_unique<Index>();
      rebuild_index(*index_, members_, members_.size());
    }
    return;
  }
  if (members_.size() >= 0xFFFFFFFEU) {
    throw std::length_error("a JSON object cannot hold that many members");
  }
  if (2 * (members_.size() + 1) > index_->slots.size()) {
    rebuild_index(*index_, members_, 2 * (members_.size() + 1));
  }
  const std::size_t at = slot_for(*index_, members_, key, hash);
  if (index_->slots[at] != 0) {
    members_[position_of(index_->slots[at], index_->wide)].value = std::move(value);
    return;
  }
  members_.push_back(JsonMember{std::move(key), std::move(value)});
  index_->slots[at] = tag_of(hash, index_->wide) | static_cast<std::uint32_t>(members_.size());
}

void JsonObject::insert_or_assign_all(std::string* keys, JsonValue* values, std::size_t count) {
  reserve(members_.size() + count);
  if (!index_) {
    for (std::size_t i = 0; i < count; ++i) {
      insert_hashed(std::move(keys[i]), std::move(values[i]), 0);
    }
    return;
  }
  // Each insert reads one slot at a random place in a table larger than the
  // cache: hashing a few keys ahead and prefetching their slots hides most of
  // that wait. The table is already big enough, so slots do not move meanwhile.
  constexpr std::size_t kAhead = 8;
  std::uint64_t hashes[kAhead];
  const auto prefetch = [&](std::size_t i) {
    hashes[i % kAhead] = hash_of(keys[i]);
    __builtin_prefetch(&index_->slots[hashes[i % kAhead] & (index_->slots.size() - 1)]);
  };
  for (std::size_t i = 0; i < count && i < kAhead; ++i) {
    prefetch(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t hash = hashes[i % kAhead];
    if (i + kAhead < count) {
      prefetch(i + kAhead);
    }
    insert_hashed(std::move(keys[i]), std::move(values[i]), hash);
  }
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
    if (text[i] != '0') {
      seen_nonzero = true;
    }
    if (seen_nonzero) {
      ++int_digits;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (seen_nonzero) {
        continue;
      }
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
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i++] == '-';
    }
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000LL) {
        exponent = exponent * 10 + (text[i] - '0');
      }
    }
    if (negative) {
      exponent = -exponent;
    }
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
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return on_number(s); }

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

  bool on_number(bj::string_view last) {
    number_.append(last.data(), last.size());
    const bool integral = number_.find_first_of(".eE") == std::string::npos;
    JsonValue value = integral ? JsonValue(JsonInteger{number_ == "-0" ? "0" : number_})
                               : JsonValue(to_double(number_));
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
    JsonObject object;
    object.insert_or_assign_all(keys_.data() + frame.first_key, values_.data() + frame.first_value,
                                values_.size() - frame.first_value);
    values_.resize(frame.first_value);
    keys_.resize(frame.first_key);
    return place(std::move(object));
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
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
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
