#include "service/internal/request_headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varnicle::test {
using service_internal::build_request_headers;
using service_internal::HeaderValueRefused;
using service_internal::to_header_value_bytes;
namespace {

TEST(RequestHeaders, RefusesValuesThatCouldChangeTheRequestWithoutNamingThem) {
  struct Case {
    std::string_view name;
    std::string value;
  };
  const Case cases[] = {
      {"carriage return", "tok\rX"},
      {"line feed", "tok\nX-Injected: 1"},
      {"CR LF", "tok\r\nX-Injected: 1"},
      {"NUL", std::string("tok\0X", 5)},
      {"tab", "tok\tX"},
      {"escape", "tok\x1BX"},
      {"delete", "tok\x7FX"},
      {"C1 next line", "tok\u0085X"},
      {"C1 control", "tok\u009BX"},
      {"first code point above U+00FF", "tok\u0100"},
      {"line separator", "tok\u2028X"},
      {"emoji", "tok\U0001F600"},
      {"not UTF-8", "tok\xFF"},
      {"truncated UTF-8", "tok\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool in_token : {true, false}) {
      const std::string token = in_token ? "SECRET-" + c.value : "SECRET";
      const std::optional<std::string> account =
          in_token ? std::optional<std::string>("ACCOUNT") : "ACCOUNT-" + c.value;
      try {
        build_request_headers(token, account);
        ADD_FAILURE() << "accepted (in_token=" << in_token << ")";
      } catch (const HeaderValueRefused& refused) {
        EXPECT_EQ(std::string(refused.what()).find("SECRET"), std::string::npos);
        EXPECT_EQ(std::string(refused.what()).find("ACCOUNT"), std::string::npos);
      }
    }
  }
}

TEST(RequestHeaders, SendsLatin1CodePointsAsSingleBytes) {
  struct Case {
    std::string_view name;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"ASCII unchanged", "abc-._~+/=", "abc-._~+/="},
      {"no-break space", "a\u00A0b",
       "a\xA0"
       "b"},
      {"e acute", "caf\u00E9", "caf\xE9"},
      {"y diaeresis, the last Latin-1 code point", "\u00FF", "\xFF"},
      {"blanks kept", "  tok  ", "  tok  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_header_value_bytes(c.utf8, "token"), c.bytes);
  }
}

}  // namespace
}  // namespace varnicle::test
