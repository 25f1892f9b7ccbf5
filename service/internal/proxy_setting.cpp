/*
 * Reads proxy settings and no_proxy lists the way curl does, and turns a setting into text that
 * names a proxy without its user information. read_proxy_setting parses with curl's URL parser and
 * its proxy flags, filling scheme, host and a port that falls back to 443 or 1080.
 * shown_proxy_address uses that reading when it yields a host, else falls back to
 * written_authority, which rebuilds the scheme and the part after the last '@' up to the path.
 * no_proxy_may_apply reduces the request URL to a bare lower-case host through host_and_port_of
 * and compares it with each entry list_entries splits out.
 */
#include "service/internal/proxy_setting.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/ascii.hpp"
#include "service/internal/curl_url.hpp"

namespace varnicle::service_internal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986's scheme: a letter, then letters, digits, '+', '-' or '.'.
bool is_scheme(std::string_view text) {
  // The first character is checked on its own because the lambda below also accepts digits and
  // '+', '-', '.', which may not open a scheme: "1http" fails here, "h2+x" passes.
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' ||
           c == '-' || c == '.';
  });
}

// The request's host as curl compares it with no_proxy: without brackets or
// a final dot, in lower case.
std::string no_proxy_host_of(std::string_view request_url) {
  // A URL curl cannot read, or one without a host or port, gives an empty host, which
  // no_proxy_may_apply answers from whether the list is empty.
  const std::optional<HostAndPort> target = host_and_port_of(std::string(request_url));
  std::string host = target ? lower_case(target->host) : std::string();
  // For example "[::1]" becomes "::1", and "Example.COM." (lower-cased above) becomes
  // "example.com".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == '.') {
    host.pop_back();
  }
  return host;
}

// "[scheme://]authority" as written: the scheme when it is one, and what
// follows the last "@" up to the path.
std::string written_authority(std::string_view rest) {
  std::string shown;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    if (is_scheme(rest.substr(0, scheme_end))) {
      shown = std::string(rest.substr(0, scheme_end + 3));
    }
    rest.remove_prefix(scheme_end + 3);
  }
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  // With no path, query or fragment, find_first_of returns npos and substr keeps the whole rest.
  return shown.append(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace

// Sizes are compared first so std::equal never reads past the end of b.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // A prefix longer than text is false at once, before substr is reached.
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// The returned views point into `list`, which must outlive them. Runs of separators give empty
// spans that are skipped: "a,,b" split at "," yields "a" and "b".
std::vector<std::string_view> list_entries(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (start < list.size()) {
    // std::min turns npos into the end, so the last entry ends there and start = size + 1 ends the
    // loop.
    const std::size_t end = std::min(list.find_first_of(separators, start), list.size());
    if (end > start) {
      entries.push_back(list.substr(start, end - start));
    }
    start = end + 1;
  }
  return entries;
}

ProxySetting read_proxy_setting(const std::string& setting) {
  // The flags curl parses a proxy with: a setting it refuses is refused here
  // too, and a bare "host:port" gets the scheme curl guesses for it.
  const std::optional<ParsedUrl> url =
      ParsedUrl::of(setting, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  // An unreadable setting yields the default reading: readable false and every string empty.
  if (!url) {
    return {};
  }
  constexpr std::array<std::string_view, 7> SCHEMES = {"http",    "https",  "socks",  "socks4",
                                                       "socks4a", "socks5", "socks5h"};
  ProxySetting reading;
  reading.readable = true;
  reading.scheme = lower_case(url->part(CURLUPART_SCHEME));
  // known_scheme depends only on the scheme; host and port are filled whatever it is.
  reading.known_scheme = std::find(SCHEMES.begin(), SCHEMES.end(), reading.scheme) != SCHEMES.end();
  reading.host = url->part(CURLUPART_HOST);
  reading.port = url->part(CURLUPART_PORT);
  // A bare "proxy:3128" keeps 3128, while a bare "proxy" reads as http and so gets 1080.
  if (reading.port.empty()) {
    reading.port = reading.scheme == "https" ? "443" : "1080";
  }
  return reading;
}

std::string shown_proxy_address(const std::string& setting) {
  const ProxySetting reading = read_proxy_setting(setting);
  // Without a host the written authority is used instead, which still drops everything up to the
  // last '@'.
  if (reading.readable && !reading.host.empty()) {
    return reading.host + ":" + reading.port;
  }
  return written_authority(setting);
}

std::string shown_proxy_setting(const std::string& setting) { return written_authority(setting); }

std::optional<HostAndPort> host_and_port_of(const std::string& url) {
  const std::optional<ParsedUrl> parsed = ParsedUrl::of(url, 0);
  if (!parsed) {
    return std::nullopt;
  }
  std::string host = parsed->part(CURLUPART_HOST);
  // CURLU_DEFAULT_PORT asks for the scheme's port when none is written, 443 for an https URL; an
  // empty port here gives nothing.
  const std::string port = parsed->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || port.empty()) {
    return std::nullopt;
  }
  return HostAndPort{std::move(host),
                     static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10))};
}

bool no_proxy_may_apply(std::string_view no_proxy, std::string_view request_url) {
  const std::string host = no_proxy_host_of(request_url);
  if (host.empty()) {
    return !no_proxy.empty();  // nothing to compare: any entry might have applied
  }
  const bool host_is_address =
      host.find(':') != std::string::npos ||
      std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
  for (const std::string_view written : list_entries(no_proxy, ", \t")) {
    std::string entry = lower_case(written);
    // Leading and final dots are dropped so ".example.com" and "example.com." both compare as
    // "example.com".
    if (!entry.empty() && entry.front() == '.') {
      entry.erase(0, 1);
    }
    if (!entry.empty() && entry.back() == '.') {
      entry.pop_back();
    }
    if (entry.empty()) {
      continue;
    }
    const bool may_be_address = is_digit(entry.front()) || entry.find(':') != std::string::npos;
    if (entry == "*" || (host_is_address && may_be_address) || host == entry ||
        (host.size() > entry.size() && host.ends_with("." + entry))) {
      return true;
    }
  }
  return false;
}

}  // namespace varnicle::service_internal
