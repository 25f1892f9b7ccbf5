// The redirect policy of the reset-credit client.
//
// The Authorization header and the account id must only ever reach the
// endpoint's own host, so the client follows no redirect at all: a 3xx response
// ends the exchange with its own status.
//
// Where that is made sure: in the exchange (service/internal/https_exchange.cpp),
// which tells curl to follow nothing and ends the transfer at the end of every
// 3xx head, so that one request is sent and no code path sends a second. This
// policy is the client's redirect hook, told of each redirect response once
// the exchange has refused it; its answer is, by its type, no follow-up
// request. No policy can ask for more: there is none to put in its place, and
// nothing that could send what it asked for.
//
// Thread-safety: RejectRedirects holds no data; any number of threads may use it.
#pragma once

#include <optional>
#include <string_view>

namespace varnicle::service_internal {

// What the client knows about a redirect response when it tells its policy.
struct RedirectResponse {
  std::string_view request_url;  // the address that answered with the redirect
  long status_code;              // 300..399
  std::string_view location;     // where it points, resolved against request_url; may be empty
};

class RejectRedirects {
 public:
  // Answers every redirect, whatever its status, address or headers, with no
  // follow-up request. Never throws.
  std::nullopt_t redirect_request(const RedirectResponse& /*redirect*/) const noexcept {
    return std::nullopt;
  }
};

}  // namespace varnicle::service_internal
