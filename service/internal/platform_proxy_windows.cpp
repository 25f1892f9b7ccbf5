// The proxy of the user's Internet Options, for platform_proxy on Windows:
// their automatic configuration through WinHTTP, else their manual proxy.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/ascii.hpp"
#include "common/unicode.hpp"
#include "service/internal/platform_proxy.hpp"
#include "service/internal/system_proxy.hpp"

namespace varnicle::service_internal {

namespace {

using std::chrono::milliseconds;

// A string that WinHTTP allocated for the caller; freed whether or not it is
// used.
struct GlobalFreeText {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreeText>;

// The user's Internet Options as WinHTTP reads them.
struct InternetOptions {
  bool auto_detect = false;
  GlobalText auto_config_url;
  GlobalText proxy;
  GlobalText proxy_bypass;
};

std::optional<InternetOptions> read_internet_options() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    return std::nullopt;
  }
  return InternetOptions{config.fAutoDetect != FALSE, GlobalText(config.lpszAutoConfigUrl),
                         GlobalText(config.lpszProxy), GlobalText(config.lpszProxyBypass)};
}

PlatformProxy manual_proxy(const InternetOptions& options) {
  PlatformProxy result;
  if (std::optional<std::string> server = https_proxy_entry(utf8_from_wide(options.proxy.get()))) {
    result.kind = PlatformProxy::Kind::kProxies;
    result.proxies.push_back(std::move(*server));
    result.bypass_list = utf8_from_wide(options.proxy_bypass.get());
  }
  return result;
}

struct HandleClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Session = std::unique_ptr<void, HandleClose>;

// One entry of a WinHTTP proxy list as platform_proxy writes it: "host:port"
// stays as it is, "http=host:port" loses its scheme, and any other scheme
// becomes a URL of that scheme, which the common choice passes over rather
// than take for an HTTP proxy.
std::string proxy_entry(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    return std::string(entry);
  }
  std::string scheme(entry.substr(0, equals));
  for (char& c : scheme) {
    c = ascii_lower(c);
  }
  const std::string_view server = entry.substr(equals + 1);
  if (scheme == "http" || scheme == "https") {
    return std::string(server);
  }
  return scheme + "://" + std::string(server);
}

PlatformProxy answer_of(const WINHTTP_PROXY_INFO& info) {
  PlatformProxy result;
  result.kind = PlatformProxy::Kind::kProxies;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    result.proxies.emplace_back("direct://");
    return result;
  }
  const std::string list = utf8_from_wide(info.lpszProxy);
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of("; \t\r\n", start);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (end > start) {
      result.proxies.push_back(proxy_entry(std::string_view(list).substr(start, end - start)));
    }
    start = end + 1;
  }
  result.bypass_list = utf8_from_wide(info.lpszProxyBypass);
  return result;
}

// What the automatic configuration came to.
struct AutomaticAnswer {
  enum class Kind { kAnswered, kFailed, kTimedOut };
  Kind kind = Kind::kFailed;
  PlatformProxy proxy;
};

// Where a PAC script comes from: discovered (WPAD), or the URL of the settings.
struct ScriptSource {
  DWORD flags = 0;
  std::wstring url;  // for WINHTTP_AUTOPROXY_CONFIG_URL
};

// The script is downloaded code, so it is run only by WinHTTP's own service,
// outside this process, which holds the token: without
// WINHTTP_AUTOPROXY_RUN_OUTPROCESS_ONLY, WinHTTP runs it here when the service
// fails. (wine has no such service and runs it in the calling process,
// whatever the flag says.)
AutomaticAnswer ask_winhttp(const std::wstring& url, const std::vector<ScriptSource>& sources,
                            milliseconds time_limit) {
  const Session session(WinHttpOpen(L"Varnicle", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    return {};
  }
  const auto limit = static_cast<int>(
      std::clamp<milliseconds::rep>(time_limit.count(), 1, std::numeric_limits<int>::max()));
  if (!WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) {
    return {};
  }
  for (const ScriptSource& source : sources) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = source.flags | WINHTTP_AUTOPROXY_RUN_OUTPROCESS_ONLY;
    if ((source.flags & WINHTTP_AUTOPROXY_AUTO_DETECT) != 0) {
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.lpszAutoConfigUrl = source.url.c_str();
    }
    // No login of the user's is offered to whoever serves the script.
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO info{};
    const bool answered = WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info) != 0;
    const DWORD error = answered ? ERROR_SUCCESS : GetLastError();
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    if (answered) {
      return {AutomaticAnswer::Kind::kAnswered, answer_of(info)};
    }
    if (error == ERROR_WINHTTP_TIMEOUT) {
      return {AutomaticAnswer::Kind::kTimedOut, {}};
    }
  }
  return {};
}

// ask_winhttp, given up on when `time_limit` has passed. WinHTTP bounds its
// own waits with the session's time-outs, but they are not the whole of it
// (and wine applies none of them to the script's download), so the call runs
// on a thread of its own that is left to finish alone once it is too late.
// That thread holds nothing but the endpoint's URL.
AutomaticAnswer ask_winhttp_within(const std::wstring& url, std::vector<ScriptSource> sources,
                                   milliseconds time_limit) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<AutomaticAnswer> answer;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, url, sources = std::move(sources), time_limit] {
      AutomaticAnswer answer;  // failed, unless WinHTTP answers
      try {
        answer = ask_winhttp(url, sources, time_limit);
      } catch (const std::bad_alloc&) {
        // Nothing may leave a thread's function; out of memory, the manual
        // proxy is what is left.
      }
      const std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_for(lock, time_limit, [&] { return pending->answer.has_value(); })) {
    return {AutomaticAnswer::Kind::kTimedOut, {}};
  }
  return std::move(*pending->answer);
}

}  // namespace

PlatformProxy platform_proxy(const std::string& url, milliseconds time_limit) {
  const std::optional<InternetOptions> options = read_internet_options();
  if (!options) {
    return {};
  }
  // Discovery first, then the script's URL, as Internet Options apply them.
  std::vector<ScriptSource> sources;
  if (options->auto_detect) {
    sources.push_back({WINHTTP_AUTOPROXY_AUTO_DETECT, {}});
  }
  if (options->auto_config_url && *options->auto_config_url != L'\0') {
    sources.push_back({WINHTTP_AUTOPROXY_CONFIG_URL, options->auto_config_url.get()});
  }
  if (!sources.empty()) {
    AutomaticAnswer answer =
        ask_winhttp_within(wide_from_utf8(url), std::move(sources), time_limit);
    switch (answer.kind) {
      case AutomaticAnswer::Kind::kAnswered:
        return std::move(answer.proxy);
      case AutomaticAnswer::Kind::kTimedOut:
        return {PlatformProxy::Kind::kTimedOut, {}, {}};
      case AutomaticAnswer::Kind::kFailed:
        break;  // no script, or none that could be had: the manual proxy
    }
  }
  return manual_proxy(*options);
}

}  // namespace varnicle::service_internal
