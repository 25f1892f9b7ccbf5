#include "service/internal/system_proxy.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/ascii.hpp"
#include "service/internal/platform_proxy.hpp"
#include "service/internal/proxy_setting.hpp"

namespace varnicle::service_internal {

namespace {

// '*' is any run of characters; everything else matches itself, in any case.
// Greedy with one back-track point, so it stays linear in practice.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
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
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool entry_applies(std::string_view entry, std::string_view host, unsigned port) {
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
  const std::size_t colon = entry.rfind(':');
  const bool bracketed = !entry.empty() && entry.front() == '[';
  const bool has_port =
      colon != std::string_view::npos &&
      (bracketed ? colon > 0 && entry[colon - 1] == ']' : entry.find(':') == colon);
  if (has_port) {
    const std::string_view digits = entry.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(digits)) != port) {
      return false;
    }
    pattern = entry.substr(0, colon);
  }
  return glob_matches(without_brackets(pattern), without_brackets(host));
}

// A host name or address as a proxy entry may name one: letters, digits, '-',
// '.' and '_', or an IPv6 address in brackets. Anything else (the
// percent-encoded bytes of a name with a blank, a control character or
// non-ASCII text in it) cannot be connected to as written.
bool is_plain_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
  }
  return !host.empty() &&
         host.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") ==
             std::string_view::npos;
}

// `entry` as curl takes it, when curl can use it as the desktop means it: an
// HTTP proxy, or SOCKS with the endpoint's name resolved by the proxy (the
// local resolver may not know it, and a name resolved here would leave the
// machine around the proxy, which a SOCKS user may have chosen for privacy).
std::optional<std::string> curl_form(std::string_view entry) {
  std::string_view scheme = "http";
  std::string_view rest = entry;
  if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
    scheme = entry.substr(0, scheme_end);
    rest = entry.substr(scheme_end + 3);
  }
  std::string_view sent;
  if (equal_ignoring_case(scheme, "http")) {
    sent = "http";
  } else if (equal_ignoring_case(scheme, "socks") || equal_ignoring_case(scheme, "socks5") ||
             equal_ignoring_case(scheme, "socks5h")) {
    sent = "socks5h";
  } else if (equal_ignoring_case(scheme, "socks4") || equal_ignoring_case(scheme, "socks4a")) {
    sent = "socks4a";
  } else {
    return std::nullopt;
  }
  std::string proxy = std::string(sent).append("://").append(rest);
  const ProxySetting reading = read_proxy_setting(proxy);
  if (!reading.readable || !is_plain_host(reading.host)) {
    return std::nullopt;
  }
  return proxy;
}

}  // namespace

std::optional<std::string> https_proxy_entry(std::string_view proxy_list) {
  if (proxy_list.find('=') == std::string_view::npos) {
    const std::size_t start = proxy_list.find_first_not_of(" \t;");
    if (start == std::string_view::npos) {
      return std::nullopt;
    }
    const std::size_t end = proxy_list.find_first_of(" \t;", start);
    return std::string(proxy_list.substr(start, end - start));
  }
  for (const std::string_view entry : list_entries(proxy_list, "; \t")) {
    constexpr std::string_view SCHEME = "https=";
    if (starts_with_ignoring_case(entry, SCHEME) && entry.size() > SCHEME.size()) {
      return std::string(entry.substr(SCHEME.size()));
    }
  }
  return std::nullopt;
}

bool bypasses_proxy(std::string_view host, unsigned port, std::string_view bypass_list) {
  const std::vector<std::string_view> entries = list_entries(bypass_list, "; ,\t\r\n");
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view entry) { return entry_applies(entry, host, port); });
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
    if (equal_ignoring_case(entry, "direct://")) {
      return {ProxyChoice::Kind::kDirect, {}};
    }
    if (std::optional<std::string> proxy = curl_form(entry)) {
      return {ProxyChoice::Kind::kProxy, std::move(*proxy)};
    }
  }
  return {ProxyChoice::Kind::kUnusable,
          proxies.empty() ? std::string() : shown_proxy_setting(proxies.front())};
}

ProxyChoice choice_for(const PlatformProxy& answer, const std::string& url) {
  switch (answer.kind) {
    case PlatformProxy::Kind::kNone:
      return {ProxyChoice::Kind::kDirect, {}};
    case PlatformProxy::Kind::kTimedOut:
      return {ProxyChoice::Kind::kResolutionTimedOut, {}};
    case PlatformProxy::Kind::kUnanswered:
      return {ProxyChoice::Kind::kUnusable, {}};
    case PlatformProxy::Kind::kProxies:
      break;
  }
  if (!answer.bypass_list.empty()) {
    const std::optional<HostAndPort> target = host_and_port_of(url);
    if (target && bypasses_proxy(target->host, target->port, answer.bypass_list)) {
      return {ProxyChoice::Kind::kDirect, {}};
    }
  }
  return usable_proxy(answer.proxies);
}

ProxyChoice choose_proxy(const std::string& url, std::chrono::milliseconds time_limit) {
  if (environment_sets_proxy()) {
    return {ProxyChoice::Kind::kEnvironment, {}};
  }
  return choice_for(platform_proxy(url, time_limit), url);
}

}  // namespace varnicle::service_internal
