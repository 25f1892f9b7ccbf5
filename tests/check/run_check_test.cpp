/*
 * Tests run_check with stages that append their names to a vector and can throw at a chosen stage.
 * A clean run feeds read's tokens into download and download's snapshot into render, then returns
 * the rendered text. The cases below show that a failure stops every later stage and is reported
 * by kind. A CheckFailure's text is cleaned to one line, and any other thrown value is replaced by
 * GENERIC_FAILURE_MESSAGE.
 */
#include "check/run_check.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"

namespace varnicle::test {
namespace {

// Stages that note which of them ran and fail where a case says.
struct Script {
  // A stage whose name equals this one calls fail. Script{} names no stage, so nothing fails.
  std::string_view failing_stage;  // "read", "download", "render" or empty
  void (*fail)() = nullptr;
};

CheckStages scripted_stages(const Script& script, std::vector<std::string>& ran) {
  // Captures script by value and ran by reference, so the stages must not outlive the caller's
  // vector.
  const auto step = [script, &ran](std::string_view stage) {
    ran.emplace_back(stage);
    if (stage == script.failing_stage) {
      script.fail();
    }
  };
  return CheckStages{
      .read =
          [step] {
            step("read");
            return SessionTokens{"token-not-real", "account-not-real"};
          },
      .download =
          [step](const std::string& token, const std::optional<std::string>& account) {
            step("download");
            JsonObject snapshot;
            // Joins token and account with '/', so the final message shows each stage got the
            // previous one's output. A missing account gives "token-not-real/".
            snapshot.insert_or_assign("seen", JsonValue(token + "/" + account.value_or("")));
            return snapshot;
          },
      .render =
          [step](const JsonObject& snapshot) {
            step("render");
            // find is dereferenced unchecked because the download stage above always inserts
            // "seen".
            return "report of " + snapshot.find("seen")->as_string();
          },
      .clock =
          [step] {
            step("clock");
            return std::chrono::system_clock::time_point();
          },
  };
}

TEST(RunCheck, PassesEachStageWhatTheOneBeforeReturnedAndReturnsTheRenderedText) {
  std::vector<std::string> ran;
  const CheckOutcome outcome = run_check(scripted_stages({}, ran));
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, "report of token-not-real/account-not-real");
  // "clock" is absent, so a successful run here never asks the clock.
  EXPECT_EQ(ran, (std::vector<std::string>{"read", "download", "render"}));
}

TEST(RunCheck, EndsAtTheFirstFailureWithItsCleanedLineOrTheGenericMessage) {
  struct Case {
    std::string_view name;
    Script script;
    std::string_view shown;
    std::vector<std::string> ran;
    // Defaults to kUnexpected, which covers a CheckFailure thrown without a kind and every other
    // thrown value.
    FailureKind kind = FailureKind::kUnexpected;
  };
  const std::string generic(GENERIC_FAILURE_MESSAGE);
  // In the first case the newline becomes a space and the escape byte becomes U+FFFD, so the shown
  // line holds no control byte.
  const Case cases[] = {
      {"a foreseen failure of the sign-in file, cleaned to one line",
       {"read", [] { throw CheckFailure(FailureKind::kCredential, "읽을 수\n없습니다\x1b[2J"); }},
       "읽을 수 없습니다\xEF\xBF\xBD[2J",
       {"read"},
       FailureKind::kCredential},
      {"a foreseen failure of the request",
       {"download",
        [] { throw CheckFailure(FailureKind::kService, "HTTP 요청 실패: 상태 코드 429"); }},
       "HTTP 요청 실패: 상태 코드 429",
       {"read", "download"},
       FailureKind::kService},
      {"a foreseen failure raised without a kind",
       {"download", [] { throw CheckFailure("HTTP 요청 실패"); }},
       "HTTP 요청 실패",
       {"read", "download"}},
      {"an unforeseen failure never shows its own text",
       {"download", [] { throw std::runtime_error("Bearer token-not-real"); }},
       generic,
       {"read", "download"}},
      {"a failure of the render stage",
       {"render", [] { throw std::out_of_range("render"); }},
       generic,
       {"read", "download", "render"}},
      {"memory running out", {"read", [] { throw std::bad_alloc(); }}, generic, {"read"}},
      {"not an exception class at all",
       {"render", [] { throw 42; }},
       generic,
       {"read", "download", "render"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh vector for each case, because the stages only append to it.
    std::vector<std::string> ran;
    const CheckOutcome outcome = run_check(scripted_stages(c.script, ran));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, c.shown);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(outcome.failure_kind, c.kind);
  }
}

}  // namespace
}  // namespace varnicle::test
