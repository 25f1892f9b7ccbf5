/*
 * Checks the Waybar module forms: waybar_form, waybar_failure_form and waybar_usage_error_form.
 * Each must produce one JSON line whose members are text, tooltip, class and alt. parsed checks
 * that shape and decodes it into a Module, and module_for feeds a snapshot checked at CHECKED_AT
 * through waybar_form with a warning window. The tests pin down how the count becomes the text,
 * and how the count and the expiry of available credits choose the classes. They also check that
 * tooltips pass through escape_pango_markup.
 */
#include "cli/waybar_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/cli/form_test_support.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

// The decoded members of one module line; classes holds the strings of the JSON class array in
// order.
struct Module {
  std::string text;
  std::string tooltip;
  std::vector<std::string> classes;
  std::string alt;
};

// The module's line, which must be one line of exactly four members.
Module parsed(const std::string& line) {
  // The first newline must be the last character, so the output is exactly one line ending in a
  // newline.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const JsonObject object = parse_json(line).as_object();
  std::vector<std::string> keys;
  for (const auto& m : object) {
    keys.push_back(m.key);
  }
  // Comparing the key list checks both the member order and that no member is missing or extra.
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "tooltip", "class", "alt"}));
  Module module{object.find("text")->as_string(),
                object.find("tooltip")->as_string(),
                {},
                object.find("alt")->as_string()};
  for (const JsonValue& c : object.find("class")->as_array()) {
    module.classes.push_back(c.as_string());
  }
  return module;
}

// The warning window defaults to 72 hours when a case gives none.
Module module_for(std::string_view snapshot, std::chrono::hours warn_within = 72h) {
  return parsed(waybar_form(snapshot_of(snapshot), CHECKED_AT, warn_within));
}

TEST(CliWaybarForm, ShowsTheCountWithTheReportAsTooltip) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  const Module module = module_for(THREE_CREDIT_SNAPSHOT);
  EXPECT_EQ(module.text, "2");
  EXPECT_EQ(
      module.tooltip,
      escape_pango_markup(render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object())));
  // The soonest available credit expires three weeks after the check.
  EXPECT_EQ(module.classes, (std::vector<std::string>{"available"}));
  EXPECT_EQ(module.alt, "available");
}

