/*
 * Turns the program's argument list into CliOptions, or into the first UsageError met.
 * parse_arguments walks the list once and splits each "--name=value" at its first '='. A flag
 * refuses any attached value. A value option takes the attached text, or else takes the next
 * argument and steps past it. parse_options then scans the raw list for an output form, so the
 * error can be shown in the form the caller reads.
 */
#include "cli/options.hpp"

#include <optional>

#include "cli/messages.hpp"
#include "cli/whole_number.hpp"
#include "common/json.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

namespace messages = cli_messages;

// An argument quoted back to the user: one clean line, whatever it holds.
std::string quoted(std::string_view argument) {
  // Text that is not valid UTF-8 is quoted as a lone "?" and is never passed to the display
  // cleaner.
  if (!is_valid_utf8(argument)) {
    return "?";
  }
  return safe_display_text_of(argument);
}

std::optional<std::chrono::hours> hours_from(std::string_view text) {
  // "24" gives 24h; "24h", "-1", "" and anything above the limit give nothing.
  const std::optional<long long> hours = whole_number_from(text, WARN_WITHIN_LIMIT_HOURS);
  if (!hours) {
    return std::nullopt;
  }
  return std::chrono::hours(*hours);
}

std::optional<OutputForm> form_named(std::string_view argument) {
  if (argument == "--json") {
    return OutputForm::kJson;
  }
  if (argument == "--waybar") {
    return OutputForm::kWaybar;
  }
  if (argument == "--line") {
    return OutputForm::kLine;
  }
  return std::nullopt;
}

std::variant<CliOptions, UsageError> parse_arguments(const std::vector<std::string>& arguments) {
  CliOptions options;
  std::optional<OutputForm> chosen_form;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // "-h" is the only short option. "-x" and a lone "-" are reported as unknown options, while
    // "foo" or an empty argument is "not an option". "--" passes this test and later fails as an
    // unknown name.
    if (argument.size() < 2 || argument.substr(0, 2) != "--") {
      if (argument == "-h") {
        options.help = true;
        continue;
      }
      if (!argument.empty() && argument.front() == '-') {
        return UsageError{std::string(messages::UNKNOWN_OPTION) + quoted(argument)};
      }
      return UsageError{std::string(messages::NOT_AN_OPTION) + quoted(argument)};
    }
    // "--codex-home=a=b" gives name "--codex-home" and value "a=b". "--json=" still has an
    // attached empty value, so the flag refuses it.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) {
      attached = argument.substr(equals + 1);
    }

    // Every flag goes through this check, so "--help=1" fails the same way "--json=1" does.
    const auto flag = [&](auto apply) -> std::optional<UsageError> {
      if (attached) {
        return UsageError{std::string(messages::OPTION_TAKES_NO_VALUE) + quoted(name)};
      }
      apply();
      return std::nullopt;
    };
    // Taking the next argument advances i, so the loop skips it. Whatever follows is taken as the
    // value: "--codex-home --json" sets the folder to "--json".
    const auto value = [&]() -> std::optional<std::string_view> {
      if (attached) {
        return attached;
      }
      if (i + 1 < arguments.size()) {
        return std::string_view(arguments[++i]);
      }
      return std::nullopt;
    };

    std::optional<UsageError> fault;
    const std::optional<OutputForm> form = form_named(name);
    if (form) {
      fault = flag([] {});
      // Naming the same form twice is allowed ("--json --json"). A different second form ("--json
      // --line") is refused.
      if (!fault && chosen_form && *chosen_form != *form) {
        fault = UsageError{std::string(messages::ONE_FORM_ONLY)};
      }
      chosen_form = form;
    } else if (name == "--help") {
      fault = flag([&] { options.help = true; });
    } else if (name == "--version") {
      fault = flag([&] { options.version = true; });
    } else if (name == "--codex-home") {
      const std::optional<std::string_view> folder = value();
      if (!folder) {
        return UsageError{std::string(messages::CODEX_HOME_MISSING)};
      }
      // "--codex-home=" and "--codex-home ''" both end here.
      if (folder->empty()) {
        return UsageError{std::string(messages::CODEX_HOME_EMPTY)};
      }
      options.codex_home = std::string(*folder);
    } else if (name == "--warn-within") {
      const std::optional<std::string_view> text = value();
      if (!text) {
        return UsageError{std::string(messages::WARN_WITHIN_MISSING)};
      }
      const std::optional<std::chrono::hours> hours = hours_from(*text);
      if (!hours) {
        return UsageError{std::string(messages::WARN_WITHIN_INVALID) + quoted(*text)};
      }
      options.warn_within = *hours;
    } else {
      return UsageError{std::string(messages::UNKNOWN_OPTION) + quoted(name)};
    }
    if (fault) {
      return *fault;
    }
  }
  // With no form option given, the plain report is used.
  options.form = chosen_form.value_or(OutputForm::kReport);
  return options;
}

}  // namespace

std::variant<CliOptions, UsageError> parse_options(const std::vector<std::string>& arguments) {
  std::variant<CliOptions, UsageError> parsed = parse_arguments(arguments);
  // Only exact form names count, and they may appear anywhere. "--bogus --waybar" stops parsing at
  // "--bogus", yet the error still takes the waybar form. "--waybar=x" does not count.
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    for (const std::string& argument : arguments) {
      if (const std::optional<OutputForm> form = form_named(argument)) {
        error->form = *form;
        break;
      }
    }
  }
  return parsed;
}

std::string usage_text(const UsageError& error) {
  std::string text = "varnicle-cli: " + error.problem + "\n";
  text += messages::SYNOPSIS;
  text += messages::MORE_HELP;
  return text;
}

std::string_view help_text() { return messages::HELP; }

std::string version_text() { return std::string("varnicle-cli ") + VARNICLE_VERSION + "\n"; }

}  // namespace varnicle
