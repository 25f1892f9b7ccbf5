// The shipped program as Debian's own screen reader speaks it to a Korean
// user.
//
// Each test runs the real binary against the loopback reset-credit service,
// with Orca, speech-dispatcher, openbox and Xvfb in a D-Bus session of their
// own (orca_client.py), in a Korean locale the client makes for the run, so
// that Orca speaks its own words in Korean with a Korean voice. The client
// presses keys with xdotool as a user does and notes what speech-dispatcher
// was given to say after each key; this test asserts on those words: each
// check's end heard with its count, flat review of the window and of the
// report's lines on screen (at the top and after Page Down), the status bar
// command, the report read line by line, Shift+F10's menu, F5, Space twice on
// 다시 확인 leaving the window open, and Escape closing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <regex>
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

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* TIME_ZONE = "Asia/Seoul";

// Orca speaks the middle dot between the status word and the time by its name.
bool holds_status(std::string utterance, std::string_view word) {
  for (std::size_t at = utterance.find("  middle dot  "); at != std::string::npos;
       at = utterance.find("  middle dot  ", at)) {
    utterance.replace(at, 14, " · ");
  }
  const std::regex status(std::string(word) + " · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  return std::regex_search(utterance, status);
}

// What was spoken after one step, utterance by utterance.
struct Step {
  std::string name;
  std::vector<std::string> heard;
  std::vector<std::string> languages;

  // Within one utterance or across several in a row: speech-dispatcher's
  // module may cut a long one at a sentence's end.
  bool said(std::string_view words) const {
    std::string all;
    for (const std::string& utterance : heard) {
      all += utterance;
    }
    return all.find(words) != std::string::npos;
  }
};

std::vector<Step> steps_of(const JsonObject& out) {
  std::vector<Step> steps;
  const JsonValue& all = member(out, "steps");
  if (!all.is_array()) {
    return steps;
  }
  for (const JsonValue& s : all.as_array()) {
    if (!s.is_object()) {
      continue;
    }
    Step step{text(s.as_object(), "name"), {}, {}};
    const JsonValue& heard = member(s.as_object(), "heard");
    for (const JsonValue& u : heard.is_array() ? heard.as_array() : JsonArray{}) {
      if (u.is_object()) {
        step.heard.push_back(text(u.as_object(), "text"));
        step.languages.push_back(text(u.as_object(), "language"));
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

const Step& step_named(const std::vector<Step>& steps, std::string_view name) {
  static const Step none{"<missing>", {}, {}};
  for (const Step& s : steps) {
    if (s.name == name) {
      return s;
    }
  }
  ADD_FAILURE() << "no step " << name;
  return none;
}

std::string transcript(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) {
    out += "[" + s.name + "]";
    for (const std::string& u : s.heard) {
      out += " «" + u + "»";
    }
    out += "\n";
  }
  return out;
}

class OrcaProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // As for the AT-SPI run: a sanitizer build never shows on the bus in time.
    GTEST_SKIP() << "Orca is run against the plain builds only";
#endif
    // Missing pieces fail the test: scripts/install-deps test installs them.
    for (const char* tool :
         {"/usr/bin/orca", "/usr/bin/speech-dispatcher", "/usr/bin/openbox", "/usr/bin/xdotool",
          "/usr/bin/Xvfb", "/usr/bin/localedef", "/usr/share/i18n/locales/ko_KR"}) {
      ASSERT_TRUE(std::filesystem::exists(tool))
          << tool << " is missing: scripts/install-deps test installs it";
    }
    try {
      service_ = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no loopback service here: " << e.what();
    }
    write_fake_session(home_);
  }

  std::vector<Step> run(std::string_view scenario, JsonObject* out) {
    std::vector<std::string> extra;
    if (const char* keep = std::getenv("VARNICLE_ORCA_KEEP")) {
      extra.push_back(std::string("VARNICLE_ORCA_KEEP=") + keep);
    }
    // Bounded by the client's own deadlines: its wait for other Orca runs to
    // end (600 s: the three tests of this suite take two minutes each on a
    // loaded machine, one at a time) and its run (under four minutes).
    *out = run_client(VARNICLE_ORCA_CLIENT, scenario, home_.path(), service_->proxy_url(), 900s,
                      extra);
    if (const JsonValue* why = out->find("orca_unavailable")) {
      unavailable_ = why->is_string() ? why->as_string() : "<no reason>";
      return {};
    }
    std::vector<Step> steps = steps_of(*out);
    RecordProperty("heard", transcript(steps));
    return steps;
  }

  const ScopedTimeZone zone_{TIME_ZONE};
  std::unique_ptr<LoopbackService> service_;
  TemporaryDirectory home_;
  // Why Orca could not run here, when it could not.
  std::string unavailable_;
};

// The announcement at each check's end, as the window makes it.
constexpr const char* THREE_CREDITS_HEARD = "확인 완료. 사용 가능한 크레딧 2개.";

// Every utterance of `steps` whose name starts with `prefix`, in order.
std::vector<std::string> heard_in(const std::vector<Step>& steps, std::string_view prefix) {
  std::vector<std::string> heard;
  for (const Step& s : steps) {
    if (s.name.rfind(prefix, 0) == 0) {
      heard.insert(heard.end(), s.heard.begin(), s.heard.end());
    }
  }
  return heard;
}

// The utterances that are lines of the report, in the order heard.
std::vector<std::string> report_lines_heard(const std::vector<std::string>& heard,
                                            const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& u : heard) {
    if (!u.empty() && std::find(lines.begin(), lines.end(), u) != lines.end()) {
      out.push_back(u);
    }
  }
  return out;
}

// Where `run` stands among the report's non-empty lines as a whole stretch
// of them, or -1: flat review reads the rows on screen, one after another,
// and passes over the empty ones.
long first_of_stretch(const std::vector<std::string>& run, const std::vector<std::string>& lines) {
  std::vector<std::string> shown;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(shown),
               [](const std::string& l) { return !l.empty(); });
  if (run.empty() || run.size() > shown.size()) {
    return -1;
  }
  for (std::size_t at = 0; at + run.size() <= shown.size(); ++at) {
    if (std::equal(run.begin(), run.end(), shown.begin() + static_cast<long>(at))) {
      return static_cast<long>(at);
    }
  }
  return -1;
}

