// The header lines of the reset-credit request, exactly as they go on the wire.
//
// HTTP header values are bytes, and a line break or another control character
// in one would let outside text add headers or end the request early. The
// values are therefore checked and turned into their single-byte (Latin-1)
// form here, before the client sees them.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnicle::service_internal {

// A token or account id that cannot be sent as a header value. Its text names
// no value, so it is safe to keep for diagnosis; it is never a CheckFailure.
class HeaderValueRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Returns "Name: value" lines in the order the service expects: Authorization
// ("Bearer " and the token, unchanged), Accept, OpenAI-Beta, originator,
// User-Agent, and ChatGPT-Account-ID only when `account_id` is present and not
// empty. Throws HeaderValueRefused when the token or the account id is not
// UTF-8, or holds a control character (C0, DEL or C1) or a code point above
// U+00FF; U+00A0..U+00FF become their single Latin-1 byte.
std::vector<std::string> build_request_headers(const std::string& access_token,
                                               const std::optional<std::string>& account_id);

// Returns `text` (UTF-8) as Latin-1 bytes under the rules above. Throws
// HeaderValueRefused, naming `field` but never the value.
std::string to_header_value_bytes(const std::string& text, const char* field);

}  // namespace varnicle::service_internal
