// The shipped program as a screen reader meets it on Linux: through AT-SPI.
//
// Each test runs the real binary against the loopback reset-credit service
// (a CONNECT proxy and a TLS server on 127.0.0.1, trusted through a private
// CA bundle in this process's own mount namespace), in a D-Bus session of its
// own with the accessibility bus and registry, on an X server of its own
// (Xvfb). A Python client (atspi_client.py, through python3-pyatspi) does
// what a screen reader does: it finds the window, reads it, moves the caret,
// selects, presses the buttons and listens to the events; it writes what it
// saw to a file, and this test compares that with what the window must show:
// the report rendered here, with the same code, from the same answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "report/safe_display_text.hpp"
#include "signin/session_tokens.hpp"
#include "tests/accessibility/client_run.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/worst_case_response.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* TIME_ZONE = "Asia/Seoul";
constexpr const char* WAITING_REPORT = "잠시만 기다려 주세요.";

JsonObject run_client(std::string_view scenario, const std::filesystem::path& home,
                      const std::string& proxy_url) {
  return varnicle::test::run_client(VARNICLE_A11Y_CLIENT, scenario, home, proxy_url, 180s);
}

// The tree as the client walked it: does it hold an object of this role
// whose name (or text) is exactly this?
bool heard(const JsonObject& seen, std::string_view role, std::string_view name,
           std::string_view key = "name") {
  const JsonValue* tree = seen.find("tree");
  if (tree == nullptr || !tree->is_array()) {
    return false;
  }
  for (const JsonValue& node : tree->as_array()) {
    if (!node.is_object()) {
      continue;
    }
    const JsonValue* r = node.as_object().find("role");
    const JsonValue* n = node.as_object().find(key);
    if (r && n && r->is_string() && n->is_string() && r->as_string() == role &&
        n->as_string() == name) {
      return true;
    }
  }
  return false;
}

// The roles in the tree as the client walked it, with how often each occurs.
std::map<std::string, int> roles_in(const JsonObject& seen) {
  std::map<std::string, int> roles;
  const JsonValue* tree = seen.find("tree");
  for (const JsonValue& node : tree && tree->is_array() ? tree->as_array() : JsonArray{}) {
    if (node.is_object()) {
      ++roles[text(node.as_object(), "role")];
    }
  }
  return roles;
}

// The service and a home with a credential file, for one test.
class AtspiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Not understood yet: a sanitizer build of the program never shows on the
    // accessibility bus within the client's deadline (its widgets' accessible
    // side is covered under the sanitizers by the report area's tests).
    GTEST_SKIP() << "the AT-SPI run is checked in the plain builds only";
#endif
  }
  // Skips the test (the caller returns on IsSkipped()) where the service cannot be set up (no
  // private mount namespace in a container or a chroot), as the other process tests do.
  void start(const std::string& body) {
    try {
      service_ = std::make_unique<LoopbackService>(body);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no loopback service here: " << e.what();
    }
    write_fake_session(home_directory_);
    home_ = home_directory_.path();
  }

  const ScopedTimeZone zone_{TIME_ZONE};
  std::unique_ptr<LoopbackService> service_;
  TemporaryDirectory home_directory_;
  std::filesystem::path home_;
};

