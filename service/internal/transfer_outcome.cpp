#include "service/internal/transfer_outcome.hpp"

#include <curl/curl.h>

#include <utility>

#include "service/internal/credential_scrubbing.hpp"

namespace varnicle::internal {
namespace {

// Failures of reaching the server: resolving, connecting (a proxy tunnel
// included), TLS and its certificate checks, sending. A receive error or a
// time-out counts here only while the connection is still being set up, where
// curl reports a refused proxy tunnel and the connect time-out with them.
bool is_network_failure(CURLcode code, bool tls_established) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CIPHER:
    case CURLE_PROXY:
    case CURLE_SEND_ERROR:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return !tls_established;
    default:
      return false;
  }
}

}  // namespace

ExchangeOutcome classify_transfer(TransferFacts facts, std::string_view request_url,
                                  const RejectRedirects& redirects) {
  ExchangeOutcome outcome;
  const auto code = static_cast<CURLcode>(facts.code);
  if (facts.refused_status != 0) {
    outcome.kind = ExchangeOutcome::Kind::kHttpFailure;
    outcome.status_code = facts.refused_status;
    if (outcome.status_code <= 399) {
      // A redirect, refused already: the exchange had curl follow nothing and
      // ended the transfer at the end of this head, so no second request went
      // anywhere. The policy is told of it, as of every redirect response, and
      // answers, by its type, with no follow-up request: nothing is left to do.
      redirects.redirect_request({request_url, outcome.status_code, facts.redirect_location});
    }
    return outcome;
  }
  if (code == CURLE_OK) {
    outcome.body = std::move(facts.body);
    return outcome;
  }
  if (code == CURLE_WRITE_ERROR && facts.too_large) {
    outcome.kind = ExchangeOutcome::Kind::kTooLarge;
    outcome.body = std::move(facts.body);
    return outcome;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && facts.expired != TimeLimit::kNone) {
    outcome.kind = ExchangeOutcome::Kind::kTimeout;
    return outcome;
  }
  if (is_network_failure(code, facts.tls_established)) {
    outcome.kind = ExchangeOutcome::Kind::kNetworkFailure;
    // curl fills its error buffer for nearly every failure; where it did not,
    // its description of the code is still its reason. The error text can
    // quote a proxy setting as the user wrote it, password and all.
    if (!facts.error_text.empty()) {
      outcome.reason = without_credentials(facts.error_text, facts.proxy_settings);
    } else if (const char* text = curl_easy_strerror(code); text != nullptr) {
      outcome.reason = std::string(text);
    }
    return outcome;
  }
  throw HttpsExchangeError(curl_easy_strerror(code));
}

}  // namespace varnicle::internal
