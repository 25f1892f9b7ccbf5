#include "service/internal/system_proxy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnicle::test {
using internal::bypasses_proxy;
using internal::https_proxy_entry;
namespace {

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
