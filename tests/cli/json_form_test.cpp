/*
 * Tests json_form and json_failure_form against fixed snapshots, all checked at CHECKED_AT. Each
 * run goes through parsed, which requires exactly one line of output and parses it back. Member
 * lookups go through member, which records a failure rather than crashing. Key order is asserted
 * as part of the form. The local-time fields are compared with the lines that
 * render_credit_summary prints for the same snapshot, so the JSON and the text report cannot drift
 * apart.
 */
#include "cli/json_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/cli/form_test_support.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/text.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

// The form's text, which must be one line, parsed back.
JsonObject parsed(const std::string& text) {
  // Output must be exactly one line ending in a newline: the first newline found must be the last
  // character.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  return parse_json(text).as_object();
}

// A missing key adds a failure and returns one shared default-constructed value, so the test goes
// on and reports every other mismatch instead of dereferencing null.
const JsonValue& member(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) {
    ADD_FAILURE() << "no member " << key;
    static const JsonValue missing;
    return missing;
  }
  return *value;
}

// "?" stands for a value of the wrong type, so a type mismatch shows as an unequal string rather
// than a throw.
std::string text_of(const JsonValue& value) { return value.is_string() ? value.as_string() : "?"; }

// The integer is compared as its decimal text, so values that do not fit in 64 bits still compare
// exactly.
std::string integer_of(const JsonValue& value) {
  return value.is_integer() ? value.as_integer().decimal : "?";
}

// Every line of the report that starts with `label`, without the label.
std::vector<std::string> report_values(const JsonObject& snapshot, std::string_view label) {
  // Collects the report's values for `label` so they can be compared with the JSON's `_local`
  // fields; rfind at position 0 is a prefix test.
  std::vector<std::string> values;
  std::istringstream lines(render_credit_summary(snapshot));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) == 0) {
      values.push_back(line.substr(label.size()));
    }
  }
  return values;
}

TEST(CliJsonForm, GivesTheThreeCreditSnapshotAsTheReportReadsIt) {
  ScopedTimeZone zone("Asia/Seoul");
  // Skips the test when the time zone could not be put in force, since the local fields depend on
  // it.
  SKIP_UNLESS_IN_FORCE(zone);
  const JsonObject snapshot = snapshot_of(THREE_CREDIT_SNAPSHOT);
  const JsonObject out = parsed(json_form(snapshot, CHECKED_AT));

  std::vector<std::string> keys;
  for (const auto& m : out) {
    keys.push_back(m.key);
  }
  // Member order is part of the form, so the keys are compared as an ordered list.
  EXPECT_EQ(keys, (std::vector<std::string>{"available_count", "credits", "checked_at",
                                            "checked_at_epoch", "checked_at_local_rfc3339"}));
  EXPECT_EQ(integer_of(member(out, "available_count")), "2");
  EXPECT_EQ(text_of(member(out, "checked_at")), "2025-03-10T07:00:00Z");
  EXPECT_EQ(integer_of(member(out, "checked_at_epoch")), "1741590000");
  EXPECT_EQ(text_of(member(out, "checked_at_local_rfc3339")), "2025-03-10T16:00:00+09:00");

  struct Credit {
    std::string_view status;
    std::string_view title;
    std::string_view granted_at;
    std::string_view expires_at;
    std::int64_t expires_in_seconds;
    std::string_view expires_at_epoch;
    std::string_view expires_at_local_rfc3339;
  };
  // Each expires_in_seconds is the expiry's epoch minus CHECKED_AT: 1743433199 − 1741590000 =
  // 1843199, and 1740754799 − 1741590000 = −835201 for the credit already past.
  const Credit expected[] = {
      {"available", "주간 사용 한도 초기화", "2025-03-01T00:00:00Z", "2025-03-31T14:59:59Z",
       1843199, "1743433199", "2025-03-31T23:59:59+09:00"},
      {"available", "5시간 사용 한도 초기화", "2025-03-07T00:00:00Z", "2025-04-06T15:00:00Z",
       2361600, "1743951600", "2025-04-07T00:00:00+09:00"},
      {"used", "주간 사용 한도 초기화", "2025-02-01T00:00:00Z", "2025-02-28T14:59:59Z", -835201,
       "1740754799", "2025-02-28T23:59:59+09:00"},
  };
  const std::vector<std::string> granted_local = report_values(snapshot, "지급 시각: ");
  const std::vector<std::string> expires_local = report_values(snapshot, "만료 시각: ");
  const JsonValue& credits = member(out, "credits");
  ASSERT_TRUE(credits.is_array());
  ASSERT_EQ(credits.as_array().size(), 3U);
  // The report must give one granted line and one expires line per credit, or the index pairing
  // below would be wrong.
  ASSERT_EQ(granted_local.size(), 3U);
  ASSERT_EQ(expires_local.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("credit " + std::to_string(i + 1));
    const JsonObject& credit = credits.as_array()[i].as_object();
    std::vector<std::string> credit_keys;
    for (const auto& m : credit) {
      credit_keys.push_back(m.key);
    }
    EXPECT_EQ(credit_keys,
              (std::vector<std::string>{
                  "status", "title", "granted_at", "granted_at_epoch", "granted_at_local_rfc3339",
                  "granted_at_local", "expires_at", "expires_at_epoch", "expires_at_local_rfc3339",
                  "expires_at_local", "expires_in_seconds"}));
    EXPECT_EQ(text_of(member(credit, "status")), expected[i].status);
    EXPECT_EQ(text_of(member(credit, "title")), expected[i].title);
    EXPECT_EQ(text_of(member(credit, "granted_at")), expected[i].granted_at);
    EXPECT_EQ(text_of(member(credit, "expires_at")), expected[i].expires_at);
    EXPECT_EQ(text_of(member(credit, "granted_at_local")), granted_local[i]);
    EXPECT_EQ(text_of(member(credit, "expires_at_local")), expires_local[i]);
    EXPECT_EQ(integer_of(member(credit, "expires_in_seconds")),
              std::to_string(expected[i].expires_in_seconds));
    EXPECT_EQ(integer_of(member(credit, "expires_at_epoch")), expected[i].expires_at_epoch);
    EXPECT_EQ(text_of(member(credit, "expires_at_local_rfc3339")),
              expected[i].expires_at_local_rfc3339);
  }
}

