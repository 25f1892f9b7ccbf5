#include "cli/run_cli.hpp"

#include <chrono>
#include <filesystem>
#include <variant>

#include "check/check_stages.hpp"
#include "check/run_check.hpp"
#include "cli/codex_home.hpp"
#include "cli/json_form.hpp"
#include "cli/line_form.hpp"
#include "cli/options.hpp"
#include "cli/waybar_form.hpp"
#include "common/standard_streams.hpp"
#include "report/credit_summary.hpp"
#include "signin/session_tokens.hpp"

namespace varnicle {
namespace {

namespace fs = std::filesystem;

std::chrono::sys_seconds whole_second(std::chrono::system_clock::time_point instant) {
  return std::chrono::floor<std::chrono::seconds>(instant);
}

// The stages of this run: the credential file of the chosen folder, the real
// service, and a render stage that makes the form's text.
CheckStages stages_for(const CliOptions& options) {
  CheckStages stages = real_check_stages();
  const fs::path session_file = session_file_in(choose_codex_home(options.codex_home));
  stages.read = [session_file] { return read_session_tokens(session_file); };
  const auto clock = stages.clock;
  switch (options.form) {
    case OutputForm::kReport:
      // The report's own writer: its text and one LF, exactly.
      stages.render = [](const JsonObject& snapshot) {
        write_credit_summary(snapshot);
        return std::string();
      };
      break;
    case OutputForm::kJson:
      stages.render = [clock](const JsonObject& snapshot) {
        return json_form(snapshot, whole_second(clock()));
      };
      break;
    case OutputForm::kWaybar:
      stages.render = [clock, warn_within = options.warn_within](const JsonObject& snapshot) {
        return waybar_form(snapshot, whole_second(clock()), warn_within);
      };
      break;
    case OutputForm::kLine:
      stages.render = [clock](const JsonObject& snapshot) {
        return line_form(snapshot, whole_second(clock()));
      };
      break;
  }
  return stages;
}

int run_one_check(const CliOptions& options) {
  const CheckStages stages = stages_for(options);
  const CheckOutcome outcome = run_check(stages);
  if (outcome.succeeded) {
    write_standard_output(outcome.message);
    return standard_output_failed() ? EXIT_CHECK_FAILED : 0;
  }

  const std::string& message = outcome.message;
  int status = EXIT_CHECK_FAILED;
  switch (options.form) {
    case OutputForm::kReport:
      break;
    case OutputForm::kJson:
      write_standard_output(json_failure_form(message, whole_second(stages.clock())));
      break;
    case OutputForm::kWaybar:
      write_standard_output(waybar_failure_form(message));
      status = 0;
      break;
    case OutputForm::kLine:
      write_standard_output(std::string(LINE_FAILURE_TEXT) + "\n");
      break;
  }
  write_standard_error(message + "\n");
  return standard_output_failed() ? EXIT_CHECK_FAILED : status;
}

}  // namespace

int run_cli(const std::vector<std::string>& arguments) {
  const std::variant<CliOptions, UsageError> parsed = parse_options(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    write_standard_error(usage_text(*error));
    return EXIT_USAGE;
  }
  const CliOptions& options = std::get<CliOptions>(parsed);
  if (options.help) {
    write_standard_output(help_text());
    return standard_output_failed() ? EXIT_CHECK_FAILED : 0;
  }
  if (options.version) {
    write_standard_output(version_text());
    return standard_output_failed() ? EXIT_CHECK_FAILED : 0;
  }
  return run_one_check(options);
}

}  // namespace varnicle
