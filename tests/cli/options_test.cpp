/*
 * Tests parse_options, which turns an argument vector into either a CliOptions or a UsageError,
 * together with the help, usage and version texts. A successful parse is compared field by field
 * against options_of. A refusal is checked for its single problem line and for the output form the
 * error remembers, so a status bar can still show the mistake in its own form. display_width
 * measures text in terminal cells through utf8proc, which lets the help and usage texts be held to
 * 80 cells even with double-width Hangul.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

// Builds the expected options. Every field a caller does not name keeps the parser's default,
// including DEFAULT_WARN_WITHIN for the window.
CliOptions options_of(OutputForm form, std::optional<std::string> codex_home = std::nullopt,
                      std::chrono::hours warn_within = DEFAULT_WARN_WITHIN, bool help = false,
                      bool version = false) {
  CliOptions options;
  options.form = form;
  options.codex_home = std::move(codex_home);
  options.warn_within = warn_within;
  options.help = help;
  options.version = version;
  return options;
}

constexpr OutputForm REPORT = OutputForm::kReport;

TEST(CliOptions, ReadsEachOptionInBothSpellings) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    CliOptions expected;
  };
  // The help and version rows spell the default window as 72h, so they pass only while
  // DEFAULT_WARN_WITHIN equals 72 hours. A folder given as a separate argument is taken verbatim
  // even when it starts with --. A repeated --codex-home overrides the earlier one, and a value
  // after = keeps any further = signs.
  const Case cases[] = {
      {"nothing: the report", {}, options_of(REPORT)},
      {"--json", {"--json"}, options_of(OutputForm::kJson)},
      {"--waybar", {"--waybar"}, options_of(OutputForm::kWaybar)},
      {"--line", {"--line"}, options_of(OutputForm::kLine)},
      {"the same form twice", {"--line", "--line"}, options_of(OutputForm::kLine)},
      {"a folder as the next argument",
       {"--codex-home", "/srv/codex"},
       options_of(REPORT, "/srv/codex")},
      {"a folder after =", {"--codex-home=/srv/codex"}, options_of(REPORT, "/srv/codex")},
      {"a folder that looks like an option",
       {"--codex-home", "--json"},
       options_of(REPORT, "--json")},
      {"a folder with = in it", {"--codex-home=/srv/a=b"}, options_of(REPORT, "/srv/a=b")},
      {"the last folder wins",
       {"--codex-home", "/a", "--codex-home", "/b"},
       options_of(REPORT, "/b")},
      {"a warning window",
       {"--waybar", "--warn-within", "24"},
       options_of(OutputForm::kWaybar, std::nullopt, 24h)},
      {"a warning window after =", {"--warn-within=0"}, options_of(REPORT, std::nullopt, 0h)},
      {"the largest warning window",
       {"--warn-within", "999999"},
       options_of(REPORT, std::nullopt, 999999h)},
      {"help", {"--help"}, options_of(REPORT, std::nullopt, 72h, true)},
      {"help, short", {"-h"}, options_of(REPORT, std::nullopt, 72h, true)},
      {"version", {"--version"}, options_of(REPORT, std::nullopt, 72h, false, true)},
      {"everything at once",
       {"--json", "--codex-home", "홈", "--warn-within", "1"},
       options_of(OutputForm::kJson, "홈", 1h)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // If parsing unexpectedly failed, the ASSERT prints the problem line, so a wrong refusal is
    // visible in the output.
    const auto parsed = parse_options(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed)) << std::get<UsageError>(parsed).problem;
    const CliOptions& options = std::get<CliOptions>(parsed);
    EXPECT_EQ(options.form, c.expected.form);
    EXPECT_EQ(options.codex_home, c.expected.codex_home);
    EXPECT_EQ(options.warn_within, c.expected.warn_within);
    EXPECT_EQ(options.help, c.expected.help);
    EXPECT_EQ(options.version, c.expected.version);
  }
}

TEST(CliOptions, RefusesACommandLineItCannotRunWithOneCleanLine) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    std::string_view problem;
  };
  // Each problem is one line. Bytes of an escape sequence in a quoted argument are replaced, a
  // newline becomes a space, and a quote that is not UTF-8 becomes ?. --warn-within takes only
  // digits in 0..999999, with no sign, fraction or empty value. Parsing stops at the first fault,
  // even one after --help.
  const Case cases[] = {
      {"an unknown option", {"--jsn"}, "알 수 없는 옵션입니다: --jsn"},
      {"an unknown option with a value", {"--colour=never"}, "알 수 없는 옵션입니다: --colour"},
      {"an unknown short option", {"-j"}, "알 수 없는 옵션입니다: -j"},
      {"a lone double dash", {"--"}, "알 수 없는 옵션입니다: --"},
      {"an argument that is no option", {"report"}, "옵션이 아닌 인수는 받지 않습니다: report"},
      {"a lone dash", {"-"}, "알 수 없는 옵션입니다: -"},
      {"two forms",
       {"--json", "--waybar"},
       "출력 형식은 --json, --waybar, --line 가운데 하나만 고를 수 있습니다."},
      {"a value for a form", {"--json=yes"}, "값을 받지 않는 옵션입니다: --json"},
      {"a value for --help", {"--help=1"}, "값을 받지 않는 옵션입니다: --help"},
      {"no folder", {"--codex-home"}, "--codex-home 뒤에 폴더가 없습니다."},
      {"an empty folder", {"--codex-home="}, "--codex-home의 폴더가 비어 있습니다."},
      {"an empty folder as the next argument",
       {"--codex-home", ""},
       "--codex-home의 폴더가 비어 있습니다."},
      {"no hours", {"--warn-within"}, "--warn-within 뒤에 시간이 없습니다."},
      {"hours that are no number",
       {"--warn-within", "3d"},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: 3d"},
      {"negative hours",
       {"--warn-within=-1"},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: -1"},
      {"a plus sign",
       {"--warn-within=+1"},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: +1"},
      {"fractional hours",
       {"--warn-within", "1.5"},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: 1.5"},
      {"too many hours",
       {"--warn-within", "1000000"},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: 1000000"},
      {"empty hours",
       {"--warn-within="},
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: "},
      {"the first fault decides",
       {"--bogus", "--json", "--line"},
       "알 수 없는 옵션입니다: --bogus"},
      {"a fault after --help still counts",
       {"--help", "--bogus"},
       "알 수 없는 옵션입니다: --bogus"},
      {"an escape sequence quoted harmlessly",
       {"--\x1b[2J\xE2\x80\xAE"},
       "알 수 없는 옵션입니다: --\xEF\xBF\xBD[2J\xEF\xBF\xBD"},
      {"a line break quoted on one line", {"a\nb"}, "옵션이 아닌 인수는 받지 않습니다: a b"},
      {"bytes that are no UTF-8", {"--\xFF"}, "알 수 없는 옵션입니다: ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_options(c.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_EQ(std::get<UsageError>(parsed).problem, c.problem);
  }
}

TEST(CliOptions, UsageTextIsTheProblemTheSynopsisAndWhereToLook) {
  // The usage text is the problem after the program name, then a two-line synopsis with its second
  // line aligned under the first, then a pointer to --help. Every line ends in a newline.
  EXPECT_EQ(usage_text(UsageError{"알 수 없는 옵션입니다: --jsn"}),
            "varnicle-cli: 알 수 없는 옵션입니다: --jsn\n"
            "사용법: varnicle-cli [--json | --waybar | --line]\n"
            "                     [--codex-home 폴더] [--warn-within 시간]\n"
            "자세한 설명: varnicle-cli --help\n");
}

TEST(CliOptions, AUsageErrorKeepsTheFirstFormNamedAnywhere) {
  // A bar shows the mistake in its own form, even when the fault comes before
  // the form's option or is the form's option itself.
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    OutputForm form;
  };
  // --json=1 is refused without its form taking effect, so the error keeps kReport. Otherwise the
  // first bare form option anywhere in the arguments is kept, even when it comes after the fault.
  const Case cases[] = {
      {"no form", {"--bogus"}, OutputForm::kReport},
      {"a fault before the form", {"--warn-within", "72h", "--waybar"}, OutputForm::kWaybar},
      {"a fault after the form", {"--line", "--bogus"}, OutputForm::kLine},
      {"two forms: the first", {"--line", "--waybar"}, OutputForm::kLine},
      {"a form given a value is still named", {"--json=1"}, OutputForm::kReport},
      {"--json", {"--json", "x"}, OutputForm::kJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_options(c.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_EQ(std::get<UsageError>(parsed).form, c.form);
  }
}

// Terminal cells of `line` as wcwidth counts them: two for a Hangul syllable.
int display_width(std::string_view line) {
  int width = 0;
  for (std::size_t i = 0; i < line.size();) {
    utf8proc_int32_t cp = 0;
    // utf8proc_iterate returns the number of bytes it consumed, or a non-positive code on bad
    // input. The loop advances by that count.
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(&line[i]),
                         static_cast<utf8proc_ssize_t>(line.size() - i), &cp);
    // Stopping here keeps a non-positive step from looping forever. The failure is recorded, and
    // the width counted so far is still returned.
    if (n <= 0) {
      ADD_FAILURE() << "no UTF-8 at byte " << i;
      return width;
    }
    // utf8proc_charwidth gives the number of terminal cells one code point takes.
    width += utf8proc_charwidth(cp);
    i += static_cast<std::size_t>(n);
  }
  return width;
}

TEST(CliOptions, HelpAndUsageFitEightyTerminalCells) {
  // The usage text is built with a one-letter problem, so the width being checked comes from its
  // fixed lines.
  for (const std::string& text : {std::string(help_text()), usage_text(UsageError{"x"})}) {
    std::size_t start = 0;
    while (start < text.size()) {
      // Both texts end in a newline, so a newline is found for every line and start lands just
      // past the last one.
      const std::size_t end = text.find('\n', start);
      const std::string_view line = std::string_view(text).substr(start, end - start);
      EXPECT_LE(display_width(line), 80) << line;
      start = end + 1;
    }
  }
  // This checks display_width itself: three Hangul syllables must be six cells, or the 80-cell
  // check would be counting bytes or code points.
  EXPECT_EQ(display_width("사용법"), 6);
}

TEST(CliOptions, HelpNamesEveryOptionAndEveryExitStatus) {
  const std::string_view help = help_text();
  for (const std::string_view word :
       {"--json", "--waybar", "--line", "--codex-home", "--warn-within", "-h, --help", "--version",
        "CODEX_HOME", "~/.codex", "\n  0  ", "\n  1  ", "\n  2  "}) {
    SCOPED_TRACE(word);
    EXPECT_NE(help.find(word), std::string_view::npos);
  }
  EXPECT_EQ(help.back(), '\n');
  // rfind at position 0 only tests for a prefix: the version text must begin with the program name
  // and a space.
  EXPECT_EQ(version_text().rfind("varnicle-cli ", 0), 0U);
}

}  // namespace
}  // namespace varnicle::test
