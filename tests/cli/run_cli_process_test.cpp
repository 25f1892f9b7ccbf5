// varnicle-cli as its users run it: the shipped binary, unchanged, in a bare
// environment (no display, no session bus), checking through the loopback
// service (loopback_service.hpp: a CONNECT proxy and a TLS server for the
// service's host, trusted in a private mount namespace, so root is needed).
// Every run is also checked for the canary token and account id.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "check/run_check.hpp"
#include "cli/failure_kinds.hpp"
#include "cli/line_form.hpp"
#include "cli/waybar_form.hpp"
#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "report/safe_display_text.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/loopback_service_suite.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/refusing_port.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/tls_test_server.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every run gets TZ set to this zone, and the test process installs it too, so local times
// computed here match the program's.
constexpr const char* TIME_ZONE = "Asia/Seoul";
// These canary values are written into auth.json and the error body. run fails any output that
// contains one of them.
constexpr std::string_view CANARY_TOKEN = "canary-token-6d1f0b2a";
constexpr std::string_view CANARY_ACCOUNT = "canary-account-93e2c7";
constexpr std::string_view CANARY_BODY = "canary-error-body-5a0e";

// The four output forms as this file names them. FormCase pairs each form with the arguments that
// select it.
enum class Form { kReport, kJson, kWaybar, kLine };

struct FormCase {
  std::string_view name;
  Form form;
  std::vector<std::string> arguments;
};

// Every form, for the tests that run each.
const std::vector<FormCase>& every_form() {
  // Built once and shared. The report form needs no arguments.
  static const std::vector<FormCase> forms = {
      {"the report", Form::kReport, {}},
      {"--json", Form::kJson, {"--json"}},
      {"--waybar", Form::kWaybar, {"--waybar"}},
      {"--line", Form::kLine, {"--line"}},
  };
  return forms;
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // flush returns the stream, and its false state catches a failed open or write. A fixture that
  // could not be written stops the test instead of testing a missing file.
  if (!out.flush()) {
    throw std::runtime_error("could not write " + file.string());
  }
}

void write_session(const fs::path& codex_home) {
  fs::create_directories(codex_home);
  // The credential file holds both canaries, so any leak of the token or the account id shows up
  // in run's checks.
  write_file(codex_home / "auth.json", R"({"tokens": {"access_token": ")" +
                                           std::string(CANARY_TOKEN) + R"(", "account_id": ")" +
                                           std::string(CANARY_ACCOUNT) + R"("}})");
}

// Returns, in order, what follows label on each line that starts with it. For example, the
// report's 만료 시각 lines give one local expiry per credit.
std::vector<std::string> lines_with(const std::string& text, std::string_view label) {
  std::vector<std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) == 0) {
      values.push_back(line.substr(label.size()));
    }
  }
  return values;
}

std::string text_of(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  // A missing or non-text field yields a marker that equals no expected value, so the comparison
  // fails instead of the test crashing.
  return value != nullptr && value->is_string() ? value->as_string() : "<not a text>";
}

std::chrono::sys_seconds now_second() {
  // Floored to whole seconds to match the program's second-precision timestamps. A check made
  // later in the same second therefore does not count as being after it.
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// An instant the program wrote as "YYYY-MM-DDTHH:MM:SSZ".
std::chrono::sys_seconds rfc3339(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  char zulu = 0;
  // The text must be exactly 20 characters with seven fields, the last being the Z. For example,
  // 2025-03-31T14:59:59Z reads as year 2025, month 3, day 31, 14:59:59.
  const bool read =
      text.size() == 20 && std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &year, &month,
                                       &day, &hour, &minute, &second, &zulu) == 7;
  // EXPECT rather than ASSERT, so a malformed text is reported while the function still returns
  // the instant it read.
  EXPECT_TRUE(read && zulu == 'Z') << text;
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} +
         hours{hour} + minutes{minute} + seconds{second};
}

class CliProcessTest : public LoopbackServiceSuite {
 protected:
  void SetUp() override {
    LoopbackServiceSuite::SetUp();
    // When the base suite skips, the zone and session are never set up, which is why zone_ is held
    // by pointer.
    if (IsSkipped()) {
      return;
    }
    zone_ = std::make_unique<ScopedTimeZone>(TIME_ZONE);
    // Every test starts with a credential file in the default folder, HOME/.codex.
    write_session(home_.path() / ".codex");
  }

