// varnicle-cli's command line: which form the result takes, which Codex
// folder is read, and the warning window of the status-bar form.
//
// Options are GNU-style long options; a value follows as the next argument or
// after "=" ("--codex-home DIR", "--codex-home=DIR"). A value option given
// twice keeps the last value. Nothing here touches the environment or a file.
//
// Example:
//   const auto parsed = parse_options({"--waybar", "--warn-within", "24"});
//   // CliOptions{.form = OutputForm::kWaybar, .warn_within = 24h}
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnicle {

enum class OutputForm { kReport, kJson, kWaybar, kLine };

inline constexpr std::chrono::hours DEFAULT_WARN_WITHIN{72};
// The largest --warn-within: more than a century, and far inside every clock.
inline constexpr long long WARN_WITHIN_LIMIT_HOURS = 999999;

struct CliOptions {
  OutputForm form = OutputForm::kReport;
  // The argument of --codex-home exactly as given; never empty when present.
  std::optional<std::string> codex_home;
  std::chrono::hours warn_within = DEFAULT_WARN_WITHIN;
  bool help = false;
  bool version = false;
};

// A command line the program cannot run: `problem` is one Korean line, in
// which any argument it quotes is already safe display text. `form` is the
// first output form the arguments name anywhere (the report when none), so
// that a bar shows the mistake in the form it reads.
struct UsageError {
  std::string problem;
  OutputForm form = OutputForm::kReport;
};

// Reads the arguments after the program's name. The first fault decides: an
// unknown option, an argument that is not an option, a second output form, a
// missing value, a value given to an option that takes none, an empty folder,
// or an hour count that is not a whole number from 0 to
// WARN_WITHIN_LIMIT_HOURS.
std::variant<CliOptions, UsageError> parse_options(const std::vector<std::string>& arguments);

// What standard error shows for a usage error: the problem, the synopsis and
// where to find more, each line ending in LF.
std::string usage_text(const UsageError& error);

// What --help prints (Korean; option names as they are), ending in LF.
std::string_view help_text();

// What --version prints, ending in LF.
std::string version_text();

}  // namespace varnicle
