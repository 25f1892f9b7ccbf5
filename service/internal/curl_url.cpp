#include "service/internal/curl_url.hpp"

namespace varnicle::service_internal {

namespace {

struct TextCleanup {
  void operator()(char* text) const noexcept { curl_free(text); }
};

}  // namespace

std::optional<ParsedUrl> ParsedUrl::of(const std::string& text, unsigned int flags) {
  ParsedUrl parsed;
  if (!parsed.url_ ||
      curl_url_set(parsed.url_.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  return parsed;
}

std::string ParsedUrl::part(CURLUPart which, unsigned int flags) const {
  char* raw = nullptr;
  if (curl_url_get(url_.get(), which, &raw, flags) != CURLUE_OK) {
    return {};
  }
  const std::unique_ptr<char, TextCleanup> owned(raw);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace varnicle::service_internal
