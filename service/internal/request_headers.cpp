/*
 * Builds the fixed header lines of the request, converting the token and account id from UTF-8 to
 * single bytes and throwing HeaderValueRefused, before any line is returned, when either cannot be
 * sent.
 */
#include "service/internal/request_headers.hpp"

#include "common/unicode.hpp"

namespace varnicle::service_internal {

namespace {

// Covers C0 (below 0x20), DEL (0x7F) and C1 (0x80..0x9F); tab is a C0 character, so it is refused
// too.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string to_header_value_bytes(const std::string& text, const char* field) {
  if (!is_valid_utf8(text)) {
    throw HeaderValueRefused(std::string(field) + " is not UTF-8 and cannot be sent");
  }
  std::string bytes;
  bytes.reserve(text.size());
  // A refusal is only recorded inside the callback; the bytes built so far are discarded when the
  // throw follows the walk.
  bool refused = false;
  for_each_code_point(text, [&](char32_t cp) {
    if (is_control(cp) || cp > 0xFF) {
      refused = true;
    } else {
      // U+00E9, two bytes in UTF-8, becomes the single byte 0xE9.
      bytes.push_back(static_cast<char>(static_cast<unsigned char>(cp)));
    }
  });
  if (refused) {
    throw HeaderValueRefused(std::string(field) +
                             " holds a character that cannot go into an HTTP header");
  }
  return bytes;
}

std::vector<std::string> build_request_headers(const std::string& access_token,
                                               const std::optional<std::string>& account_id) {
  std::vector<std::string> lines;
  lines.reserve(6);
  lines.push_back("Authorization: Bearer " + to_header_value_bytes(access_token, "access token"));
  lines.emplace_back("Accept: application/json");
  lines.emplace_back("OpenAI-Beta: codex-1");
  lines.emplace_back("originator: Codex Desktop");
  lines.emplace_back("User-Agent: varnicle/1.0");
  if (account_id && !account_id->empty()) {
    lines.push_back("ChatGPT-Account-ID: " + to_header_value_bytes(*account_id, "account id"));
  }
  return lines;
}

}  // namespace varnicle::service_internal
