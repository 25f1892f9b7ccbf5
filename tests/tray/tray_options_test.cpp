// varnicle-tray's command line: --every in minutes, --warn-within in hours, read
// as varnicle-cli reads its whole numbers.
#include "tray/tray_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace varnicle {
namespace {

using namespace std::chrono_literals;

// Defaults are 30 minutes and 72 hours; each option takes its value after a space or an =, the
// last of a repeated option wins, and only bare digits in range pass, so a sign or a unit is
// refused.
TEST(TrayOptionsTest, ReadsTheIntervalAndTheWarningTimeAndRefusesAnythingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::chrono::minutes every;
    std::chrono::hours warn_within;
    std::string problem;  // empty: accepted
  };
  const Case cases[] = {
      {{}, 30min, 72h, ""},
      {{"--every", "5"}, 5min, 72h, ""},
      {{"--every=10080", "--warn-within=0"}, 10080min, 0h, ""},
      {{"--every", "15", "--every", "45"}, 45min, 72h, ""},
      {{"--warn-within", "999999"}, 30min, 999999h, ""},
      {{"--every", "4"}, 30min, 72h, "--every는 5부터 10080까지의 정수(분)여야 합니다: 4"},
      {{"--every", "10081"}, 30min, 72h, "--every는 5부터 10080까지의 정수(분)여야 합니다: 10081"},
      {{"--every", "30m"}, 30min, 72h, "--every는 5부터 10080까지의 정수(분)여야 합니다: 30m"},
      {{"--every", "+30"}, 30min, 72h, "--every는 5부터 10080까지의 정수(분)여야 합니다: +30"},
      {{"--every"}, 30min, 72h, "--every 뒤에 분이 없습니다."},
      {{"--warn-within", "72h"},
       30min,
       72h,
       "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: 72h"},
      {{"--warn-within"}, 30min, 72h, "--warn-within 뒤에 시간이 없습니다."},
      {{"--line"}, 30min, 72h, "알 수 없는 인수입니다: --line"},
      {{"--every", "\x1b[31m"},
       30min,
       72h,
       "--every는 5부터 10080까지의 정수(분)여야 합니다: \xef\xbf\xbd[31m"},
  };
  for (const Case& c : cases) {
    // The arguments joined with spaces only label the trace.
    std::string shown;
    for (const std::string& a : c.arguments) {
      shown += a + ' ';
    }
    SCOPED_TRACE(shown);
    // parsed holds either TrayOptions or a UsageError with its problem text.
    const auto parsed = parse_tray_options(c.arguments);
    // With no problem expected both values are compared; else only the error's exact text is, and
    // the values listed are unused.
    if (c.problem.empty()) {
      // On a wrong refusal the message shows which problem the parser gave.
      ASSERT_TRUE(std::holds_alternative<TrayOptions>(parsed))
          << std::get<UsageError>(parsed).problem;
      EXPECT_EQ(std::get<TrayOptions>(parsed).every, c.every);
      EXPECT_EQ(std::get<TrayOptions>(parsed).warn_within, c.warn_within);
    } else {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
      EXPECT_EQ(std::get<UsageError>(parsed).problem, c.problem);
    }
  }
}

// tray_arguments must give back every and warn_within through the parser; default options give no
// arguments at all, so an autostart entry then holds only the program.
TEST(TrayOptionsTest, TheAutostartArgumentsGiveTheSameOptionsBack) {
  for (const TrayOptions& options :
       {TrayOptions{}, TrayOptions{15min, 72h, false}, TrayOptions{30min, 24h, false},
        TrayOptions{60min, 0h, false}}) {
    const auto parsed = parse_tray_options(tray_arguments(options));
    ASSERT_TRUE(std::holds_alternative<TrayOptions>(parsed));
    EXPECT_EQ(std::get<TrayOptions>(parsed).every, options.every);
    EXPECT_EQ(std::get<TrayOptions>(parsed).warn_within, options.warn_within);
  }
  EXPECT_TRUE(tray_arguments(TrayOptions{}).empty());
}

}  // namespace
}  // namespace varnicle
