#include "service/internal/system_proxy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/internal/platform_proxy.hpp"

namespace varnicle::test {
using service_internal::bypasses_proxy;
using service_internal::https_proxy_entry;
using service_internal::PlatformProxy;
using service_internal::ProxyChoice;
namespace {

using Choice = ProxyChoice::Kind;

TEST(UsableProxy, TakesTheFirstEntryCurlCanUse) {
  struct Case {
    std::string_view name;
    std::vector<std::string> proxies;
    Choice kind;
    std::string proxy;
  };
  const Case cases[] = {
      {"direct", {"direct://"}, Choice::kDirect, ""},
      {"direct in any case", {"DIRECT://"}, Choice::kDirect, ""},
      {"an HTTP proxy", {"http://proxy.corp:3128"}, Choice::kProxy, "http://proxy.corp:3128"},
      {"the scheme in any case",
       {"HTTP://proxy.corp:3128"},
       Choice::kProxy,
       "http://proxy.corp:3128"},
      {"a bare host and port is an HTTP proxy",
       {"proxy.corp:3128"},
       Choice::kProxy,
       "http://proxy.corp:3128"},
      {"SOCKS5 resolves the name at the proxy",
       {"socks5://127.0.0.1:1080"},
       Choice::kProxy,
       "socks5h://127.0.0.1:1080"},
      {"the first of several, not retried",
       {"http://a:1", "http://b:2", "direct://"},
       Choice::kProxy,
       "http://a:1"},
      {"direct before a proxy", {"direct://", "http://a:1"}, Choice::kDirect, ""},
      {"unusable entries are passed over",
       {"socks4://a:1", "ftp://b:2", "http://c:3"},
       Choice::kProxy,
       "http://c:3"},
      {"unusable entries, then direct", {"socks://a:1", "direct://"}, Choice::kDirect, ""},
      {"nothing usable: the first entry, for curl to refuse",
       {"socks://a:1", "wpad://b"},
       Choice::kProxy,
       "socks://a:1"},
      {"an empty answer is direct", {}, Choice::kDirect, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxyChoice choice = service_internal::usable_proxy(c.proxies);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.proxy, c.proxy);
  }
}

TEST(ChoiceFor, HonoursThePlatformsBypassListAndItsTimeOut) {
  constexpr std::string_view URL = "https://chatgpt.com/backend-api/x";
  struct Case {
    std::string_view name;
    PlatformProxy answer;
    Choice kind;
  };
  const Case cases[] = {
      {"no proxy set", {PlatformProxy::Kind::kNone, {}, {}}, Choice::kDirect},
      {"a proxy", {PlatformProxy::Kind::kProxies, {"proxy.corp:8080"}, {}}, Choice::kProxy},
      {"a proxy whose bypass list names the host",
       {PlatformProxy::Kind::kProxies, {"proxy.corp:8080"}, "intranet;chatgpt.com"},
       Choice::kDirect},
      {"a proxy whose bypass list names others",
       {PlatformProxy::Kind::kProxies, {"proxy.corp:8080"}, "<local>;*.corp"},
       Choice::kProxy},
      {"the automatic configuration timed out",
       {PlatformProxy::Kind::kTimedOut, {}, {}},
       Choice::kResolutionTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service_internal::choice_for(c.answer, std::string(URL)).kind, c.kind);
  }
}

TEST(HttpsProxyEntry, TakesTheHttpsEntryOrTheOneProxyForEveryScheme) {
  struct Case {
    std::string_view name;
    std::string_view list;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"one proxy for every scheme", "proxy.corp:8080", "proxy.corp:8080"},
      {"blanks around the one proxy", "  proxy.corp:8080 ", "proxy.corp:8080"},
      {"the https entry of a list", "http=a:1;https=b:2;ftp=c:3", "b:2"},
      {"entries split by white space", "http=a:1 https=b:2", "b:2"},
      {"scheme names in any case", "HTTP=a:1;HTTPS=b:2", "b:2"},
      {"a list without an https entry", "http=a:1;socks=c:3", std::nullopt},
      {"an https entry without a proxy", "https=;http=a:1", std::nullopt},
      {"an empty setting", "", std::nullopt},
      {"only separators", " ; ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(https_proxy_entry(c.list), c.expected);
  }
}

TEST(BypassesProxy, FollowsTheDesktopsBypassList) {
  struct Case {
    std::string_view name;
    std::string_view host;
    std::string_view list;
    unsigned port;
    bool bypassed;
  };
  const Case cases[] = {
      {"an empty list bypasses nothing", "example.com", "", 443, false},
      {"the exact host", "example.com", "example.com", 443, true},
      {"another host", "example.org", "example.com", 443, false},
      {"a subdomain is not the domain itself", "api.example.com", "example.com", 443, false},
      {"case does not matter", "API.Example.COM", "api.example.com", 443, true},
      {"a wildcard for the subdomains", "api.example.com", "*.example.com", 443, true},
      {"the wildcard needs the dot before the domain", "example.com", "*.example.com", 443, false},
      {"a look-alike domain is not a subdomain", "evilexample.com", "*.example.com", 443, false},
      {"a wildcard inside the name", "host-7.corp", "host-*.corp", 443, true},
      {"an address prefix", "10.1.2.3", "10.*", 443, true},
      {"an address prefix is not a name", "10.example.com", "10.*.*.*", 443, false},
      {"a lone star bypasses everything", "chatgpt.com", "*", 443, true},
      {"the entry after several others", "chatgpt.com", "a.com;b.com, c.com\t chatgpt.com", 443,
       true},
      {"empty entries are skipped", "chatgpt.com", ";;chatgpt.com;;", 443, true},
      {"<local> names a host without a dot", "intranet", "<local>", 443, true},
      {"<local> in any case", "intranet", "<LOCAL>", 443, true},
      {"<local> does not name a dotted host", "chatgpt.com", "<local>", 443, false},
      {"<local> does not name an IPv6 address", "[::1]", "<local>", 443, false},
      {"the entry's port is the request's", "example.com", "example.com:443", 443, true},
      {"another port does not apply", "example.com", "example.com:8443", 443, false},
      {"https:// applies to this request", "example.com", "https://example.com", 443, true},
      {"another scheme does not apply", "example.com", "http://example.com", 443, false},
      {"an IPv6 address in brackets", "[::1]", "[::1]", 443, true},
      {"an IPv6 address without brackets", "[::1]", "::1", 443, true},
      {"an IPv6 address with its port", "[::1]", "[::1]:443", 443, true},
      {"an IPv6 address with another port", "[::1]", "[::1]:80", 443, false},
      {"a port that is not a number", "example.com", "example.com:https", 443, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bypasses_proxy(c.host, c.port, c.list), c.bypassed);
  }
}

}  // namespace
}  // namespace varnicle::test