TEST_F(OrcaProcessTest, OrcaSpeaksEachCheckEndTheStatusInFlatReviewAndTheReportLineByLine) {
  const std::string report = render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object());
  const std::vector<std::string> lines = lines_of(report);
  ASSERT_GT(lines.size(), 6u);
  // The answer takes a second, as over a real network. From loopback it would
  // come within milliseconds of the focus move that 다시 확인 makes, and the
  // end's notification would then cut Orca's reading of the focus short before
  // speech-dispatcher had started it: once in a few runs the focus move was
  // never heard, which no user waiting on the real service meets.
  if (service_) {
    Script answer = reply(200, THREE_CREDIT_SNAPSHOT);
    answer.steps.insert(answer.steps.begin(), Pause{std::chrono::milliseconds(1000)});
    service_->answer_with(answer);
  }

  JsonObject out;
  const std::vector<Step> steps = run("report", &out);
  if (!unavailable_.empty()) {
    GTEST_SKIP() << "Orca cannot run here: " << unavailable_;
  }
  SCOPED_TRACE(transcript(steps));

  // The first check ends while the focus stays in the report area, and its
  // result is heard, in the Korean voice.
  const Step& start_up = step_named(steps, "start-up");
  EXPECT_TRUE(start_up.said(THREE_CREDITS_HEARD)) << "the count was not heard";
  EXPECT_FALSE(start_up.languages.empty());
  for (const std::string& language : start_up.languages) {
    EXPECT_EQ(language, "ko");
  }

  // Flat review from the report area reaches the heading, the status line
  // and the bar: the window, not the area alone, is what it reviews; and of
  // the report, the lines on screen, each by its text.
  const std::vector<std::string> reviewed = heard_in(steps, "flat review");
  const auto reviewed_any = [&](auto&& is) {
    return std::any_of(reviewed.begin(), reviewed.end(), is);
  };
  EXPECT_TRUE(reviewed_any([](const std::string& u) { return u.find("Varnicle 확인") == 0; }));
  const auto status_at = std::find_if(reviewed.begin(), reviewed.end(), [](const std::string& u) {
    return holds_status(u, "확인 완료");
  });
  ASSERT_NE(status_at, reviewed.end()) << "flat review never reached the status line";
  // The bar's line: Orca 43 reviews a progress bar by its percentage alone,
  // and this one has none (it is busy or at rest), so the line is blank.
  ASSERT_NE(status_at + 1, reviewed.end());
  EXPECT_EQ(*(status_at + 1), "빈칸") << "flat review never reached the bar";
  const std::vector<std::string> report_heard = report_lines_heard(reviewed, lines);
  EXPECT_GE(report_heard.size(), 3u);
  EXPECT_EQ(first_of_stretch(report_heard, lines), 0) << "not the report's first lines, in order";

  // Orca's "read status bar" finds the status line.
  const Step& status_bar = step_named(steps, "read status bar");
  EXPECT_TRUE(std::any_of(status_bar.heard.begin(), status_bar.heard.end(),
                          [](const std::string& u) {
                            return holds_status(u, "확인 완료") &&
                                   u.find("상태 표시줄") != std::string::npos;
                          }))
      << "the status bar was not found";

  // The report, line by line with the caret: each line heard as it reads.
  for (int n = 1; n <= 5; ++n) {
    const Step& down = step_named(steps, "down " + std::to_string(n));
    const std::string& line = lines[static_cast<std::size_t>(n)];
    if (line.empty()) {
      EXPECT_TRUE(down.said("빈칸")) << "line " << n << " is empty";
    } else {
      EXPECT_TRUE(down.said(line)) << "line " << n << ": " << line;
    }
  }

  // Shift+F10 opens the report's menu, heard on its first item that can be
  // chosen; Escape closes the menu, not the window.
  EXPECT_TRUE(step_named(steps, "shift+f10").said("모두 선택")) << "the menu was not heard";
  EXPECT_TRUE(member(out, "running_after_menu").is_bool() &&
              member(out, "running_after_menu").as_bool())
      << "Escape in the menu closed the window";

  // F5 checks again; its end is heard with the count.
  EXPECT_TRUE(step_named(steps, "f5").said(THREE_CREDITS_HEARD)) << "F5's check was not heard";

  // Space twice on 다시 확인: one check, heard when it ends, the focus never
  // on 닫기, and the window still open.
  EXPECT_TRUE(step_named(steps, "tab to 다시 확인").said("다시 확인"));
  const Step& again = step_named(steps, "space space");
  EXPECT_TRUE(again.said(THREE_CREDITS_HEARD)) << "the end of the Space check was not heard";
  EXPECT_FALSE(again.said("닫기")) << "the focus fell to 닫기";
  EXPECT_TRUE(again.said("확인 결과 read only 텍스트")) << "the focus move was not spoken";
  EXPECT_TRUE(member(out, "running_after_space_space").is_bool() &&
              member(out, "running_after_space_space").as_bool())
      << "Space, Space closed the window";
  // Start-up, F5 and Space.
  EXPECT_EQ(service_->tunnels(), 3);
  // Where am I, right after: the focus is in the report area.
  EXPECT_TRUE(step_named(steps, "where am i").said("확인 결과"));
  EXPECT_EQ(integer(out, "exit_status"), 0);
}

