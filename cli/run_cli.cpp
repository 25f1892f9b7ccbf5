#include "cli/run_cli.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "check/check_stages.hpp"
#include "check/run_check.hpp"
#include "cli/codex_home.hpp"
#include "cli/json_form.hpp"
#include "cli/line_form.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/waybar_form.hpp"
#include "common/check_failure.hpp"
#include "common/standard_streams.hpp"
#include "report/credit_summary.hpp"
#include "signin/session_tokens.hpp"

namespace varnicle {
namespace {

namespace fs = std::filesystem;

std::chrono::sys_seconds whole_second(std::chrono::system_clock::time_point instant) {
  return std::chrono::floor<std::chrono::seconds>(instant);
}

// What one run writes: standard output, standard error and the exit status,
// decided before anything is written, so that the program writes once.
struct RunResult {
  std::string out;
  std::string err;
  int status = 0;
};

// The stages of this run: the credential file of the chosen folder, the real
// service, and a render stage that makes the form's text.
CheckStages stages_for(const CliOptions& options) {
  CheckStages stages = real_check_stages();
  const fs::path session_file = session_file_in(choose_codex_home(options.codex_home));
  stages.read = [session_file] {
    if (session_file.empty()) {
      throw CheckFailure(FailureKind::kCredential, std::string(cli_messages::NO_HOME_FOLDER));
    }
    return read_session_tokens(session_file);
  };
  const auto clock = stages.clock;
  switch (options.form) {
    case OutputForm::kReport:
      stages.render = [](const JsonObject& snapshot) {
        std::string text = render_credit_summary(snapshot);
        text += '\n';
        return text;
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
      stages.render = [clock, warn_within = options.warn_within](const JsonObject& snapshot) {
        return line_form(snapshot, whole_second(clock()), warn_within);
      };
      break;
  }
  return stages;
}

RunResult run_one_check(const CliOptions& options) {
  const CheckStages stages = stages_for(options);
  CheckOutcome outcome = run_check(stages);
  if (outcome.succeeded) {
    return {std::move(outcome.message), {}, 0};
  }

  const std::string& message = outcome.message;
  RunResult result{{}, message + "\n", EXIT_CHECK_FAILED};
  switch (options.form) {
    case OutputForm::kReport:
      break;
    case OutputForm::kJson:
      result.out = json_failure_form(message, outcome.failure_kind, whole_second(stages.clock()));
      break;
    case OutputForm::kWaybar:
      result.out = waybar_failure_form(message, outcome.failure_kind);
      result.status = 0;
      break;
    case OutputForm::kLine:
      result.out = line_failure_form(outcome.failure_kind);
      break;
  }
  return result;
}

// A usage error in a bar's form is shown where the bar shows the result, as a
// failed check is: a bar that shows nothing hides the mistake. waybar hides a
// module whose command exits with anything but 0.
RunResult run_usage_error(const UsageError& error) {
  RunResult result{{}, usage_text(error), EXIT_USAGE};
  switch (error.form) {
    case OutputForm::kReport:
    case OutputForm::kJson:
      break;
    case OutputForm::kWaybar:
      result.out = waybar_usage_error_form("varnicle-cli: " + error.problem);
      result.status = 0;
      break;
    case OutputForm::kLine:
      result.out = line_usage_error_form();
      break;
  }
  return result;
}

RunResult run_arguments(const std::vector<std::string>& arguments) {
  const std::variant<CliOptions, UsageError> parsed = parse_options(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    return run_usage_error(*error);
  }
  const CliOptions& options = std::get<CliOptions>(parsed);
  if (options.help) {
    return {std::string(help_text()), {}, 0};
  }
  if (options.version) {
    return {version_text(), {}, 0};
  }
  return run_one_check(options);
}

}  // namespace

int run_cli(const std::vector<std::string>& arguments) {
  const RunResult result = run_arguments(arguments);
  if (!result.out.empty()) {
    write_standard_output(result.out);
  }
  if (!result.err.empty()) {
    write_standard_error(result.err);
  }
  return standard_output_failed() ? EXIT_CHECK_FAILED : result.status;
}

}  // namespace varnicle
