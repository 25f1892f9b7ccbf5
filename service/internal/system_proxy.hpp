// The proxy settings an HTTPS request runs with: those of the environment,
// which curl reads by itself, and the desktop's own, for platforms where curl
// does not read it.
//
// curl honours https_proxy, HTTPS_PROXY, all_proxy and no_proxy by itself. On
// Windows and macOS users usually set their proxy in the system settings
// instead, which curl does not look at; this fills that gap. On Linux and other
// POSIX desktops the environment is the system setting, so there is nothing to add.
//
// Only a proxy named in the settings is used: automatic configuration (a PAC
// script, WPAD discovery) is not followed.
//
// Thread-safety: reads the environment, which must not change meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle::internal {

// The values, as written, of the proxy variables of the environment that curl
// may take for an https address, in the order it looks at them (https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY); unset and empty ones are left out. The one
// list of these variables: whether the system's proxy is wanted, and whose
// credentials no failure reason may show, are both decided from it.
std::vector<std::string> environment_proxy_settings();

// Returns the proxy ("host:port", or a URL) that the system settings name for
// an HTTPS request to `url`, or nothing: when no proxy is set, when the
// settings' bypass list names the URL's host, when a proxy variable of the
// environment is set (it wins, as curl has it), or on Linux. Never throws
// anything else but std::bad_alloc.
std::optional<std::string> system_https_proxy(const std::string& url);

// The HTTPS entry of a manual proxy setting in the Windows form: one
// "host:port" for every scheme, or a list such as "http=a:1;https=b:2"
// (entries split by ';' or white space, scheme names in any case). Nothing
// when the list names no proxy for HTTPS.
std::optional<std::string> https_proxy_entry(std::string_view proxy_list);

// Whether a request to `host` on `port` goes around the proxy by the bypass
// list `bypass_list`, as the desktop settings write it: entries split by ';',
// ',' or white space, compared without regard to case. `<local>` names every
// host without a dot (not an IPv6 address). Any other entry is
// [https://]pattern[:port]: '*' in the pattern stands for any run of
// characters, dots included ("*.example.com", "10.*", "*"); an entry with
// another scheme or another port does not apply. `host` is as a URL holds it
// (an IPv6 address in brackets); brackets on either side are not compared.
bool bypasses_proxy(std::string_view host, unsigned port, std::string_view bypass_list);

}  // namespace varnicle::internal
