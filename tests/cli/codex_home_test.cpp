#include "cli/codex_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "signin/session_tokens.hpp"
#include "tests/support/scoped_environment.hpp"

namespace varnicle::test {
namespace {

// A path's text as UTF-8, on every platform (string() is the ANSI code page's
// on Windows).
std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST(CliCodexHome, TakesTheOptionThenCodexHomeThenTheHomesCodexFolder) {
  struct Case {
    std::string_view name;
    std::optional<std::string> option;
    std::optional<std::string> codex_home;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"the option first", "/opt/given", "/srv/codex", "/home/user", "/opt/given"},
      {"a relative option, as given", "codex", "/srv/codex", "/home/user", "codex"},
      {"CODEX_HOME without the option", std::nullopt, "/srv/codex", "/home/user", "/srv/codex"},
      {"CODEX_HOME with Hangul in it", std::nullopt, "/home/사용자/.codex", "/home/user",
       "/home/사용자/.codex"},
      {"an empty CODEX_HOME counts as unset", std::nullopt, "", "/home/user", "/home/user/.codex"},
      {"a blank CODEX_HOME counts as unset", std::nullopt, " \t\xE3\x80\x80", "/home/user",
       "/home/user/.codex"},
      {"no CODEX_HOME", std::nullopt, std::nullopt, "/home/user", "/home/user/.codex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment codex_home("CODEX_HOME", c.codex_home);
    const ScopedEnvironment home("HOME", c.home);
#ifdef _WIN32
    // Windows' home is the profile folder of the known-folder API, whatever
    // HOME says.
    const std::string expected =
        c.expected == "/home/user/.codex" ? utf8_of(default_codex_home()) : c.expected;
#else
    const std::string& expected = c.expected;
#endif
    EXPECT_EQ(utf8_of(choose_codex_home(c.option)), expected);
  }
}

}  // namespace
}  // namespace varnicle::test
