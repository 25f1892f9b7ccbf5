/*
 * Decides how an HTTPS request reaches a proxy: when any proxy environment variable is set curl is
 * left to decide, otherwise the platform's answer from platform_proxy becomes a ProxyChoice.
 * choice_for first checks the answer's bypass list against the URL's host and port through
 * entry_applies and a case-insensitive '*' glob, then usable_proxy takes the first entry curl can
 * use. https_proxy_entry pulls the HTTPS entry out of a Windows-style manual proxy string. Lists
 * are split by for_each_entry, which stops as soon as its callback returns true.
 */
#include "service/internal/system_proxy.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "common/ascii.hpp"
#include "service/internal/curl_url.hpp"
#include "service/internal/platform_proxy.hpp"

namespace varnicle::service_internal {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// '*' is any run of characters; everything else matches itself, in any case.
// Greedy with one back-track point, so it stays linear in practice.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  // An empty text skips the loop and then matches only an empty pattern or one of stars.
  while (t < text.size()) {
    // Tracing "*.ex.com" against "a.ex.com": the star is recorded with resume 0; '.' fails against
    // 'a', so p goes back to 1 and t to 1, and ".ex.com" then matches to the end.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "abc*" matches "abc".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Only a pair at both ends is removed; "[::1" comes back unchanged.
std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// Calls `each` with every non-empty entry of a list split at any of `separators`.
template <typename Each>
void for_each_entry(std::string_view list, std::string_view separators, Each each) {
  std::size_t start = 0;
  // When start reaches the size, the span found is empty and skipped, and start = size + 1 ends
  // the loop.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      end = list.size();
    }
    // A true from the callback ends the walk; bypasses_proxy uses this to stop at the first entry
    // that applies.
    if (end > start && each(list.substr(start, end - start))) {
      return;
    }
    start = end + 1;
  }
}

bool entry_applies(std::string_view entry, std::string_view host, unsigned port) {
  // Applies only to a non-empty host with no '.', ':' or '[': "intranet" is local, "intranet.corp"
  // and "[::1]" are not.
  if (equal_ignoring_case(entry, "<local>")) {
    return !host.empty() && host.find_first_of(".:[") == std::string_view::npos;
  }
  if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
    if (!equal_ignoring_case(entry.substr(0, scheme_end), "https")) {
      return false;
    }
    entry.remove_prefix(scheme_end + 3);
  }
  // A port follows the only colon, or the bracket that closes an IPv6 address.
  std::string_view pattern = entry;
  // Unbracketed, a port counts only after the sole colon, so "fe80::1" is all pattern; bracketed,
  // the colon must follow ']', so "[::1]:8443" has port 8443 and "[::1]" has none.
  const std::size_t colon = entry.rfind(':');
  const bool bracketed = !entry.empty() && entry.front() == '[';
  const bool has_port =
      colon != std::string_view::npos &&
      (bracketed ? colon > 0 && entry[colon - 1] == ']' : entry.find(':') == colon);
  if (has_port) {
    const std::string_view digits = entry.substr(colon + 1);
    // At most five digits keeps stoul in range; a non-digit or another port means the entry does
    // not apply, e.g. "proxy.lan:80" for port 443.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(digits)) != port) {
      return false;
    }
    pattern = entry.substr(0, colon);
  }
  // Brackets come off both sides, so entries "[::1]" and "::1" both match the host "[::1]".
  return glob_matches(without_brackets(pattern), without_brackets(host));
}

struct UrlHost {
  std::string host;
  unsigned port = 0;
};

// Nothing when curl cannot parse the URL or yields no host or port; choice_for then skips the
// bypass list.
std::optional<UrlHost> host_of(const std::string& url) {
  const std::optional<ParsedUrl> parsed = ParsedUrl::of(url, 0);
  if (!parsed) {
    return std::nullopt;
  }
  std::string host = parsed->part(CURLUPART_HOST);
  const std::string port = parsed->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || port.empty()) {
    return std::nullopt;
  }
  return UrlHost{std::move(host), static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10))};
}

}  // namespace

