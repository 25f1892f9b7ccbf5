#include "cli/options.hpp"

#include <charconv>
#include <optional>
#include <system_error>

#include "common/json.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

constexpr std::string_view SYNOPSIS =
    "사용법: varnicle-cli [--json | --waybar | --line] [--codex-home 폴더] [--warn-within 시간]\n";

constexpr std::string_view HELP =
    R"(사용법: varnicle-cli [--json | --waybar | --line] [--codex-home 폴더] [--warn-within 시간]

Codex 계정의 reset credit을 한 번 확인하고 결과를 표준 출력에 씁니다.
인증 토큰과 계정 ID는 어떤 출력에도 쓰지 않습니다.

출력 형식 (하나만 고릅니다. 기본은 보고서)
  (없음)                창에 보이는 것과 같은 보고서
  --json                JSON 객체 한 줄
  --waybar              waybar custom 모듈(return-type: json)에 쓸 JSON 한 줄
  --line                polybar, i3blocks, tmux에 쓸 한 줄: 개수와 가장 이른 만료

옵션
  --codex-home 폴더     auth.json이 있는 Codex 폴더
                        (기본: 환경 변수 CODEX_HOME, 없거나 비어 있으면 ~/.codex)
  --warn-within 시간    사용 가능한 크레딧이 이 시간 안에 만료되면 --waybar가
                        expiring 클래스를 붙입니다 (0부터 999999까지의 정수, 기본 72)
  --help                이 설명을 보이고 끝냅니다
  --version             버전을 보이고 끝냅니다

종료 상태
  0  확인 성공. --waybar는 확인에 실패해도 0입니다: waybar는 0이 아닌 종료
     상태의 모듈을 숨기므로, 실패는 error 클래스와 툴팁의 메시지로 보입니다
  1  확인 실패 (메시지는 표준 오류에 한 줄), 또는 표준 출력에 쓸 수 없음
  2  잘못된 명령줄 (사용법은 표준 오류에)

서비스가 요청 빈도를 제한하므로 상태 표시줄에서는 몇 초가 아니라 몇 분
간격으로 실행하세요 (예: 300초).
)";

// An argument quoted back to the user: one clean line, whatever it holds.
std::string quoted(std::string_view argument) {
  if (!is_valid_utf8(argument)) {
    return "?";
  }
  return to_safe_display_text(JsonValue(std::string(argument)));
}

std::optional<std::chrono::hours> hours_from(std::string_view text) {
  long long hours = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hours);
  if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc{} ||
      end != text.data() + text.size() || hours < 0 || hours > WARN_WITHIN_LIMIT_HOURS) {
    return std::nullopt;
  }
  return std::chrono::hours(hours);
}

}  // namespace

std::variant<CliOptions, UsageError> parse_options(const std::vector<std::string>& arguments) {
  CliOptions options;
  std::optional<OutputForm> chosen_form;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument.size() < 2 || argument.substr(0, 2) != "--") {
      if (argument == "-h") {
        options.help = true;
        continue;
      }
      if (!argument.empty() && argument.front() == '-') {
        return UsageError{"알 수 없는 옵션입니다: " + quoted(argument)};
      }
      return UsageError{"옵션이 아닌 인수는 받지 않습니다: " + quoted(argument)};
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) {
      attached = argument.substr(equals + 1);
    }

    const auto flag = [&](auto apply) -> std::optional<UsageError> {
      if (attached) {
        return UsageError{"값을 받지 않는 옵션입니다: " + quoted(name)};
      }
      apply();
      return std::nullopt;
    };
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
    std::optional<OutputForm> form;
    if (name == "--json") {
      form = OutputForm::kJson;
    } else if (name == "--waybar") {
      form = OutputForm::kWaybar;
    } else if (name == "--line") {
      form = OutputForm::kLine;
    } else if (name == "--help") {
      fault = flag([&] { options.help = true; });
    } else if (name == "--version") {
      fault = flag([&] { options.version = true; });
    } else if (name == "--codex-home") {
      const std::optional<std::string_view> folder = value();
      if (!folder) {
        return UsageError{"--codex-home 뒤에 폴더가 없습니다."};
      }
      if (folder->empty()) {
        return UsageError{"--codex-home의 폴더가 비어 있습니다."};
      }
      options.codex_home = std::string(*folder);
    } else if (name == "--warn-within") {
      const std::optional<std::string_view> text = value();
      if (!text) {
        return UsageError{"--warn-within 뒤에 시간이 없습니다."};
      }
      const std::optional<std::chrono::hours> hours = hours_from(*text);
      if (!hours) {
        return UsageError{"--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: " +
                          quoted(*text)};
      }
      options.warn_within = *hours;
    } else {
      return UsageError{"알 수 없는 옵션입니다: " + quoted(name)};
    }
    if (form) {
      fault = flag([&] {});
      if (!fault && chosen_form && *chosen_form != *form) {
        fault = UsageError{"출력 형식은 --json, --waybar, --line 가운데 하나만 고를 수 있습니다."};
      }
      chosen_form = form;
    }
    if (fault) {
      return *fault;
    }
  }
  options.form = chosen_form.value_or(OutputForm::kReport);
  return options;
}

std::string usage_text(const UsageError& error) {
  std::string text = "varnicle-cli: " + error.problem + "\n";
  text += SYNOPSIS;
  text += "자세한 설명: varnicle-cli --help\n";
  return text;
}

std::string_view help_text() { return HELP; }

std::string version_text() { return std::string("varnicle-cli ") + VARNICLE_VERSION + "\n"; }

}  // namespace varnicle
