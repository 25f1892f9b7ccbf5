/*
 * Maps a failure kind to its short English name or to its Korean words from cli_messages.
 * kUnexpected, and any value no case names, falls through the switch to the unexpected entry after
 * it.
 */
#include "cli/failure_kinds.hpp"

#include "cli/messages.hpp"

namespace varnicle {

std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::kCredential:
      return "credential";
    case FailureKind::kLogin:
      return "login";
    case FailureKind::kNetwork:
      return "network";
    case FailureKind::kProxy:
      return "proxy";
    case FailureKind::kService:
      return "service";
    case FailureKind::kResponse:
      return "response";
    case FailureKind::kUnexpected:
      // Breaking here rather than returning lets an out-of-range enum value share the same
      // fallback below.
      break;
  }
  return "unexpected";
}

std::string_view failure_kind_words(FailureKind kind) {
  namespace messages = cli_messages;
  switch (kind) {
    case FailureKind::kCredential:
      return messages::CREDENTIAL_FAILURE;
    case FailureKind::kLogin:
      return messages::LOGIN_FAILURE;
    case FailureKind::kNetwork:
      return messages::NETWORK_FAILURE;
    case FailureKind::kProxy:
      return messages::PROXY_FAILURE;
    case FailureKind::kService:
      return messages::SERVICE_FAILURE;
    case FailureKind::kResponse:
      return messages::RESPONSE_FAILURE;
    case FailureKind::kUnexpected:
      break;
  }
  return messages::UNEXPECTED_FAILURE;
}

}  // namespace varnicle
