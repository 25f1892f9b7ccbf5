// varnicle-tray's command line: how often it checks by itself and how long
// before an expiry it reminds.
//
// GNU-style long options; a value follows as the next argument or after "="
// ("--every 30", "--every=30"); given twice, the last counts. Both values are
// whole numbers as varnicle-cli reads --warn-within (cli/whole_number.hpp).
//
// Example:
//   parse_tray_options({"--every", "15"});   // TrayOptions{.every = 15min, .warn_within = 72h}
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.hpp"

namespace varnicle {

inline constexpr std::chrono::minutes DEFAULT_CHECK_INTERVAL{30};
inline constexpr std::chrono::minutes SHORTEST_CHECK_INTERVAL{5};
// A week: the tray still shows a count of this week.
inline constexpr std::chrono::minutes LONGEST_CHECK_INTERVAL{7 * 24 * 60};

struct TrayOptions {
  std::chrono::minutes every = DEFAULT_CHECK_INTERVAL;
  std::chrono::hours warn_within = DEFAULT_WARN_WITHIN;
  bool help = false;
};

// Reads the arguments after the program's name; the first fault decides (an
// unknown argument, a missing value, a value out of range). A UsageError's
// problem quotes what it names as safe display text.
std::variant<TrayOptions, UsageError> parse_tray_options(const std::vector<std::string>& arguments);

// Standard error's text for a usage error, each line ending in LF.
std::string tray_usage_text(const UsageError& error);

// The arguments that give `options` again (for the autostart entry): only
// the values that differ from the defaults.
std::vector<std::string> tray_arguments(const TrayOptions& options);

}  // namespace varnicle