TEST(CliWaybarForm, ClassesSayWhetherCreditsAreThereAndWhetherOneExpiresSoon) {
  struct Case {
    std::string_view name;
    std::string snapshot;
    std::chrono::hours warn_within;
    std::string_view text;
    std::vector<std::string> classes;
  };
  // Expiry instants relative to the check (2025-03-10T07:00:00Z).
  const std::string in_a_day = "1741676400";
  // This is 345600 seconds (96h) after the check. A 72h window leaves it out, while 96h and 100h
  // take it in.
  const std::string in_four_days = "1741935600";
  const std::string in_four_days_less_a_second = "1741935599";
  const std::string in_four_days_and_a_second = "1741935601";
  // This is 3600 seconds before the check, so even a zero window counts it as expiring.
  const std::string an_hour_ago = "1741586400";
  // A snapshot of `count` and credits of (status, expiry) each.
  const auto snapshot = [](std::string_view count,
                           std::initializer_list<std::pair<std::string_view, std::string>> rows) {
    // Each expiry is pasted in raw, so a case can pass a quoted JSON string instead of a number.
    std::string text = R"({"availableCount": )" + std::string(count) + R"(, "credits": [)";
    for (const auto& [status, expires] : rows) {
      text += R"({"status": ")" + std::string(status) + R"(", "expiresAt": )" + expires + "},";
    }
    // The comma after the last credit becomes the closing bracket, so every call needs at least
    // one row.
    text.back() = ']';
    return text + "}";
  };
  // The cases show that an expiry counts as expiring when it is at most the window after the
  // check, with the boundary included. They also show that the count alone picks available or
  // none, and that an unreadable count shows as "?" yet still allows the expiring class.
  const Case cases[] = {
      {"credits, none expiring soon",
       snapshot("1", {{"available", in_four_days}}),
       72h,
       "1",
       {"available"}},
      {"an available credit expiring within the window",
       snapshot("2", {{"available", in_four_days}, {"available", in_a_day}}),
       72h,
       "2",
       {"available", "expiring"}},
      {"a wider window takes in the later expiry",
       snapshot("1", {{"available", in_four_days}}),
       100h,
       "1",
       {"available", "expiring"}},
      {"an expiry exactly the window away is expiring",
       snapshot("1", {{"available", in_four_days}}),
       96h,
       "1",
       {"available", "expiring"}},
      {"one second inside the window",
       snapshot("1", {{"available", in_four_days_less_a_second}}),
       96h,
       "1",
       {"available", "expiring"}},
      {"one second outside the window",
       snapshot("1", {{"available", in_four_days_and_a_second}}),
       96h,
       "1",
       {"available"}},
      {"a window of zero takes in only what has expired",
       snapshot("1", {{"available", in_a_day}}),
       0h,
       "1",
       {"available"}},
      {"an available credit already past its expiry",
       snapshot("1", {{"available", an_hour_ago}}),
       0h,
       "1",
       {"available", "expiring"}},
      {"a used credit expiring soon is not expiring",
       snapshot("1", {{"used", in_a_day}}),
       72h,
       "1",
       {"available"}},
      {"the status must be exactly available",
       snapshot("1", {{"Available", in_a_day}}),
       72h,
       "1",
       {"available"}},
      {"an unreadable expiry is never soon",
       snapshot("1", {{"available", R"("곧")"}}),
       72h,
       "1",
       {"available"}},
      {"a count of zero", R"({"availableCount": 0})", 72h, "0", {"none"}},
      {"no count at all is zero", "{}", 72h, "0", {"none"}},
      {"a negative count", R"({"availableCount": -1})", 72h, "-1", {"none"}},
      {"a count that is no integer", R"({"availableCount": "2"})", 72h, "?", {"none"}},
      {"a floating count", R"({"availableCount": 2.0})", 72h, "?", {"none"}},
      {"a null count", R"({"availableCount": null})", 72h, "?", {"none"}},
      {"a count beyond 64 bits", R"({"availableCount": 99999999999999999999})", 72h, "?", {"none"}},
      {"no count, yet an available credit expiring",
       snapshot(R"("?")", {{"available", in_a_day}}),
       72h,
       "?",
       {"none", "expiring"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Module module = module_for(c.snapshot, c.warn_within);
    EXPECT_EQ(module.text, c.text);
    EXPECT_EQ(module.classes, c.classes);
    // alt always repeats the first class, available or none.
    EXPECT_EQ(module.alt, c.classes.front());
  }
}

TEST(CliWaybarForm, ShowsMarkupInATitleAsWritten) {
  const Module module =
      module_for(R"({"credits": [{"title": "<b>&amp; 'x' \"y\"</b> %{F#f00}"}]})");
  EXPECT_NE(module.tooltip.find(
                "제목: &lt;b&gt;&amp;amp; &apos;x&apos; &quot;y&quot;&lt;/b&gt; %{F#f00}"),
            std::string::npos)
      << module.tooltip;
  // The tooltip contains no '<' at all, so nothing from the title can open a Pango tag.
  EXPECT_EQ(module.tooltip.find('<'), std::string::npos);
}

TEST(CliWaybarForm, ShowsAFailureAsTheErrorClassAndItsKindWithItsLineAsTooltip) {
  const Module module =
      parsed(waybar_failure_form("HTTP 요청 실패: <상태 코드> & 429", FailureKind::kService));
  EXPECT_EQ(module.text, "?");
  EXPECT_EQ(module.tooltip, "HTTP 요청 실패: &lt;상태 코드&gt; &amp; 429");
  EXPECT_EQ(module.classes, (std::vector<std::string>{"error", "service"}));
  EXPECT_EQ(module.alt, "error");

  // A usage error takes the same form, with usage as its second class.
  const Module usage = parsed(waybar_usage_error_form("varnicle-cli: <잘못된> 옵션"));
  EXPECT_EQ(usage.text, "?");
  EXPECT_EQ(usage.tooltip, "varnicle-cli: &lt;잘못된&gt; 옵션");
  EXPECT_EQ(usage.classes, (std::vector<std::string>{"error", "usage"}));
  EXPECT_EQ(usage.alt, "error");
}

TEST(CliWaybarForm, EscapesExactlyPangosFiveMarkupCharacters) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view escaped;
  };
  // Only the five characters &, <, >, " and ' change; Hangul, other bars' syntax and the empty
  // string pass through unchanged.
  const Case cases[] = {
      {"nothing to escape", "사용 가능한 크레딧: 2", "사용 가능한 크레딧: 2"},
      {"each of the five", "&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
      {"an entity already written is written again", "&amp;", "&amp;amp;"},
      {"other bars' format languages are no markup", "%{F#f00}#[fg=red]{}", "%{F#f00}#[fg=red]{}"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_pango_markup(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace varnicle::test