TEST_F(AtspiProcessTest, AScreenReaderReadsTheReportMovesTheCaretSelectsAndChecksAgain) {
  start(THREE_CREDIT_SNAPSHOT);
  if (IsSkipped()) {
    return;
  }
  const std::string report = render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object());
  const std::vector<std::string> lines = lines_of(report);
  ASSERT_GT(lines.size(), 4u);

  const JsonObject seen = run_client("report", home_, service_->proxy_url());

  // The window, by name, and every word it shows.
  EXPECT_EQ(text(object(seen, "window"), "role"), "frame");
  const std::string status = text(seen, "status");
  EXPECT_TRUE(done(status)) << status;
  EXPECT_TRUE(heard(seen, "label", "Varnicle 확인"));
  EXPECT_TRUE(heard(seen, "label",
                    "현재 Codex 계정의 reset credit 정보를 안전하게 확인합니다. 인증 토큰과 "
                    "계정 ID는 화면에 표시하거나 저장하지 않습니다."));
  // The status line is the window's status bar, heard by its text.
  EXPECT_TRUE(heard(seen, "status bar", status));
  EXPECT_TRUE(heard(seen, "push button", "다시 확인"));
  EXPECT_TRUE(heard(seen, "push button", "닫기"));
  EXPECT_TRUE(heard(seen, "text", report, "text"));
  // The window is the one frame: its three containers are panels without a
  // name, so that a screen reader takes none of them for the window.
  const std::map<std::string, int> roles = roles_in(seen);
  EXPECT_EQ(roles.count("frame") ? roles.at("frame") : 0, 1);
  EXPECT_EQ(roles.count("panel") ? roles.at("panel") : 0, 3);
  EXPECT_TRUE(heard(seen, "panel", ""));
  EXPECT_FALSE(heard(seen, "panel", "버튼") || heard(seen, "panel", "확인 결과 영역") ||
               heard(seen, "panel", "Varnicle 확인 창"));

  // The report's language, where AT-SPI carries one: a text attribute over
  // the whole report.
  const JsonObject& language = object(seen, "language");
  const std::vector<std::string> attributes = texts(language, "attributes");
  EXPECT_NE(std::find(attributes.begin(), attributes.end(), "language:ko"), attributes.end())
      << "locales: " << text(language, "report_locale") << ", " << text(language, "window_locale");
  EXPECT_EQ(integer(language, "start"), 0);
  EXPECT_EQ(integer(language, "end"), static_cast<long long>(code_points(report)));

  // The whole report through the text interface, byte for byte.
  EXPECT_EQ(text(seen, "report"), report);
  EXPECT_EQ(integer(seen, "count"), static_cast<long long>(code_points(report)));

  // Line 3 by an offset inside it.
  const JsonObject& line3 = object(seen, "line3");
  const auto line3_start =
      static_cast<long long>(code_points(lines[0]) + code_points(lines[1])) + 2;
  EXPECT_EQ(text(line3, "text"), lines[2]);
  EXPECT_EQ(integer(line3, "start"), line3_start);
  EXPECT_EQ(integer(line3, "end"), line3_start + static_cast<long long>(code_points(lines[2])));

  // The caret, moved through the interface, is where it was put, and said so.
  const JsonObject& caret = object(seen, "caret");
  EXPECT_EQ(integer(caret, "read"), integer(caret, "set"));
  EXPECT_EQ(integer(caret, "event"), integer(caret, "set"));

  // The selection, set through the interface: read back, and on the screen.
  const JsonObject& selection = object(seen, "selection");
  EXPECT_EQ(integers(selection, "read"), integers(selection, "set"));
  EXPECT_EQ(integer(selection, "count"), 1);
  EXPECT_EQ(text(selection, "selected_text"), lines[3].substr(lines[3].find(' ') + 1));
  EXPECT_LT(number(selection, "fill_before"), 0.2) << "highlighted before it was selected";
  EXPECT_GT(number(selection, "fill_selected"), 0.5) << "the window does not show the selection";
  EXPECT_LT(number(selection, "fill_outside"), 0.2) << "highlighted beyond the selection";

  // 다시 확인 through its action: a second check reaches the server, and the
  // screen reader hears it start and end.
  const JsonObject& pressed = object(seen, "press");
  const std::vector<std::string> actions = texts(pressed, "actions");
  EXPECT_NE(std::find(actions.begin(), actions.end(), "Press"), actions.end());
  EXPECT_EQ(service_->tunnels(), 2);
  EXPECT_TRUE(done(text(seen, "second_status")));
  const JsonObject& second = object(seen, "second");
  const std::vector<std::string> inserted = texts(second, "inserted");
  const std::vector<std::string> removed = texts(second, "removed");
  EXPECT_EQ(inserted, (std::vector<std::string>{WAITING_REPORT, report}));
  EXPECT_EQ(removed, (std::vector<std::string>{report, WAITING_REPORT}));
  EXPECT_GE(integer(second, "status_name_events"), 2);
  // The end of the check, as a notification that shows once: its result.
  const JsonValue& notifications = member(second, "notifications");
  ASSERT_TRUE(notifications.is_array());
  ASSERT_EQ(notifications.as_array().size(), 1u);
  const JsonValue& notification = notifications.as_array()[0];
  ASSERT_TRUE(notification.is_array() && notification.as_array().size() == 2);
  const auto part = [&](std::size_t i) {
    const JsonValue& v = notification.as_array()[i];
    return v.is_string() ? v.as_string() : std::string("<not a text>");
  };
  EXPECT_EQ(part(0), "확인 완료. 사용 가능한 크레딧 2개.");
  EXPECT_EQ(part(1), "");
  EXPECT_EQ(integer(second, "busy_bar_events"), 0) << "the busy bar speaks while it moves";
  const JsonValue& states = member(second, "button_states");
  ASSERT_TRUE(states.is_array());
  std::vector<long long> enabled;
  for (const JsonValue& change : states.as_array()) {
    if (change.is_array() && change.as_array().size() == 2 && change.as_array()[1].is_integer()) {
      enabled.push_back(std::stoll(change.as_array()[1].as_integer().decimal));
    }
  }
  EXPECT_EQ(enabled, (std::vector<long long>{0, 1})) << "다시 확인 was not disabled and enabled";

  // The scroll bar's own menu, drawn by Qt, speaks Korean as the window does.
  EXPECT_EQ(texts(seen, "scroll_bar_menu"),
            (std::vector<std::string>{"여기로 스크롤", "맨 위", "맨 아래", "한 쪽 위", "한 쪽 아래",
                                      "위로 스크롤", "아래로 스크롤"}));

  // 닫기 through its action ends the program as a click does.
  EXPECT_EQ(integer(seen, "exit_status"), 0);
}

