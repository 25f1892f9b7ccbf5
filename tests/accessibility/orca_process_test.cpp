// The shipped program as Debian's own screen reader speaks it.
//
// Each test runs the real binary against the loopback reset-credit service,
// with Orca, speech-dispatcher, openbox and Xvfb in a D-Bus session of their
// own (orca_client.py). The client presses keys with xdotool as a user does
// and notes what speech-dispatcher was given to say after each key; this test
// asserts on those words: the status line reached by flat review, the end of
// a check heard without a focus move, Space twice on 다시 확인 leaving the
// window open, and the report read line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
  // The status line after a check, its word and time, within an utterance.
  bool said_status(std::string_view word) const {
    return std::any_of(heard.begin(), heard.end(),
                       [&](const std::string& utterance) { return holds_status(utterance, word); });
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
    for (const char* tool : {"/usr/bin/orca", "/usr/bin/speech-dispatcher", "/usr/bin/openbox",
                             "/usr/bin/xdotool", "/usr/bin/Xvfb"}) {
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
    // Bounded by the client's own deadlines: its wait for another Orca run
    // to end (150 s) and its run (under a minute).
    *out = run_client(VARNICLE_ORCA_CLIENT, scenario, home_.path(), service_->proxy_url(), 270s,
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

  // The first check ends while the focus stays in the report area.
  const Step& start_up = step_named(steps, "start-up");
  EXPECT_TRUE(start_up.said_status("확인 완료")) << "the end of the first check was not spoken";

  // Flat review from the report area reaches the heading, the status line
  // and the bar: the window, not the area alone, is what it reviews.
  std::vector<std::string> reviewed;
  for (const Step& s : steps) {
    if (s.name.rfind("flat review", 0) == 0) {
      reviewed.insert(reviewed.end(), s.heard.begin(), s.heard.end());
    }
  }
  const auto reviewed_any = [&](auto&& is) {
    return std::any_of(reviewed.begin(), reviewed.end(), is);
  };
  EXPECT_TRUE(reviewed_any([](const std::string& u) { return u.find("Varnicle 확인") == 0; }));
  EXPECT_TRUE(reviewed_any([](const std::string& u) { return holds_status(u, "확인 완료"); }))
      << "flat review never reached the status line";
  // The bar's line: Orca 43 reviews a progress bar by its percentage alone,
  // and this one has none (it is busy or at rest), so the line is "blank",
  // between the status line and the report area.
  const auto status_at = std::find_if(reviewed.begin(), reviewed.end(), [](const std::string& u) {
    return holds_status(u, "확인 완료");
  });
  ASSERT_NE(status_at, reviewed.end());
  const std::vector<std::string> after(status_at + 1, std::min(status_at + 3, reviewed.end()));
  EXPECT_EQ(after, (std::vector<std::string>{"blank", "확인 결과"}))
      << "flat review never reached the bar";

  // The report, line by line with the caret: each line heard as it reads.
  for (int n = 1; n <= 5; ++n) {
    const Step& down = step_named(steps, "down " + std::to_string(n));
    const std::string& line = lines[static_cast<std::size_t>(n)];
    if (line.empty()) {
      EXPECT_TRUE(down.said("blank")) << "line " << n << " is empty";
    } else {
      EXPECT_TRUE(down.said(line)) << "line " << n << ": " << line;
    }
  }

  // Space twice on 다시 확인: one check, heard when it ends, the focus never
  // on 닫기, and the window still open.
  EXPECT_TRUE(step_named(steps, "tab to 다시 확인").said("다시 확인"));
  const Step& again = step_named(steps, "space space");
  EXPECT_TRUE(again.said_status("확인 완료")) << "the end of the second check was not spoken";
  EXPECT_FALSE(again.said("닫기")) << "the focus fell to 닫기";
  EXPECT_TRUE(again.said("확인 결과 read only text")) << "the focus move was not spoken";
  EXPECT_TRUE(member(out, "running_after_space_space").is_bool() &&
              member(out, "running_after_space_space").as_bool())
      << "Space, Space closed the window";
  EXPECT_EQ(service_->tunnels(), 2);
  // Where am I, right after: the focus is in the report area.
  EXPECT_TRUE(step_named(steps, "where am i").said("확인 결과"));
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
  EXPECT_TRUE(start_up.said_status("확인 실패")) << "the failed check was not spoken";
  EXPECT_TRUE(start_up.said(message)) << "its message was not spoken";
  EXPECT_EQ(service_->tunnels(), 0);
  EXPECT_EQ(integer(out, "exit_status"), 0);
}

}  // namespace
}  // namespace varnicle::test