  // The program's environment: HOME, a UTF-8 locale, the loopback service as
  // the proxy, the test's zone; nothing else (no display, no bus).
  std::vector<std::string> environment(const std::string& proxy = {}) const {
    // An empty proxy means the loopback service's own proxy. A case passes another one to make the
    // connection fail.
    std::vector<std::string> env =
        program_environment(home_.path(), proxy.empty() ? service().proxy_url() : proxy);
    env.push_back(std::string("TZ=") + TIME_ZONE);
    return env;
  }

  // Runs the program to its end; no run may show a secret or an error body.
  static ProcessResult run(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& env) {
    // VARNICLE_CLI_BINARY is the built program, run with the test's arguments appended.
    std::vector<std::string> argv = {VARNICLE_CLI_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The 40-second limit stops a hung check. A timeout and a killing signal both fail the test.
    ProcessResult result = run_command(argv, env, 40s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    // Both streams are searched on every run, whether it succeeds or fails.
    for (const std::string_view secret : {CANARY_TOKEN, CANARY_ACCOUNT, CANARY_BODY}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(result.err.find(secret), std::string::npos) << secret;
    }
    return result;
  }

  // What a failed check of `kind` with line `message` must have written in
  // `form`.
  // A `message` ending in "…" stands for every line that begins with the rest
  // (a reason in curl's words, whose details vary with the library's version).
  static void expect_failure(const ProcessResult& result, Form form, FailureKind kind,
                             std::string message) {
    constexpr std::string_view MORE = "…";
    // The ellipsis takes several bytes in UTF-8, so the size check compares bytes before
    // ends_with.
    if (message.size() >= MORE.size() && message.ends_with(MORE)) {
      message.resize(message.size() - MORE.size());
      // Standard error must start with the known prefix and hold exactly one newline, at its end.
      // The actual line then becomes the message that the JSON and bar forms must repeat.
      ASSERT_EQ(result.err.rfind(message, 0), 0U) << result.err;
      ASSERT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      message = result.err.substr(0, result.err.size() - 1);
    }
    EXPECT_EQ(result.err, message + "\n");
    // The bar form exits 0 even on failure, and every other form exits 1.
    EXPECT_EQ(result.exit_status, form == Form::kWaybar ? 0 : 1);
    switch (form) {
      case Form::kReport:
        EXPECT_EQ(result.out, "");
        break;
      case Form::kJson: {
        const JsonObject out = parse_json(result.out).as_object();
        // The JSON failure object has exactly five fields. error and error_kind are compared, and
        // checked_at must not lie after the test's own clock.
        EXPECT_EQ(out.size(), 5U);
        EXPECT_EQ(text_of(out, "error"), message);
        EXPECT_EQ(text_of(out, "error_kind"), failure_kind_name(kind));
        const std::chrono::sys_seconds checked_at = rfc3339(text_of(out, "checked_at"));
        EXPECT_LE(checked_at, now_second());
        break;
      }
      case Form::kWaybar:
        // The bar output carries the message itself, while the line form shows only the kind.
        EXPECT_EQ(result.out, waybar_failure_form(message, kind));
        break;
      case Form::kLine:
        EXPECT_EQ(result.out, line_failure_form(kind));
        break;
    }
  }

  std::unique_ptr<ScopedTimeZone> zone_;
  TemporaryDirectory home_;
};

TEST_F(CliProcessTest, EachFormShowsTheThreeCreditSnapshotAsTheReportReadsIt) {
  const JsonObject snapshot = parse_json(THREE_CREDIT_SNAPSHOT).as_object();
  // The report text is rendered here from the same snapshot the service returns, and the other
  // forms are checked against it.
  const std::string report = render_credit_summary(snapshot);
  for (const FormCase& f : every_form()) {
    SCOPED_TRACE(f.name);
    // before and after bracket the run, so the program's check time must fall between them.
    const std::chrono::sys_seconds before = now_second();
    const ProcessResult result = run(f.arguments, environment());
    const std::chrono::sys_seconds after = now_second();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    switch (f.form) {
      case Form::kReport:
        EXPECT_EQ(result.out, report + "\n");
        break;
      case Form::kJson: {
        // The JSON is a single line: its only newline is the last byte.
        ASSERT_EQ(result.out.find('\n'), result.out.size() - 1);
        const JsonObject out = parse_json(result.out).as_object();
        ASSERT_EQ(out.size(), 5U);
        ASSERT_TRUE(out.find("available_count")->is_integer());
        EXPECT_EQ(out.find("available_count")->as_integer().decimal, "2");
        const std::chrono::sys_seconds checked_at = rfc3339(text_of(out, "checked_at"));
        EXPECT_GE(checked_at, before);
        EXPECT_LE(checked_at, after);
        struct Credit {
          std::string_view status, title, granted_at, expires_at;
        };
        const Credit expected[] = {
            {"available", "주간 사용 한도 초기화", "2025-03-01T00:00:00Z", "2025-03-31T14:59:59Z"},
            {"available", "5시간 사용 한도 초기화", "2025-03-07T00:00:00Z", "2025-04-06T15:00:00Z"},
            {"used", "주간 사용 한도 초기화", "2025-02-01T00:00:00Z", "2025-02-28T14:59:59Z"},
        };
        // The local times come from the report's labelled lines, so the JSON and the report must
        // agree credit by credit, in the same order.
        const std::vector<std::string> granted_local = lines_with(report, "지급 시각: ");
        const std::vector<std::string> expires_local = lines_with(report, "만료 시각: ");
        const JsonArray& credits = out.find("credits")->as_array();
        ASSERT_EQ(credits.size(), 3U);
        for (std::size_t i = 0; i < credits.size(); ++i) {
          SCOPED_TRACE("credit " + std::to_string(i + 1));
          const JsonObject& credit = credits[i].as_object();
          EXPECT_EQ(credit.size(), 11U);
          EXPECT_EQ(text_of(credit, "status"), expected[i].status);
          EXPECT_EQ(text_of(credit, "title"), expected[i].title);
          EXPECT_EQ(text_of(credit, "granted_at"), expected[i].granted_at);
          EXPECT_EQ(text_of(credit, "expires_at"), expected[i].expires_at);
          EXPECT_EQ(text_of(credit, "granted_at_local"), granted_local.at(i));
          EXPECT_EQ(text_of(credit, "expires_at_local"), expires_local.at(i));
          const std::chrono::sys_seconds expires = rfc3339(std::string(expected[i].expires_at));
          ASSERT_TRUE(credit.find("expires_in_seconds")->is_integer());
          // expires_in_seconds must equal the expiry minus the reported checked_at. For a credit
          // already past, it is negative.
          EXPECT_EQ(credit.find("expires_in_seconds")->as_integer().decimal,
                    std::to_string((expires - checked_at).count()));
        }
        break;
      }
      case Form::kWaybar: {
        const JsonObject out = parse_json(result.out).as_object();
        EXPECT_EQ(text_of(out, "text"), "2");
        EXPECT_EQ(text_of(out, "tooltip"), escape_pango_markup(report));
        EXPECT_EQ(text_of(out, "alt"), "available");
        // The class list gains expiring when the first expiry is at most 72 hours after the run
        // began. An expiry already in the past gives a negative difference, so it counts as
        // expiring too.
        const bool expiring = rfc3339("2025-03-31T14:59:59Z") - before <= 72h;
        const JsonArray classes = expiring
                                      ? JsonArray{JsonValue("available"), JsonValue("expiring")}
                                      : JsonArray{JsonValue("available")};
        EXPECT_EQ(out.find("class")->as_array(), classes);
        break;
      }
      case Form::kLine:
        // The time left is counted from the check, within the run.
        EXPECT_TRUE(result.out == line_form(snapshot, before, 72h) ||
                    result.out == line_form(snapshot, after, 72h))
            << result.out;
        // Whichever second the check used, the line begins with the count of two.
        EXPECT_EQ(result.out.rfind("리셋 2 · ", 0), 0U) << result.out;
        break;
    }
  }
}

TEST_F(CliProcessTest, EachFailureIsOneLineOnStandardErrorAndItsKindInEveryForm) {
  // A port that refuses connections and a proxy that accepts but refuses tunnels give the two
  // proxy failures.
  RefusingPort refusing;
  ConnectProxy refusing_tunnels(ConnectProxy::Mode::kRefuse);
  const std::string refusing_proxy = "http://127.0.0.1:" + std::to_string(refusing.port());
  // The error body carries a canary, so an HTTP failure that printed the body would fail run's
  // check.
  const std::string error_body = R"({"error": ")" + std::string(CANARY_BODY) + R"("})";
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& codex_home)> arrange;
    std::string proxy;
    FailureKind kind;
    std::string message;  // a line of its own
  };
  const fs::path codex_home = home_.path() / ".codex";
  // The size cases sit just past their bounds: auth.json is grown to 1 GiB, and the answer is
  // 1,048,577 bytes against a 1,048,576-byte limit. The TLS message ends in the ellipsis, so any
  // OpenSSL reason after the prefix passes.
  const Case cases[] = {
      {"no credential file",
       [](const fs::path& dir) { fs::remove(dir / "auth.json"); },
       {},
       FailureKind::kCredential,
       "Codex 자격 증명 파일을 찾을 수 없습니다: " + (codex_home / "auth.json").string()},
      {"a credential file that is no JSON",
       [](const fs::path& dir) { write_file(dir / "auth.json", "{tokens"); },
       {},
       FailureKind::kCredential,
       "auth.json이 올바른 JSON 형식이 아닙니다."},
      {"a credential file far above the size limit",
       [](const fs::path& dir) { fs::resize_file(dir / "auth.json", std::uintmax_t{1} << 30); },
       {},
       FailureKind::kCredential,
       "auth.json을 읽을 수 없습니다."},
      {"an expired sign-in (401)",
       [&](const fs::path&) { service().answer_with(reply(401, error_body)); },
       {},
       FailureKind::kLogin,
       "HTTP 401: 자격 증명 만료 또는 올바른 Authorization 헤더 누락/오류"},
      {"too many requests (429)",
       [&](const fs::path&) { service().answer_with(reply(429, error_body)); },
       {},
       FailureKind::kService,
       "HTTP 요청 실패: 상태 코드 429"},
      {"a server error (500)",
       [&](const fs::path&) { service().answer_with(reply(500, error_body)); },
       {},
       FailureKind::kService,
       "HTTP 요청 실패: 상태 코드 500"},
      {"a redirect",
       [&](const fs::path&) {
         service().answer_with(reply(302, error_body, {{"Location", "https://127.0.0.1:9/x"}}));
       },
       {},
       FailureKind::kService,
       "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 302"},
      {"an answer that is no object",
       [&](const fs::path&) { service().answer_with(reply(200, "[1, 2]")); },
       {},
       FailureKind::kResponse,
       "서버가 예상하지 못한 응답 형식을 반환했습니다."},
      {"an answer that is no JSON",
       [&](const fs::path&) { service().answer_with(reply(200, "<html>")); },
       {},
       FailureKind::kResponse,
       "서버 응답이 올바른 JSON 형식이 아닙니다."},
      {"an answer above the size limit",
       [&](const fs::path&) {
         service().answer_with(reply(200, std::string((std::size_t{1} << 20) + 1, ' ')));
       },
       {},
       FailureKind::kResponse,
       "서버 응답이 허용 크기(1,048,576바이트)를 초과했습니다."},
      {"a connection reset after the request, which no stage foresees",
       [&](const fs::path&) {
         service().answer_with(Script{Handshake::kComplete, {Reset{}}});
       },
       {},
       FailureKind::kUnexpected,
       std::string(GENERIC_FAILURE_MESSAGE)},
      {"a TLS handshake that cannot agree",
       [&](const fs::path&) {
         service().answer_with(Script{Handshake::kOnlyTls11, {}});
       },
       {},
       FailureKind::kNetwork,
       "네트워크 요청 실패: OpenSSL…"},
      {"a proxy port that refuses connections", [](const fs::path&) {}, refusing_proxy,
       FailureKind::kProxy,
       "네트워크 요청 실패: 프록시 서버 127.0.0.1:" + std::to_string(refusing.port()) +
           "에 연결할 수 없습니다"},
      {"a proxy that refuses the tunnel", [](const fs::path&) {}, refusing_tunnels.url(),
       FailureKind::kProxy,
       "네트워크 요청 실패: 프록시 서버 127.0.0.1:" + std::to_string(refusing_tunnels.port()) +
           "에서 서비스로 가는 연결을 거부했습니다 (상태 코드 403)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session is rewritten first, so a case that removed or corrupted auth.json does not carry
    // over into the next.
    write_session(codex_home);
    c.arrange(codex_home);
    for (const FormCase& f : every_form()) {
      SCOPED_TRACE(f.name);
      const ProcessResult result = run(f.arguments, environment(c.proxy));
      expect_failure(result, f.form, c.kind, c.message);
    }
    // Called after every form has run for this case, before the next case arranges its own answer.
    service().answer(true);
  }
}

TEST_F(CliProcessTest, ReadsTheCodexFolderFromTheOptionThenCodexHomeThenTheHome) {
  struct Case {
    std::string_view name;
    bool option;                            // --codex-home names the "given" folder
    std::optional<std::string> codex_home;  // CODEX_HOME: a folder name below the test's home
    std::string_view session_in;  // where the credential file is: "given", "variable", ".codex"
    std::string missing_file;     // empty: the check succeeds; else the file it looked for
  };
  // Precedence is --codex-home, then CODEX_HOME, then HOME/.codex. A folder chosen higher up is
  // used even when it holds no credential file, and only a blank CODEX_HOME falls through to the
  // home folder.
  const Case cases[] = {
      {"the option", true, "variable", "given", {}},
      {"the option even when it holds no file", true, "variable", "variable", "given/auth.json"},
      {"CODEX_HOME without the option", false, "variable", "variable", {}},
      {"CODEX_HOME even when it holds no file", false, "variable", ".codex", "variable/auth.json"},
      {"a blank CODEX_HOME counts as unset", false, " \t", ".codex", {}},
      {"the home's .codex folder without either", false, std::nullopt, ".codex", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    write_session(home.path() / c.session_in);
    std::vector<std::string> env = program_environment(home.path(), service().proxy_url());
    if (c.codex_home) {
      // A blank value is passed as it is, so the program sees a space and a tab. Any other name
      // becomes a folder below this case's home.
      const bool blank = c.codex_home->find_first_not_of(" \t") == std::string::npos;
      set_variable(
          env, "CODEX_HOME=" + (blank ? *c.codex_home : (home.path() / *c.codex_home).string()));
    }
    // --line keeps the output short. Success is judged by the exit status and an empty standard
    // error.
    std::vector<std::string> arguments = {"--line"};
    if (c.option) {
      arguments.push_back("--codex-home");
      arguments.push_back((home.path() / "given").string());
    }
    const ProcessResult result = run(arguments, env);
    if (c.missing_file.empty()) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    } else {
      expect_failure(
          result, Form::kLine, FailureKind::kCredential,
          "Codex 자격 증명 파일을 찾을 수 없습니다: " + (home.path() / c.missing_file).string());
    }
  }
}

TEST_F(CliProcessTest, AUsageErrorExitsWithTwoBeforeAnyCheckAndStaysVisibleInABar) {
  // What each problem says is the options' own test; here, what the program
  // does with one.
  struct Case {
    std::vector<std::string> arguments;
    Form form;  // the form whose output is checked
  };
  // The last three cases name a form after the fault or as the fault, and the output must still
  // take that form.
  const Case cases[] = {
      {{"--jsn"}, Form::kReport},
      {{"report"}, Form::kReport},
      {{"\x1b[2Jx"}, Form::kReport},
      {{"--codex-home"}, Form::kReport},
      {{"--json", "--warn-within", "72h"}, Form::kJson},
      {{"--waybar", "--warn-within", "72h"}, Form::kWaybar},
      {{"--warn-within", "soon", "--waybar"}, Form::kWaybar},
      {{"--line", "--json"}, Form::kLine},
      {{"--line", "--bogus"}, Form::kLine},
  };
  // Comparing the tunnel count before and after shows that no usage error led to a request to the
  // service.
  const int tunnels = service().tunnels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    const ProcessResult result = run(c.arguments, environment());
    EXPECT_EQ(result.err.rfind("varnicle-cli: ", 0), 0U) << result.err;
    EXPECT_NE(result.err.find("\n사용법: varnicle-cli [--json | --waybar | --line]"),
              std::string::npos)
        << result.err;
    // An escape byte taken from the arguments must not reach standard error.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    // The first line of standard error is the problem, and the bar output must carry exactly that
    // text.
    const std::string problem = result.err.substr(0, result.err.find('\n'));
    switch (c.form) {
      case Form::kReport:
      case Form::kJson:
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        break;
      case Form::kWaybar:
        // waybar drops a module whose command exits with anything but 0.
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, waybar_usage_error_form(problem));
        break;
      case Form::kLine:
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, line_usage_error_form());
        break;
    }
  }
  EXPECT_EQ(service().tunnels(), tunnels);
}

