// The desktop's own proxy setting, for platforms where curl does not read it.
//
// curl honours https_proxy, HTTPS_PROXY, all_proxy and no_proxy by itself. On
// Windows and macOS users usually set their proxy in the system settings
// instead, which curl does not look at; this fills that gap. On Linux and other
// POSIX desktops the environment is the system setting, so there is nothing to add.
#pragma once

#include <optional>
#include <string>

namespace varnicle {

// Returns the proxy ("host:port", or a URL) that the system settings name for
// HTTPS requests, or nothing when none is set, when the proxy environment
// variables are set (they win, as curl has them), or on Linux. Never throws
// anything else but std::bad_alloc.
std::optional<std::string> system_https_proxy();

}  // namespace varnicle
