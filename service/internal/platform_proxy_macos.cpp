// The proxy of the network settings, for platform_proxy on macOS.
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>

#include "service/internal/platform_proxy.hpp"

namespace varnicle::service_internal {

namespace {

// Returns empty for a null or non-string value, so a missing or wrongly typed setting reads as
// absent. The buffer holds the UTF-8 maximum plus the terminator and is then cut at the first NUL.
std::string text_of(CFStringRef string) {
  if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) {
    return {};
  }
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(string, out.data(), size, kCFStringEncodingUTF8)) {
    return {};
  }
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// A missing, non-number or unconvertible value gives 0, which the callers read as off or as no
// port.
int number_of(CFNumberRef number) {
  int value = 0;
  if (number == nullptr || CFGetTypeID(number) != CFNumberGetTypeID() ||
      !CFNumberGetValue(number, kCFNumberIntType, &value)) {
    return 0;
  }
  return value;
}

// The HTTPS proxy of the network settings, with the exceptions list written as
// one bypass list so that one matcher serves both desktops.
PlatformProxy manual_proxy() {
  // The copied dictionary is released once, after the null check, on the single path to the
  // return.
  CFDictionaryRef settings = CFNetworkCopySystemProxySettings();
  if (settings == nullptr) {
    return {};
  }
  const auto value = [settings](CFStringRef key) { return CFDictionaryGetValue(settings, key); };
  PlatformProxy result;
  const std::string host = text_of(static_cast<CFStringRef>(value(kCFNetworkProxiesHTTPSProxy)));
  // Only an enabled proxy with a host counts; otherwise the result keeps kind kNone and no proxy.
  if (number_of(static_cast<CFNumberRef>(value(kCFNetworkProxiesHTTPSEnable))) != 0 &&
      !host.empty()) {
    std::string server = host;
    // A missing or non-positive port leaves the bare host, which the platform_proxy header takes
    // for an HTTP proxy.
    if (const int port = number_of(static_cast<CFNumberRef>(value(kCFNetworkProxiesHTTPSPort)));
        port > 0) {
      server += ":" + std::to_string(port);
    }
    const auto exceptions = static_cast<CFArrayRef>(value(kCFNetworkProxiesExceptionsList));
    if (exceptions != nullptr && CFGetTypeID(exceptions) == CFArrayGetTypeID()) {
      for (CFIndex i = 0; i < CFArrayGetCount(exceptions); ++i) {
        result.bypass_list +=
            text_of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(exceptions, i)));
        result.bypass_list += ';';
      }
    }
    if (number_of(static_cast<CFNumberRef>(value(kCFNetworkProxiesExcludeSimpleHostnames))) != 0) {
      result.bypass_list += "<local>";
    }
    result.kind = PlatformProxy::Kind::kProxies;
    result.proxies.push_back(std::move(server));
  }
  CFRelease(settings);
  return result;
}

}  // namespace

// The URL and time limit go unused: no automatic configuration is consulted here, so this never
// answers kTimedOut.
PlatformProxy platform_proxy(const std::string&, std::chrono::milliseconds) {
  return manual_proxy();
}

}  // namespace varnicle::service_internal
