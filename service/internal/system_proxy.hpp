// Which proxy an HTTPS request runs with.
//
// When any proxy variable of the environment is set (https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY), curl's own rules
// decide, as for every curl program, and nothing else is asked. Otherwise the
// platform's settings decide (service/internal/platform_proxy.hpp): on Linux
// GNOME's and KDE's settings and PAC scripts through libproxy, on Windows
// Internet Options (PAC and WPAD through WinHTTP, else the manual proxy), on
// macOS the manual proxy.
//
// Of a list of proxies the first one curl can use is taken: "direct://" (no
// proxy), an HTTP proxy (reached through a CONNECT tunnel) or SOCKS5 (with the
// endpoint's name resolved by the proxy). Nothing is retried with the next one.
//
// Thread-safety: reads the environment, which must not change meanwhile.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle::service_internal {

struct PlatformProxy;

// What the request does about a proxy.
struct ProxyChoice {
  enum class Kind {
    kEnvironment,         // a proxy variable is set: curl decides from the environment
    kDirect,              // no proxy
    kProxy,               // through `proxy`
    kResolutionTimedOut,  // the settings' automatic configuration did not answer in time
  };
  Kind kind = Kind::kEnvironment;
  std::string proxy;  // for kProxy: a URL as curl takes it
};

// The values, as written, of the proxy variables of the environment that curl
// may take for an https address, in the order it looks at them (https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY); unset and empty ones are left out. The one
// list of these variables: whether the platform's settings are asked, and whose
// credentials no failure reason may show, are both decided from it.
std::vector<std::string> environment_proxy_settings();

// The value of no_proxy as curl reads it: no_proxy, else NO_PROXY, an empty
// value taken for unset; empty when neither is set.
std::string environment_no_proxy();

// Whether any of the six proxy variables is set and not empty: those of
// environment_proxy_settings, no_proxy and NO_PROXY.
bool environment_sets_proxy();

// The choice for an HTTPS request to `url`: the environment's, when it sets a
// proxy variable, else that of the platform's settings, whose automatic
// configuration may take up to `time_limit`. Never throws anything but
// std::bad_alloc.
ProxyChoice choose_proxy(const std::string& url, std::chrono::milliseconds time_limit);

// The choice that the platform's `answer` amounts to for a request to `url`:
// direct when it names no proxy or its bypass list names the URL's host, else
// the first usable entry of its list (usable_proxy).
ProxyChoice choice_for(const PlatformProxy& answer, const std::string& url);

// The first entry of `proxies` that curl can use: "direct://" is no proxy; an
// "http://" URL or a bare "host:port" is an HTTP proxy; "socks5://" becomes
// "socks5h://". Any other entry is passed over. Direct for an empty list; for
// a list of which no entry is usable, its first entry as written, which curl
// then refuses, so that the failure names the setting rather than going around
// it.
ProxyChoice usable_proxy(const std::vector<std::string>& proxies);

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

}  // namespace varnicle::service_internal