std::optional<std::string> https_proxy_entry(std::string_view proxy_list) {
  // With no '=' the whole string is one proxy for every scheme: the first token up to a space, tab
  // or ';' is taken, so " p:8080;" gives "p:8080".
  if (proxy_list.find('=') == std::string_view::npos) {
    const std::size_t start = proxy_list.find_first_not_of(" \t;");
    if (start == std::string_view::npos) {
      return std::nullopt;
    }
    const std::size_t end = proxy_list.find_first_of(" \t;", start);
    return std::string(proxy_list.substr(start, end - start));
  }
  std::optional<std::string> found;
  for_each_entry(proxy_list, "; \t", [&found](std::string_view entry) {
    constexpr std::string_view SCHEME = "https=";
    // An "https=" with nothing after it is passed over; "http=a:1;https=b:2" gives "b:2".
    if (starts_with_ignoring_case(entry, SCHEME) && entry.size() > SCHEME.size()) {
      found = std::string(entry.substr(SCHEME.size()));
      return true;
    }
    return false;
  });
  return found;
}

bool bypasses_proxy(std::string_view host, unsigned port, std::string_view bypass_list) {
  bool bypassed = false;
  // bypassed holds the result of the last entry tried; since the walk stops at the first true, it
  // ends true exactly when some entry applied, and false for an empty list.
  for_each_entry(bypass_list, "; ,\t\r\n", [&](std::string_view entry) {
    bypassed = entry_applies(entry, host, port);
    return bypassed;
  });
  return bypassed;
}

std::vector<std::string> environment_proxy_settings() {
  std::vector<std::string> settings;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      settings.emplace_back(value);
    }
  }
  return settings;
}

std::string environment_no_proxy() {
  // The lower-case name is tried first; an empty value falls through to the next name.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

bool environment_sets_proxy() {
  return !environment_proxy_settings().empty() || !environment_no_proxy().empty();
}

ProxyChoice usable_proxy(const std::vector<std::string>& proxies) {
  for (const std::string& entry : proxies) {
    const std::string_view proxy = entry;
    if (equal_ignoring_case(proxy, "direct://")) {
      return {ProxyChoice::Kind::kDirect, {}};
    }
    const std::size_t scheme_end = proxy.find("://");
    if (scheme_end == std::string_view::npos) {
      return {ProxyChoice::Kind::kProxy, "http://" + entry};
    }
    const std::string_view scheme = proxy.substr(0, scheme_end);
    const std::string_view rest = proxy.substr(scheme_end);
    if (equal_ignoring_case(scheme, "http")) {
      return {ProxyChoice::Kind::kProxy, "http" + std::string(rest)};
    }
    if (equal_ignoring_case(scheme, "socks5") || equal_ignoring_case(scheme, "socks5h")) {
      // The proxy resolves the endpoint's name: the local resolver may not
      // know it, and a name resolved here would go around the proxy.
      return {ProxyChoice::Kind::kProxy, "socks5h" + std::string(rest)};
    }
  }
  // Reached for an empty list, or when every entry was passed over.
  if (proxies.empty()) {
    return {ProxyChoice::Kind::kDirect, {}};
  }
  // Nothing curl can use: the first entry goes to curl as written, which
  // refuses it, so the failure names the setting instead of going around it.
  return {ProxyChoice::Kind::kProxy, proxies.front()};
}

ProxyChoice choice_for(const PlatformProxy& answer, const std::string& url) {
  switch (answer.kind) {
    case PlatformProxy::Kind::kNone:
      return {ProxyChoice::Kind::kDirect, {}};
    case PlatformProxy::Kind::kTimedOut:
      return {ProxyChoice::Kind::kResolutionTimedOut, {}};
    case PlatformProxy::Kind::kProxies:
      break;
  }
  // The URL is parsed only when there is a bypass list; a URL that host_of cannot read skips the
  // check and goes on to the proxy list.
  if (!answer.bypass_list.empty()) {
    const std::optional<UrlHost> target = host_of(url);
    if (target && bypasses_proxy(target->host, target->port, answer.bypass_list)) {
      return {ProxyChoice::Kind::kDirect, {}};
    }
  }
  return usable_proxy(answer.proxies);
}

ProxyChoice choose_proxy(const std::string& url, std::chrono::milliseconds time_limit) {
  // The environment is looked at before the platform is asked, so a set variable also skips any
  // automatic configuration and its time limit.
  if (environment_sets_proxy()) {
    return {ProxyChoice::Kind::kEnvironment, {}};
  }
  return choice_for(platform_proxy(url, time_limit), url);
}

}  // namespace varnicle::service_internal
