// What the platform's own proxy settings say for one request, read the way
// each platform keeps them. One source file per platform implements
// platform_proxy; service/internal/system_proxy.cpp decides from its answer.
//
// - Linux and the other free desktops: libproxy (GNOME's and KDE's settings,
//   PAC scripts, WPAD), asked by the helper program varnicle-proxy-resolver
//   (proxy_resolver/), never in this process: a PAC script is downloaded code
//   and must not run where the token is.
// - Windows: Internet Options; its automatic configuration (a PAC URL,
//   "automatically detect settings") through WinHTTP, whose own service runs
//   the script, else its manual proxy with its bypass list.
// - macOS: the manual HTTPS proxy of the network settings with its exceptions.
//
// Thread-safety: each call reads the settings afresh and keeps nothing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace varnicle::service_internal {

struct PlatformProxy {
  enum class Kind {
    kNone,      // no proxy set, or the settings could not be read
    kProxies,   // `proxies` names what the settings want, in their order
    kTimedOut,  // the settings' automatic configuration did not answer in time
  };
  Kind kind = Kind::kNone;
  // Each "direct://" (no proxy), a URL ("http://host:port", "socks5://host:port")
  // or a bare "host:port" (an HTTP proxy), as the platform wrote it.
  std::vector<std::string> proxies;
  // The hosts that go around `proxies`, in the desktop form that bypasses_proxy
  // reads; empty when the platform applied its bypass list itself.
  std::string bypass_list;
};

// The platform's answer for an HTTPS request to `url`, within `time_limit`
// (the resolution is stopped, and its helper killed, when it runs out). Never
// throws anything but std::bad_alloc.
PlatformProxy platform_proxy(const std::string& url, std::chrono::milliseconds time_limit);

}  // namespace varnicle::service_internal