TEST_F(AtspiProcessTest, WithoutACredentialFileTheFailureIsHeard) {
  start(THREE_CREDIT_SNAPSHOT);
  if (IsSkipped()) {
    return;
  }
  std::filesystem::remove(home_ / ".codex" / "auth.json");
  std::string message;
  try {
    read_session_tokens(home_ / ".codex" / "auth.json");
  } catch (const CheckFailure& failure) {
    message = to_safe_display_text(failure);
  }
  ASSERT_FALSE(message.empty());
  const std::string failure_text = "오류가 발생했습니다.\n\n" + message +
                                   "\n\n네트워크 연결과 Codex 로그인 상태를 확인한 뒤 다시 "
                                   "시도해 주세요.";

  const JsonObject seen = run_client("failure", home_, service_->proxy_url());

  const std::string status = text(seen, "status");
  EXPECT_TRUE(failed(status)) << status;
  EXPECT_TRUE(heard(seen, "status bar", status));
  EXPECT_EQ(text(seen, "report"), failure_text);
  EXPECT_EQ(service_->tunnels(), 0);
  EXPECT_EQ(integer(seen, "exit_status"), 0);
}

TEST_F(AtspiProcessTest, TheLastLineOfTheLargestReportIsReadAndTheWindowStillAnswers) {
  const std::string body = worst_case_response();
  start(body);
  if (IsSkipped()) {
    return;
  }
  const std::string report = render_credit_summary(parse_json(body).as_object());
  const std::size_t last_lf = report.rfind('\n');
  ASSERT_NE(last_lf, std::string::npos);
  const std::string last_line = report.substr(last_lf + 1);
  const auto count = static_cast<long long>(code_points(report));

  const JsonObject seen = run_client("largest", home_, service_->proxy_url());

  EXPECT_TRUE(done(text(seen, "status")));
  EXPECT_EQ(integer(seen, "count"), count);
  const JsonObject& last = object(seen, "last_line");
  EXPECT_EQ(text(last, "text"), last_line);
  EXPECT_EQ(integer(last, "start"), count - static_cast<long long>(code_points(last_line)));
  EXPECT_EQ(integer(last, "end"), count);
  EXPECT_TRUE(done(text(seen, "answers_after")));
  // How long the calls took is a figure for the benchmark, kept with the result.
  const JsonObject& timings = object(seen, "timings");
  for (const char* figure : {"character_count_ms", "last_line_ms", "status_after_ms"}) {
    RecordProperty(figure, std::to_string(number(timings, figure)));
  }
  EXPECT_EQ(integer(seen, "exit_status"), 0);
}

}  // namespace
}  // namespace varnicle::test
