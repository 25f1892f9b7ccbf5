// Response body bytes -> decode_credit_snapshot.
//
// Each refusal is the CheckFailure for the first rule the bytes break, checked
// in the promised order (UTF-8, then JSON, then object), and an accepted body
// yields exactly the object the JSON reader reads from it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "fuzz/fuzz_support.hpp"
#include "service/internal/credit_snapshot_body.hpp"
#include "service/internal/messages.hpp"

namespace {

using varnicle::fuzz::require;
namespace messages = varnicle::service_messages;

bool cause_is_syntax_error(const varnicle::CheckFailure& failure) {
  try {
    if (failure.cause()) {
      std::rethrow_exception(failure.cause());
    }
  } catch (const varnicle::JsonSyntaxError&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // libFuzzer's inputs stay far below RESPONSE_SIZE_LIMIT; the size rule has
  // its own tests on the loopback server.
  const bool utf8 = varnicle::is_valid_utf8(body);
  varnicle::JsonValue expected;
  bool json = false;
  if (utf8) {
    try {
      expected = varnicle::parse_json(body);
      json = true;
    } catch (const varnicle::JsonSyntaxError&) {
    }
  }

  try {
    const varnicle::JsonObject snapshot = varnicle::service_internal::decode_credit_snapshot(body);
    require(json && expected.is_object(), "only a JSON object is accepted", body);
    require(snapshot == expected.as_object(), "the snapshot is the object the body holds", body);
  } catch (const varnicle::CheckFailure& failure) {
    const std::string& m = failure.message();
    if (!utf8) {
      require(m == messages::body_not_utf8(), "bytes that are not UTF-8", body);
    } else if (!json) {
      require(m == messages::body_not_json(), "text that is not JSON", body);
      require(cause_is_syntax_error(failure), "the JSON refusal keeps its cause", body);
    } else {
      require(!expected.is_object() && m == messages::body_not_object(),
              "a value that is no object", body);
    }
  }
  return 0;
}
