#include "service/internal/credit_snapshot_body.hpp"

#include <exception>
#include <utility>

#include "common/check_failure.hpp"
#include "common/unicode.hpp"
#include "service/internal/messages.hpp"
#include "service/service_target.hpp"

namespace varnicle::service_internal {

JsonObject decode_credit_snapshot(std::string_view body) {
  if (body.size() > RESPONSE_SIZE_LIMIT) {
    throw CheckFailure(FailureKind::kResponse, service_messages::body_too_large());
  }
  if (!is_valid_utf8(body)) {
    throw CheckFailure(FailureKind::kResponse, service_messages::body_not_utf8());
  }
  JsonValue value;
  try {
    value = parse_json(body);
  } catch (const JsonSyntaxError&) {
    throw CheckFailure(FailureKind::kResponse, service_messages::body_not_json(),
                       std::current_exception());
  }
  if (!value.is_object()) {
    throw CheckFailure(FailureKind::kResponse, service_messages::body_not_object());
  }
  return std::move(value.as_object());
}

}  // namespace varnicle::service_internal