TEST(CliJsonForm, GivesEachInstantInEpochSecondsAndAsLocalRfc3339WithItsOffset) {
  struct Case {
    std::string_view name;
    const char* zone;
    std::string expires_at;
    std::string_view epoch;  // "null" for null
    std::string_view local;  // "null" for null
  };
  // St. John's in daylight time is UTC−2:30, so 12:00Z reads 09:30. Year 9000 is past the range of
  // a 64-bit nanosecond clock and must still convert. Seoul's 1900 offset has no whole minute, so
  // it has no RFC 3339 form and gives null.
  const Case cases[] = {
      {"east of Greenwich", "Asia/Seoul", "1743433199", "1743433199", "2025-03-31T23:59:59+09:00"},
      {"a half-hour offset west, in daylight time", "America/St_Johns", R"("2027-07-01T12:00:00Z")",
       "1814443200", "2027-07-01T09:30:00-02:30"},
      {"UTC itself", "UTC", "0", "0", "1970-01-01T00:00:00+00:00"},
      {"beyond the nanosecond clock", "UTC", R"("9000-06-01T00:00:00Z")", "221858438400",
       "9000-06-01T00:00:00+00:00"},
      {"a town's mean time, no whole minute, has no RFC 3339 form", "Asia/Seoul",
       R"("1900-01-01T00:00:00Z")", "-2208988800", "null"},
      {"no expiry", "UTC", "null", "null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTimeZone zone(c.zone);
    SKIP_UNLESS_IN_FORCE(zone);
    const JsonObject out = parsed(json_form(
        snapshot_of(R"({"credits": [{"expires_at": )" + c.expires_at + "}]}"), CHECKED_AT));
    const JsonObject& credit = member(out, "credits").as_array().at(0).as_object();
    const JsonValue& epoch = member(credit, "expires_at_epoch");
    const JsonValue& local = member(credit, "expires_at_local_rfc3339");
    // Null is mapped to the string "null" so one comparison covers both outcomes.
    EXPECT_EQ(epoch.is_null() ? "null" : integer_of(epoch), c.epoch);
    EXPECT_EQ(local.is_null() ? "null" : text_of(local), c.local);
  }
}

TEST(CliJsonForm, GivesTheCountAsANumberOnlyWhenItIsA64BitInteger) {
  struct Case {
    std::string_view name;
    std::string snapshot;
    std::string_view serialized;  // the member as it must appear in the text
  };
  // A count that fits in signed or unsigned 64 bits stays a number; anything else becomes a
  // string. The null cases show the order in which the top-level and section keys are read.
  const Case cases[] = {
      {"a small integer", R"({"available_count": 3})", R"("available_count":3)"},
      {"zero is a value", R"({"available_count": 0, "availableCount": 9})",
       R"("available_count":0)"},
      {"a negative integer", R"({"available_count": -5})", R"("available_count":-5)"},
      {"the largest signed 64-bit integer", R"({"available_count": 9223372036854775807})",
       R"("available_count":9223372036854775807)"},
      {"above it, unsigned", R"({"available_count": 18446744073709551615})",
       R"("available_count":18446744073709551615)"},
      {"beyond 64 bits, as its text", R"({"available_count": 18446744073709551616})",
       R"("available_count":"18446744073709551616")"},
      {"no count at all is zero", "{}", R"("available_count":0)"},
      {"a floating number, in its display form", R"({"available_count": 2.0})",
       R"("available_count":"2.0")"},
      {"true, in its display form", R"({"available_count": true})", R"("available_count":"True")"},
      {"a text", R"({"available_count": "많음"})", R"("available_count":"많음")"},
      {"the section's count", R"({"rateLimitResetCredits": {"available_count": 5}})",
       R"("available_count":5)"},
      // A null count in each shape the report reads, as the report shows it.
      {"a null top-level available_count", R"({"available_count": null, "availableCount": 4})",
       R"("available_count":4)"},
      {"a null top-level availableCount", R"({"availableCount": null})",
       R"("available_count":null)"},
      {"a null availableCount in the section",
       R"({"rateLimitResetCredits": {"availableCount": null, "available_count": 6}})",
       R"("available_count":0)"},
      {"a null available_count in the section",
       R"({"rateLimitResetCredits": {"available_count": null}, "availableCount": 7})",
       R"("available_count":7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = json_form(snapshot_of(c.snapshot), CHECKED_AT);
    // The serialized text is searched directly, because parsing it back would hide whether the
    // count was written as a number or as a quoted string.
    EXPECT_NE(text.find(c.serialized), std::string::npos) << text;
  }
}

TEST(CliJsonForm, GivesEachRowsFieldsAsTheReportReadsThem) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string row;
    std::string_view key;
    std::optional<std::string> text;  // nullopt: null
  };
  const std::string long_title = repeat("가", 300);
  // A 300-character title becomes 199 characters plus an ellipsis. 1700000000123 milliseconds and
  // 1700000000.9 seconds both give the second 1700000000. 07:13:20+09:00 is 22:13:20Z.
  const Case cases[] = {
      {"an absent status is null", "{}", "status", std::nullopt},
      {"a null status is null", R"({"status": null})", "status", std::nullopt},
      {"a status of another type, in its display form", R"({"status": {"a": 1}})", "status",
       "{'a': 1}"},
      {"a title with a line break, on one line", R"({"title": "주간\n초기화"})", "title",
       "주간 초기화"},
      {"a title with an escape sequence, its control replaced", R"({"title": "\u001b[2J"})",
       "title", "\xEF\xBF\xBD[2J"},
      {"a long title, cut as the report cuts it", R"({"title": ")" + long_title + R"("})", "title",
       repeat("가", 199) + "…"},
      {"an instant in seconds", R"({"expires_at": 1700000000})", "expires_at",
       "2023-11-14T22:13:20Z"},
      {"a fraction of a second dropped", R"({"expires_at": 1700000000.9})", "expires_at",
       "2023-11-14T22:13:20Z"},
      {"milliseconds", R"({"expiresAt": 1700000000123})", "expires_at", "2023-11-14T22:13:20Z"},
      {"ISO 8601 with an offset", R"({"expires_at": "2023-11-15T07:13:20+09:00"})", "expires_at",
       "2023-11-14T22:13:20Z"},
      {"an unreadable time is null", R"({"expires_at": "곧"})", "expires_at", std::nullopt},
      {"... and its local text is the report's", R"({"expires_at": "곧"})", "expires_at_local",
       "시간 형식 해석 실패"},
      {"a null granted_at hides grantedAt", R"({"granted_at": null, "grantedAt": 1700000000})",
       "granted_at", std::nullopt},
      {"... and shows as the report shows it", R"({"granted_at": null, "grantedAt": 1700000000})",
       "granted_at_local", "-"},
      {"grantedAt when granted_at is absent", R"({"grantedAt": 1700000000})", "granted_at",
       "2023-11-14T22:13:20Z"},
      {"its local text", R"({"grantedAt": 1700000000})", "granted_at_local",
       "2023-11-15 07:13:20 (KST)"},
      {"no expiry, no time left", "{}", "expires_in_seconds", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonObject out =
        parsed(json_form(snapshot_of(R"({"credits": [)" + c.row + "]}"), CHECKED_AT));
    const JsonObject& credit = member(out, "credits").as_array().at(0).as_object();
    const JsonValue& value = member(credit, c.key);
    if (c.text) {
      // The expected local text goes through with_platform_zone_names before the comparison, so
      // zone names in it follow this platform.
      EXPECT_EQ(text_of(value), with_platform_zone_names(*c.text));
    } else {
      EXPECT_TRUE(value.is_null());
    }
  }
}

TEST(CliJsonForm, CountsTimeLeftInWholeSecondsNegativeOncePast) {
  struct Case {
    std::string_view name;
    std::string_view expires_at;
    std::string_view seconds_left;
  };
  // Time left is the expiry, with any fraction dropped, minus CHECKED_AT: 1741593600 − 1741590000
  // = 3600, and 2025-03-11T07:00:00Z is a day later, 86400.
  const Case cases[] = {
      {"in an hour", "1741593600", "3600"},
      {"the checked second itself", "1741590000", "0"},
      {"a fraction of the expiry dropped first", "1741590000.9", "0"},
      {"a second past", "1741589999", "-1"},
      {"in ISO 8601", R"("2025-03-11T07:00:00Z")", "86400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonObject out = parsed(json_form(
        snapshot_of(R"({"credits": [{"expires_at": )" + std::string(c.expires_at) + "}]}"),
        CHECKED_AT));
    const JsonObject& credit = member(out, "credits").as_array().at(0).as_object();
    EXPECT_EQ(integer_of(member(credit, "expires_in_seconds")), c.seconds_left);
  }
}

TEST(CliJsonForm, GivesOnlyTheUsableRowsInTheSnapshotsOrder) {
  // Rows that are not objects (null, a number, a string, an array) are dropped and the two objects
  // keep their order.
  const JsonObject out = parsed(json_form(
      snapshot_of(R"({"credits": [null, 1, "x", {"title": "첫째"}, [], {"title": "둘째"}]})"),
      CHECKED_AT));
  const JsonArray& credits = member(out, "credits").as_array();
  ASSERT_EQ(credits.size(), 2U);
  EXPECT_EQ(text_of(member(credits[0].as_object(), "title")), "첫째");
  EXPECT_EQ(text_of(member(credits[1].as_object(), "title")), "둘째");
  // An empty snapshot still gives a credits member, an empty array.
  EXPECT_TRUE(member(parsed(json_form({}, CHECKED_AT)), "credits").as_array().empty());
}

TEST(CliJsonForm, GivesAFailureAsItsLineItsKindAndTheTimeOfTheCheck) {
  // The quotes and backslash in the message must survive JSON escaping and come back unchanged.
  const std::string message = R"(네트워크 요청 실패: "quoted" \ back)";
  struct Case {
    FailureKind kind;
    std::string_view name;
  };
  // Each FailureKind must appear under error_kind as its own lowercase name.
  const Case cases[] = {
      {FailureKind::kCredential, "credential"}, {FailureKind::kLogin, "login"},
      {FailureKind::kNetwork, "network"},       {FailureKind::kProxy, "proxy"},
      {FailureKind::kService, "service"},       {FailureKind::kResponse, "response"},
      {FailureKind::kUnexpected, "unexpected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonObject out = parsed(json_failure_form(message, c.kind, CHECKED_AT));
    std::vector<std::string> keys;
    for (const auto& m : out) {
      keys.push_back(m.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"error", "error_kind", "checked_at",
                                              "checked_at_epoch", "checked_at_local_rfc3339"}));
    EXPECT_EQ(text_of(member(out, "error")), message);
    EXPECT_EQ(text_of(member(out, "error_kind")), c.name);
    EXPECT_EQ(text_of(member(out, "checked_at")), "2025-03-10T07:00:00Z");
    EXPECT_EQ(integer_of(member(out, "checked_at_epoch")), "1741590000");
  }
}

}  // namespace
}  // namespace varnicle::test