TEST_F(CliProcessTest, HelpAndVersionGoToStandardOutputWithoutACheck) {
  // An unchanged tunnel count shows that help and version make no request.
  const int tunnels = service().tunnels();
  const ProcessResult help = run({"--help"}, environment());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("사용법: varnicle-cli", 0), 0U) << help.out;
  const ProcessResult version = run({"--version"}, environment());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("varnicle-cli ", 0), 0U) << version.out;
  EXPECT_EQ(service().tunnels(), tunnels);
}

TEST_F(CliProcessTest, AHostileTitleCannotMoveTheCursorForgeALineOrReachABarsMarkup) {
  // The backslashes are literal: the title holds JSON escape sequences, which become real
  // characters only once the JSON is parsed.
  const std::string title = "\\u001b[2J\\u202e<b>&amp;%{F#f00}#[fg=red]\\nforged";
  const std::string body = R"({"availableCount": 1, "credits": [{"status": "available",)"
                           R"( "title": ")" +
                           title + R"(", "expiresAt": 4102444800}]})";
  service().answer_with(reply(200, body));
  const JsonObject snapshot = parse_json(body).as_object();
  // shown is the title after to_safe_display_text: the escaped characters replaced, the newline
  // turned into a space, and the markup left as plain text.
  const std::string shown = to_safe_display_text(JsonValue(parse_json('"' + title + '"')));
  ASSERT_EQ(shown, "\xEF\xBF\xBD[2J\xEF\xBF\xBD<b>&amp;%{F#f00}#[fg=red] forged");
  for (const FormCase& f : every_form()) {
    SCOPED_TRACE(f.name);
    const ProcessResult result = run(f.arguments, environment());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.out.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(result.out.find("\\u"), std::string::npos);
    switch (f.form) {
      case Form::kReport:
        EXPECT_EQ(result.out, render_credit_summary(snapshot) + "\n");
        EXPECT_NE(result.out.find("제목: " + shown + "\n"), std::string::npos);
        break;
      case Form::kJson:
        EXPECT_EQ(
            text_of(
                parse_json(result.out).as_object().find("credits")->as_array().at(0).as_object(),
                "title"),
            shown);
        break;
      case Form::kWaybar: {
        const JsonObject out = parse_json(result.out).as_object();
        EXPECT_EQ(text_of(out, "text"), "1");
        const std::string tooltip = text_of(out, "tooltip");
        // In the tooltip the markup is escaped once more, so &amp; becomes &amp;amp; and no <
        // remains.
        EXPECT_NE(tooltip.find("&lt;b&gt;&amp;amp;%{F#f00}"), std::string::npos) << tooltip;
        EXPECT_EQ(tooltip.find('<'), std::string::npos);
        break;
      }
      case Form::kLine:
        EXPECT_EQ(result.out.rfind("리셋 1 · ", 0), 0U) << result.out;
        // The line shows no title at all: none of its markup appears, and neither does the word
        // after its newline.
        for (const std::string_view markup : {"%{", "#[", "<", "&", "forged"}) {
          EXPECT_EQ(result.out.find(markup), std::string::npos) << markup;
        }
        break;
    }
  }
}

TEST_F(CliProcessTest, WritesNoTlsKeyLogWhateverTheEnvironmentAsks) {
  // libcurl would append every session's secrets to this file, and with a
  // capture of the traffic they decrypt the token.
  TemporaryDirectory scratch;
  const fs::path key_log = scratch.path() / "keys.log";
  std::vector<std::string> env = environment();
  // The key-log variable points into a scratch folder, and the file must not exist after a
  // successful check.
  set_variable(env, "SSLKEYLOGFILE=" + key_log.string());
  const ProcessResult result = run({"--json"}, env);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(fs::exists(key_log));
}

TEST_F(CliProcessTest, AResultThatCannotBeWrittenExitsWithOne) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"--json"},
        std::vector<std::string>{}}) {
    SCOPED_TRACE(arguments.empty() ? "the report" : arguments.front());
    // The shell replaces itself with the program through exec, with $0 as the binary and standard
    // output sent to /dev/full, where every write fails for lack of space.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                     VARNICLE_CLI_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = run_command(argv, environment(), 40s);
    // All three runs must notice the failed write and exit 1, including --version, which makes no
    // check.
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
  }
}

}  // namespace
}  // namespace varnicle::test
