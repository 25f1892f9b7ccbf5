// The redirect policy of the reset-credit client.
//
// The Authorization header and the account id must only ever reach the
// endpoint's own host, so the client is built with a policy that follows no
// redirect at all: a 3xx response ends the exchange with its own status.
//
// Thread-safety: RejectRedirects holds no data; any number of threads may use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnicle {

// What the client knows about a redirect response when it asks its policy.
struct RedirectResponse {
  std::string_view request_url;  // the address that answered with the redirect
  long status_code;              // 300..399
  std::string_view location;     // where it points, resolved against request_url; may be empty
};

// A request the client would send next if a policy chose to follow a redirect.
struct FollowUpRequest {
  std::string url;
};

class RejectRedirects {
 public:
  // Returns no follow-up request, whatever the redirect's status, address or
  // headers, so no redirect is ever followed. Never throws.
  std::optional<FollowUpRequest> redirect_request(
      const RedirectResponse& /*redirect*/) const noexcept {
    return std::nullopt;
  }
};

}  // namespace varnicle
