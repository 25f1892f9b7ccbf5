/*
 * Parses varnicle-tray's arguments into TrayOptions or the first UsageError, formats that error
 * for standard error, and writes options back as arguments for the autostart entry. A repeated
 * option overwrites the earlier value. Any argument quoted in an error goes through quoted().
 */
#include "tray/tray_options.hpp"

#include <optional>
#include <string_view>

#include "cli/whole_number.hpp"
#include "common/json.hpp"
#include "report/safe_display_text.hpp"
#include "tray/messages.hpp"

namespace varnicle {
namespace {

namespace messages = tray_messages;

// Text that is not valid UTF-8 is shown as "?" instead of being converted.
std::string quoted(std::string_view argument) {
  if (!is_valid_utf8(argument)) {
    return "?";
  }
  return to_safe_display_text(JsonValue(std::string(argument)));
}

}  // namespace

std::variant<TrayOptions, UsageError> parse_tray_options(
    const std::vector<std::string>& arguments) {
  TrayOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Only arguments starting with "--" are split at "=". So "--every=30" gives the name "--every"
    // and the value "30", while "-h=x" stays a single unknown name.
    const std::size_t equals =
        argument.substr(0, 2) == "--" ? argument.find('=') : std::string_view::npos;
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    }
    // "--help=x" has a value, so it falls through to the unknown-option error, which quotes the
    // whole "--help=x".
    if ((name == "--help" || name == "-h") && !value) {
      options.help = true;
      continue;
    }
    if (name != "--every" && name != "--warn-within") {
      return UsageError{std::string(messages::UNKNOWN_OPTION) + quoted(argument)};
    }
    const bool every = name == "--every";
    // The next argument is taken as the value whatever it is. In "--every --help", "--help" is
    // read as the minutes and fails as invalid.
    if (!value && i + 1 < arguments.size()) {
      value = arguments[++i];
    }
    if (!value) {
      return UsageError{
          std::string(every ? messages::EVERY_MISSING : messages::WARN_WITHIN_MISSING)};
    }
    if (every) {
      // whole_number_from is given the longest interval as its limit, and the shortest is checked
      // here. So "4" is rejected and "5" gives five minutes.
      const std::optional<long long> minutes =
          whole_number_from(*value, LONGEST_CHECK_INTERVAL.count());
      if (!minutes || *minutes < SHORTEST_CHECK_INTERVAL.count()) {
        return UsageError{std::string(messages::EVERY_INVALID) + quoted(*value)};
      }
      options.every = std::chrono::minutes(*minutes);
    } else {
      // Only an upper limit is passed; no lower bound is checked here.
      const std::optional<long long> hours = whole_number_from(*value, WARN_WITHIN_LIMIT_HOURS);
      if (!hours) {
        return UsageError{std::string(messages::WARN_WITHIN_INVALID) + quoted(*value)};
      }
      options.warn_within = std::chrono::hours(*hours);
    }
  }
  return options;
}

std::string tray_usage_text(const UsageError& error) {
  std::string text = "varnicle-tray: " + error.problem + "\n";
  text += messages::SYNOPSIS;
  text += messages::MORE_HELP;
  return text;
}

std::vector<std::string> tray_arguments(const TrayOptions& options) {
  std::vector<std::string> arguments;
  // Default values are left out, so default options give an empty list, and every = 60 min gives
  // {"--every", "60"}.
  if (options.every != DEFAULT_CHECK_INTERVAL) {
    arguments.insert(arguments.end(), {"--every", std::to_string(options.every.count())});
  }
  if (options.warn_within != DEFAULT_WARN_WITHIN) {
    arguments.insert(arguments.end(),
                     {"--warn-within", std::to_string(options.warn_within.count())});
  }
  return arguments;
}

}  // namespace varnicle
