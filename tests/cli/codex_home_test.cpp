/*
 * Checks the order in which choose_codex_home picks the Codex home: the option as given, even when
 * relative, then a non-blank CODEX_HOME, then default_codex_home. Each case sets CODEX_HOME only
 * for its own loop pass.
 */
#include "cli/codex_home.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "signin/session_tokens.hpp"
#include "tests/support/scoped_environment.hpp"

namespace varnicle::test {
namespace {

TEST(CliCodexHome, TakesTheOptionThenCodexHomeThenTheHomesCodexFolder) {
  struct Case {
    std::string_view name;
    std::optional<std::string> option;
    std::optional<std::string> codex_home;
    std::optional<std::string> expected;  // nullopt: the home's .codex folder
  };
  const Case cases[] = {
      {"the option first", "/opt/given", "/srv/codex", "/opt/given"},
      {"a relative option, as given", "codex", "/srv/codex", "codex"},
      {"CODEX_HOME without the option", std::nullopt, "/srv/codex", "/srv/codex"},
      {"CODEX_HOME with Hangul in it", std::nullopt, "/home/사용자/.codex", "/home/사용자/.codex"},
      {"an empty CODEX_HOME counts as unset", std::nullopt, "", std::nullopt},
      {"a blank CODEX_HOME counts as unset", std::nullopt, " \t\xE3\x80\x80", std::nullopt},
      {"no CODEX_HOME", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard lasts one loop pass, so no case's CODEX_HOME reaches the next case; nullopt runs
    // the case with no CODEX_HOME.
    const ScopedEnvironment codex_home("CODEX_HOME", c.codex_home);
    // Expected paths go through path_from_argument, so both sides of the comparison are in the
    // same path form.
    EXPECT_EQ(choose_codex_home(c.option),
              c.expected ? path_from_argument(*c.expected) : default_codex_home());
  }
  // Without this, the fallback cases could pass with both sides empty.
  EXPECT_FALSE(default_codex_home().empty());
}

}  // namespace
}  // namespace varnicle::test
