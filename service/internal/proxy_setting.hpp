// Proxy settings read one way for the whole service: a setting as curl takes
// it, the lists settings are written in, no_proxy as curl matches it, and the
// host and port of an address. The proxy choice (system_proxy.hpp), the
// judgement of a failed transfer (transfer_outcome.hpp) and each platform's
// settings read them here, so that what the request runs with and what its
// failure says about it cannot disagree.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle::service_internal {

// ASCII only, with no locale: a UTF-8 sequence never matches a letter.
bool equal_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
std::string lower_case(std::string_view text);

// The non-empty entries of `list` split at any byte of `separators`, in order.
std::vector<std::string_view> list_entries(std::string_view list, std::string_view separators);

// A proxy setting as curl reads it for CURLOPT_PROXY or a proxy variable.
struct ProxySetting {
  bool readable = false;      // curl's parser takes it at all
  bool known_scheme = false;  // and curl has a proxy of its scheme
  std::string scheme;         // lower case; "http" for a bare "host:port", as curl guesses
  std::string host;           // as curl gives it: an IPv6 address in brackets
  std::string port;           // as written, else curl's default: 443 for https, 1080 for the rest
};

ProxySetting read_proxy_setting(const std::string& setting);

// How a failure names the proxy of `setting`, built from its parts and never
// by cutting credentials out of the text, so that none can be in it:
// - shown_proxy_address: "host:port" as curl reads it, the port curl
//   connects to when none is written;
// - shown_proxy_setting, for a setting that cannot be used as it stands:
//   "[scheme://]authority" as written, the scheme only when one is written,
//   the authority from what follows the last "@" (a password may hold "@",
//   "/" or ":") up to the path.
// shown_proxy_address is shown_proxy_setting for a setting curl cannot read.
std::string shown_proxy_address(const std::string& setting);
std::string shown_proxy_setting(const std::string& setting);

struct HostAndPort {
  std::string host;  // as the URL holds it: an IPv6 address in brackets
  unsigned port = 0;
};

// The host and port of `url` (the scheme's default port when none is
// written); nothing when curl cannot read it or it names no host.
std::optional<HostAndPort> host_and_port_of(const std::string& url);

// Whether curl may have sent a request for `request_url` around its proxy
// because of `no_proxy`. It errs towards yes, so that a failure is called
// the proxy's only when it surely was: for an address, every entry that could
// be one (or a range of them) counts, as curl compares no names with an
// address; a name entry counts as curl takes it, as the host itself or a
// domain above it, with or without a leading or final dot, in any case.
bool no_proxy_may_apply(std::string_view no_proxy, std::string_view request_url);

}  // namespace varnicle::service_internal
