#include "service/internal/proxy_setting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace varnicle::test {
namespace {

TEST(ProxySetting, ReadsASettingAsCurlDoesAndShowsItWithoutCredentials) {
  struct Case {
    std::string_view name;
    std::string setting;
    bool readable;
    bool known_scheme;
    std::string_view scheme;
    std::string_view address;        // shown_proxy_address
    std::string_view setting_shown;  // shown_proxy_setting
  };
  const Case cases[] = {
      {"an HTTP proxy", "http://proxy.corp:3128", true, true, "http", "proxy.corp:3128",
       "http://proxy.corp:3128"},
      {"a bare host and port: curl guesses http", "proxy.corp:3128", true, true, "http",
       "proxy.corp:3128", "proxy.corp:3128"},
      {"no port: curl's 1080", "HTTP://proxy.corp", true, true, "http", "proxy.corp:1080",
       "HTTP://proxy.corp"},
      {"an HTTPS proxy without a port: 443", "https://proxy.corp", true, true, "https",
       "proxy.corp:443", "https://proxy.corp"},
      {"IPv6 keeps its brackets", "socks5h://u:p@[::1]:1080", true, true, "socks5h", "[::1]:1080",
       "socks5h://[::1]:1080"},
      {"a scheme curl has no proxy for", "ftp://a:pw@b:21/x", true, false, "ftp", "b:21",
       "ftp://b:21"},
      {"a one-character password leaves the address whole", "http://b:1@127.0.0.1:1001", true, true,
       "http", "127.0.0.1:1001", "http://127.0.0.1:1001"},
      {"an unencoded @ in the password: all after the last @", "http://bob:1@x@127.0.0.1:46213",
       false, false, "", "http://127.0.0.1:46213", "http://127.0.0.1:46213"},
      {"a / and a : in the password", "http://bob:p/w:x@127.0.0.1:2/path", false, false, "",
       "http://127.0.0.1:2", "http://127.0.0.1:2"},
      {"an unclosed bracket, no scheme", "alice:Pr0xy@[::1", false, false, "", "[::1", "[::1"},
      {"a scheme that is not one is not shown", "a:b@c://d:1", false, false, "", "d:1", "d:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const service_internal::ProxySetting reading = service_internal::read_proxy_setting(c.setting);
    EXPECT_EQ(reading.readable, c.readable);
    EXPECT_EQ(reading.known_scheme, c.known_scheme);
    EXPECT_EQ(reading.scheme, c.scheme);
    EXPECT_EQ(service_internal::shown_proxy_address(c.setting), c.address);
    EXPECT_EQ(service_internal::shown_proxy_setting(c.setting), c.setting_shown);
  }
}

TEST(ProxySetting, SplitsAListIntoItsNonEmptyEntries) {
  struct Case {
    std::string_view list;
    std::string_view separators;
    std::vector<std::string_view> entries;
  };
  const Case cases[] = {
      {"", ";", {}},
      {";;", ";", {}},
      {"a", ";", {"a"}},
      {";a;;b c;", "; ", {"a", "b", "c"}},
      {"http=a:1 https=b:2\tftp=c", "; \t", {"http=a:1", "https=b:2", "ftp=c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(service_internal::list_entries(c.list, c.separators), c.entries);
  }
}

TEST(ProxySetting, NamesTheHostAndPortOfAUrl) {
  struct Case {
    std::string url;
    std::string_view host;
    unsigned port;
    bool read;
  };
  const Case cases[] = {
      {"https://chatgpt.com/backend-api/x", "chatgpt.com", 443, true},
      {"https://[::1]:8443/x", "[::1]", 8443, true},
      {"https://Example.COM:1/", "Example.COM", 1, true},
      {"not a url", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = service_internal::host_and_port_of(c.url);
    ASSERT_EQ(got.has_value(), c.read);
    if (got) {
      EXPECT_EQ(got->host, c.host);
      EXPECT_EQ(got->port, c.port);
    }
  }
}

TEST(ProxySetting, TellsWhetherNoProxyMayNameTheRequestsHost) {
  struct Case {
    std::string_view no_proxy;
    std::string_view url;
    bool may_apply;
  };
  constexpr std::string_view NAMED = "https://chatgpt.com/backend-api/x";
  constexpr std::string_view ADDRESS = "https://127.0.0.1:8443/x";
  const Case cases[] = {
      {"", NAMED, false},
      {"*", NAMED, true},
      {"chatgpt.com", NAMED, true},
      {".chatgpt.com", NAMED, true},
      {"CHATGPT.COM.", NAMED, true},
      {"com", NAMED, true},
      {"gpt.com", NAMED, false},
      {"localhost, 127.0.0.1", NAMED, false},
      {"localhost, 127.0.0.1", ADDRESS, true},
      {"10.0.0.0/8", ADDRESS, true},
      {"corp.example", ADDRESS, false},
      {"::1", "https://[::1]:1/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.no_proxy) + " / " + std::string(c.url));
    EXPECT_EQ(service_internal::no_proxy_may_apply(c.no_proxy, c.url), c.may_apply);
  }
}

}  // namespace
}  // namespace varnicle::test
