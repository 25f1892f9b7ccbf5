#include "service/internal/credential_scrubbing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace varnicle::test {
using service_internal::without_credentials;
namespace {

TEST(WithoutCredentials, CutsCredentialsAndKeepsTheRestOfTheReason) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> settings;
    std::string expected;
  };
  const Case cases[] = {
      // The user information of any URL, with no setting to go by.
      {"a URL's user and password",
       "Unsupported proxy scheme for 'htp://alice:pw@proxy.corp:8080'",
       {},
       "Unsupported proxy scheme for 'htp://proxy.corp:8080'"},
      {"a user without a password", "for 'http://alice@proxy.corp'", {}, "for 'http://proxy.corp'"},
      {"up to the last @ before the host",
       "in 'http://alice:p@ss@[::1]:8080'",
       {},
       "in 'http://[::1]:8080'"},
      {"every URL of the text",
       "a https://u:p@one.example/ b socks5h://v:q@two.example:1080",
       {},
       "a https://one.example/ b socks5h://two.example:1080"},
      {"an @ after the host is not user information",
       "at https://host.example/a@b?c=d@e",
       {},
       "at https://host.example/a@b?c=d@e"},
      {"a text without URLs stays as it is",
       "Could not resolve proxy: proxy.corp",
       {},
       "Could not resolve proxy: proxy.corp"},
      {"UTF-8 around a URL stays as it is",
       "프록시 'http://u:p@프록시.example' 오류",
       {},
       "프록시 'http://프록시.example' 오류"},

      // The settings in force, however curl quotes them.
      {"a setting without a scheme",
       "Unsupported proxy syntax in 'alice:Pr0xy@[::1'",
       {"alice:Pr0xy@[::1"},
       "Unsupported proxy syntax in '[::1'"},
      {"a password with a space, which ends a URL in running text",
       "Unsupported proxy syntax in 'http://alice:Pr0xy Passw0rd@[::1'",
       {"http://alice:Pr0xy Passw0rd@[::1"},
       "Unsupported proxy syntax in 'http://[::1'"},
      {"a password with an @ and a space",
       "in 'http://alice:Pr0xy@Pass w0rd@[::1'",
       {"http://alice:Pr0xy@Pass w0rd@[::1"},
       "in 'http://[::1'"},
      {"the password alone, anywhere",
       "rejected Pr0xyPassw0rd;",
       {"http://alice:Pr0xyPassw0rd@p"},
       "rejected ;"},
      {"the percent-decoded password",
       "rejected Pr0xy@Passw0rd",
       {"http://alice:Pr0xy%40Passw0rd@p"},
       "rejected "},
      {"the percent-encoded one as written",
       "in 'alice:Pr0xy%40Passw0rd@[::1'",
       {"alice:Pr0xy%40Passw0rd@[::1"},
       "in '[::1'"},
      {"the user name as a word of its own",
       "user alice refused, not malice",
       {"http://alice:pw@proxy.corp"},
       "user  refused, not malice"},
      {"a one-letter user name leaves words whole",
       "Failed to connect to proxy.corp port 8080",
       {"http://a:pw@proxy.corp:8080"},
       "Failed to connect to proxy.corp port 8080"},
      {"a password that erasing joins again is erased too",
       "x Pr0xyPr0xyPassw0rdPassw0rd x",
       {"http://alice:Pr0xyPassw0rd@p"},
       "x  x"},
      {"a setting without credentials takes nothing away",
       "Failed to connect to proxy.corp port 8080",
       {"http://proxy.corp:8080", ""},
       "Failed to connect to proxy.corp port 8080"},
      {"each of several settings",
       "'u1:p1@h1' and 'u2:p2@h2'",
       {"u1:p1@h1", "http://u2:p2@h2"},
       "'h1' and 'h2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_credentials(c.text, c.settings), c.expected);
  }
}

}  // namespace
}  // namespace varnicle::test
