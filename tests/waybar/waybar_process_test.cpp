// varnicle-cli as a waybar module, in Debian's waybar on a headless sway of
// the test's own (waybar_on_sway.hpp), checking through the loopback service:
// what the bar shows is read as a screen reader reads it (the module's text
// and tooltip) and its class from the colour the style sheet gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "report/safe_display_text.hpp"
#include "signin/session_tokens.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/waybar_on_sway.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* TIME_ZONE = "Asia/Seoul";

// The exit statuses the module's command has given waybar, in order.
std::vector<std::string> statuses(const fs::path& runs) {
  std::ifstream in(runs);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) {
    all += (all.empty() ? "" : " ") + line;
  }
  return all;
}

std::string no_file_message(const fs::path& session_file) {
  try {
    read_session_tokens(session_file);
  } catch (const CheckFailure& failure) {
    return to_safe_display_text(failure);
  }
  throw std::logic_error("the credential file is there");
}

// One bar a case: the module's tooltip can be read only once (see
// WaybarOnSway::module), once its class shows.
struct Case {
  std::string_view name;
  bool signed_in;              // a credential file in the bar user's home
  std::string_view text;       // the module's text, formatted "리셋 {}"
  std::string_view css_class;  // the first of its classes
  bool tunnels;                // whether the check reaches the service
};

constexpr Case CASES[] = {
    {"three credits", true, "리셋 2", "available", true},
    {"no credential file", false, "리셋 ?", "error", false},
};

// One case's bar: the loopback service, the session with its user signed in
// when the case says so, varnicle-cli installed for that user, and what the
// module inherits from the session: the proxy in both spellings, so that
// neither can send the check elsewhere, the zone of the report, and a
// sanitizer build's settings. A missing tool throws, and fails the test.
struct CaseBar {
  std::unique_ptr<LoopbackService> service;
  std::unique_ptr<WaybarOnSway> bar;
  std::unique_ptr<ScopedTimeZone> zone;
  fs::path program;
  std::vector<std::string> session;
};

// Empty when `run` is ready; else why the test cannot run here.
std::string prepare(const Case& c, CaseBar& run) {
  try {
    run.service = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
  } catch (const std::runtime_error& e) {
    return std::string("no loopback service here: ") + e.what();
  }
  // Missing pieces fail the test: scripts/install-deps test installs them.
  run.bar = std::make_unique<WaybarOnSway>();
  run.zone = std::make_unique<ScopedTimeZone>(TIME_ZONE);
  if (c.signed_in) {
    write_fake_session(run.bar->home());
    run.bar->hand_over(".codex");
  }
  run.program = run.bar->install(VARNICLE_CLI);
  run.session = sanitizer_settings();
  run.session.push_back("https_proxy=" + run.service->proxy_url());
  run.session.push_back("HTTPS_PROXY=" + run.service->proxy_url());
  run.session.push_back(std::string("TZ=") + TIME_ZONE);
  return {};
}

TEST(WaybarProcessTest, TheBarShowsTheCountWithTheReportAndAFailedCheckStaysShownAsAnError) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    CaseBar run;
    if (const std::string why = prepare(c, run); !why.empty()) {
      GTEST_SKIP() << why;
    }
    const std::unique_ptr<WaybarOnSway>& bar = run.bar;
    const std::unique_ptr<LoopbackService>& service = run.service;
    const std::string tooltip =
        c.signed_in ? render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object())
                    : no_file_message(bar->home() / ".codex" / "auth.json");
    const fs::path& program = run.program;
    // Each run's exit status goes to a file as well, so that the test can
    // count runs, and reaches waybar unchanged. Every second, not every few
    // minutes as a user would have it: only the loopback service counts.
    const fs::path runs = bar->home() / "runs";
    WaybarOnSway::Module module;
    module.exec = "'" + program.string() + "' --waybar; status=$?; echo $status >>'" +
                  runs.string() + "'; exit $status";
    module.interval_seconds = 1;
    bar->start(module, run.session);

    ASSERT_TRUE(wait_until(30s, [&] { return bar->shows_class(c.css_class); }))
        << "the module never showed its class; exit statuses: " << joined(statuses(runs))
        << "\nsway and waybar:\n"
        << bar->log();
    // The first look: until waybar is on the accessibility bus, nothing of
    // the module is read.
    std::optional<WaybarOnSway::Shown> shown;
    ASSERT_TRUE(wait_until(10s, [&] { return (shown = bar->module()).has_value(); }));
    EXPECT_TRUE(shown->showing);
    EXPECT_EQ(shown->text, c.text);
    EXPECT_EQ(shown->tooltip, tooltip);
    for (const WaybarOnSway::ClassColour& other : WaybarOnSway::CLASS_COLOURS) {
      if (other.css_class != c.css_class) {
        EXPECT_FALSE(bar->shows_class(other.css_class)) << other.css_class;
      }
    }

    // waybar hides a module whose command exits with any status but 0 (and
    // shows it again only after one that exits with 0): two more runs, a
    // second apart, and it is still there as it was.
    const std::size_t seen_runs = statuses(runs).size();
    ASSERT_TRUE(wait_until(30s, [&] { return statuses(runs).size() >= seen_runs + 2; }));
    shown = bar->module();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->showing) << "exit statuses: " << joined(statuses(runs));
    EXPECT_EQ(shown->text, c.text);
    EXPECT_TRUE(bar->shows_class(c.css_class));
    EXPECT_EQ(service->tunnels() > 0, c.tunnels);
  }
}

// The module and the style rules the README shows (docs/bars/), pasted as
// they are: varnicle-cli found on PATH, every 300 s (the first run at once).
TEST(WaybarProcessTest, TheReadmesModuleAndStyleShowTheCountAndAFailedCheckAsPasted) {
  const auto read = [](const char* name) {
    std::ifstream in(fs::path(VARNICLE_BARS) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    CaseBar run;
    if (const std::string why = prepare(c, run); !why.empty()) {
      GTEST_SKIP() << why;
    }
    const std::unique_ptr<WaybarOnSway>& bar = run.bar;
    const std::unique_ptr<LoopbackService>& service = run.service;
    ASSERT_EQ(run.program.filename(), "varnicle-cli");
    WaybarOnSway::Module module;
    module.pasted_member = read("waybar-module.jsonc");
    module.pasted_style = read("waybar-style.css");
    ASSERT_FALSE(module.pasted_member.empty() || module.pasted_style.empty());
    run.session.push_back("PATH=" + run.program.parent_path().string() + ":/usr/bin:/bin");
    bar->start(module, run.session);
    ASSERT_TRUE(wait_until(30s, [&] { return bar->shows_class(c.css_class); }))
        << "the module never showed its class\nsway and waybar:\n"
        << bar->log();
    std::optional<WaybarOnSway::Shown> shown;
    ASSERT_TRUE(wait_until(10s, [&] { return (shown = bar->module()).has_value(); }));
    EXPECT_TRUE(shown->showing);
    EXPECT_EQ(shown->text, c.text);
    EXPECT_EQ(service->tunnels() > 0, c.tunnels);
  }
}

}  // namespace
}  // namespace varnicle::test
