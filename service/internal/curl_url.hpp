// A URL as curl's own parser reads it, for the parts of the service that must
// see an address (the request's, a proxy setting) exactly as curl will.
//
// Thread-safety: each ParsedUrl is its own; curl's URL API keeps no state.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace varnicle::service_internal {

class ParsedUrl {
 public:
  // `text` read with curl's `flags` (CURLU_*); nothing when curl refuses it.
  static std::optional<ParsedUrl> of(const std::string& text, unsigned int flags);
  // The part as curl gives it with `flags` (CURLU_DEFAULT_PORT, say); empty
  // when the URL has none.
  std::string part(CURLUPart which, unsigned int flags = 0) const;

 private:
  struct Cleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
  };
  ParsedUrl() : url_(curl_url()) {}
  std::unique_ptr<CURLU, Cleanup> url_;
};

}  // namespace varnicle::service_internal
