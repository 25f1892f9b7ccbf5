// The reset-credit request: one authenticated HTTPS GET to the Codex backend.
//
// Every redirect is refused, so the Authorization header never reaches another
// address; each blocking network wait is bounded, and so is the whole exchange;
// TLS older than 1.2 is refused whatever the TLS library's configuration
// allows; at most RESPONSE_SIZE_LIMIT bytes of body are accepted; only a UTF-8
// JSON object is a snapshot. Expected failures are CheckFailures with finished
// Korean messages that never quote the token, the account id, a header, an
// error body or a proxy's credentials.
//
// Example:
//   JsonObject s = download_credit_snapshot(token, account_id);   // the service
//   ServiceTarget local{"https://127.0.0.1:8443/backend-api/wham/rate-limit-reset-credits",
//                       "tests/data/service/ca.pem", std::chrono::milliseconds(500)};
//   JsonObject t = download_credit_snapshot(local, token, std::nullopt);  // tests
//
// Thread-safety: keeps no state; each call builds and closes its own connection.
// Blocks its thread until the exchange ends; call it off the UI thread.
#pragma once

#include <optional>
#include <string>

#include "common/json.hpp"
#include "service/service_target.hpp"

namespace varnicle {

// Fetches the credit snapshot from RESET_CREDIT_ENDPOINT with the system's
// trusted roots and the NETWORK_TIMEOUT_SECONDS limit.
JsonObject download_credit_snapshot(const std::string& access_token,
                                    const std::optional<std::string>& account_id);

// Same, against `target`; the test seam. Returns the response body's JSON
// object. Throws CheckFailure for a refused redirect (any 3xx; none is
// followed), an HTTP status outside 2xx, a failure of the proxy itself (its
// name, its connection, a setting curl cannot use, a refused tunnel, its 407,
// or its automatic configuration not answering in time; a fixed reason that
// names the proxy's host and port and never its user or password), any other
// network failure (resolving, connecting, TLS, sending; with curl's reason,
// cleared of proxy credentials), a wait for data that outlasts
// `target.timeout` or an exchange that outlasts WHOLE_EXCHANGE_TIMEOUTS times
// it, a body over RESPONSE_SIZE_LIMIT bytes, a body that is not UTF-8, not
// JSON or not an object. Throws another exception, never a CheckFailure, for anything else:
// a std::runtime_error for a reset or close after the request was sent or a
// malformed response (HttpsExchangeError, service/internal/https_exchange.hpp),
// and a std::invalid_argument for a token or account id holding a control
// character or a code point above U+00FF (HeaderValueRefused,
// service/internal/request_headers.hpp), before anything is sent.
JsonObject download_credit_snapshot(const ServiceTarget& target, const std::string& access_token,
                                    const std::optional<std::string>& account_id);

}  // namespace varnicle
