// The proxy of the user's Internet Options, for platform_proxy on Windows.
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <utility>

#include "common/unicode.hpp"
#include "service/internal/platform_proxy.hpp"
#include "service/internal/system_proxy.hpp"

namespace varnicle::internal {

namespace {

// The manual proxy of the user's Internet Options. Its strings are the
// caller's to free, whether or not they are used.
PlatformProxy manual_proxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    return {};
  }
  PlatformProxy result;
  if (std::optional<std::string> server = https_proxy_entry(utf8_from_wide(config.lpszProxy))) {
    result.kind = PlatformProxy::Kind::kProxies;
    result.proxies.push_back(std::move(*server));
    result.bypass_list = utf8_from_wide(config.lpszProxyBypass);
  }
  for (LPWSTR p : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
    if (p != nullptr) {
      GlobalFree(p);
    }
  }
  return result;
}

}  // namespace

PlatformProxy platform_proxy(const std::string&, std::chrono::milliseconds) {
  return manual_proxy();
}

}  // namespace varnicle::internal
