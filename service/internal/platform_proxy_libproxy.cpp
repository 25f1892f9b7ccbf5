// platform_proxy on Linux and the other free desktops: libproxy's answer, from
// the helper program beside the running one (proxy_resolver_process.hpp).
#include "service/internal/platform_proxy.hpp"
#include "service/internal/proxy_resolver_process.hpp"

namespace varnicle::service_internal {

PlatformProxy platform_proxy(const std::string& url, std::chrono::milliseconds time_limit) {
  // A program without its helper (a test binary, a copied executable) has no
  // desktop proxy, as before libproxy was asked.
  const std::optional<std::filesystem::path> helper = installed_proxy_resolver();
  if (!helper) {
    return {};
  }
  ResolverAnswer answer = ask_proxy_resolver(*helper, url, time_limit);
  switch (answer.kind) {
    case ResolverAnswer::Kind::kAnswered:
      return {PlatformProxy::Kind::kProxies, std::move(answer.proxies), {}};
    case ResolverAnswer::Kind::kTimedOut:
      return {PlatformProxy::Kind::kTimedOut, {}, {}};
    case ResolverAnswer::Kind::kFailed:
      break;
  }
  // libproxy itself never fails (it answers direct:// instead); a helper that
  // crashed or could not start leaves the request direct as well.
  return {};
}

}  // namespace varnicle::service_internal
