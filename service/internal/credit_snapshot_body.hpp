// Turning the bytes of a 2xx response body into the credit snapshot.
//
// This is the part of the reset-credit request that judges what the server
// sent, separated from the network so it can be driven with any bytes at all.
//
// Thread-safety: a pure function of its argument.
#pragma once

#include <string_view>

#include "common/json.hpp"

namespace varnicle::service_internal {

// Returns the JSON object that `body` holds. Throws CheckFailure, checking in
// this order: more than RESPONSE_SIZE_LIMIT bytes (the size message, whatever
// the bytes are); not strict UTF-8 (the UTF-8 message; a byte-order mark is
// well-formed and so fails later as JSON); not exactly one JSON value (the JSON
// message, with the JsonSyntaxError kept as its cause); a value that is not an
// object (the unexpected-format message). Never throws anything else but
// std::bad_alloc.
JsonObject decode_credit_snapshot(std::string_view body);

}  // namespace varnicle::service_internal