// Twenty credits, each with a title of its own: a report several times
// longer than its view, whose lines can be told apart.
std::string twenty_credit_snapshot() {
  std::string credits;
  for (int n = 1; n <= 20; ++n) {
    credits += std::string(n > 1 ? "," : "") + R"({"status": "available", "title": "크레딧 )" +
               std::to_string(n) +
               R"(번", "grantedAt": "2025-03-01T00:00:00Z", "expiresAt": "2025-03-31T14:59:59Z"})";
  }
  return R"({"rateLimitResetCredits": {"availableCount": 20, "credits": [)" + credits + "]}}";
}

TEST_F(OrcaProcessTest, FlatReviewReadsTheLinesOnScreenOfAReportLongerThanItsView) {
  const std::string snapshot = twenty_credit_snapshot();
  const std::string report = render_credit_summary(parse_json(snapshot).as_object());
  const std::vector<std::string> lines = lines_of(report);
  ASSERT_GT(lines.size(), 100u);
  if (service_) {
    service_->answer_with(reply(200, snapshot));
  }

  JsonObject out;
  const std::vector<Step> steps = run("long", &out);
  if (!unavailable_.empty()) {
    GTEST_SKIP() << "Orca cannot run here: " << unavailable_;
  }
  SCOPED_TRACE(transcript(steps));

  EXPECT_TRUE(step_named(steps, "start-up").said("확인 완료. 사용 가능한 크레딧 20개."));
  // At the top: the report's first lines on screen, in order, by their text.
  const std::vector<std::string> first = report_lines_heard(heard_in(steps, "first page:"), lines);
  EXPECT_GE(first.size(), 6u);
  EXPECT_EQ(first_of_stretch(first, lines), 0) << "not the report's first lines, in order";
  // After Page Down: the lines that follow, and none of the first page's top.
  // The review after Page Down, without the key's own speech.
  const std::vector<std::string> second =
      report_lines_heard(heard_in(steps, "second page: flat review"), lines);
  RecordProperty("second_page_passes", std::to_string(integer(out, "second_page_passes")));
  EXPECT_GE(second.size(), 6u);
  const long second_at = first_of_stretch(second, lines);
  EXPECT_GT(second_at, 0) << "not a stretch of the report's lines after its start";
  EXPECT_GT(second_at + static_cast<long>(second.size()), static_cast<long>(first.size()))
      << "nothing after the first page";
  // Escape closes the window as 닫기 does.
  EXPECT_EQ(integer(out, "exit_status"), 0);
}

TEST_F(OrcaProcessTest, AFailedCheckIsSpokenWithItsOneLineMessage) {
  std::filesystem::remove(home_.path() / ".codex" / "auth.json");
  std::string message;
  try {
    read_session_tokens(home_.path() / ".codex" / "auth.json");
  } catch (const CheckFailure& failure) {
    message = to_safe_display_text(failure);
  }
  ASSERT_FALSE(message.empty());

  JsonObject out;
  const std::vector<Step> steps = run("failure", &out);
  if (!unavailable_.empty()) {
    GTEST_SKIP() << "Orca cannot run here: " << unavailable_;
  }
  SCOPED_TRACE(transcript(steps));

  const Step& start_up = step_named(steps, "start-up");
  EXPECT_TRUE(start_up.said("확인 실패. " + message)) << "the failed check was not spoken";
  EXPECT_EQ(service_->tunnels(), 0);
  EXPECT_EQ(integer(out, "exit_status"), 0);
}

}  // namespace
}  // namespace varnicle::test
