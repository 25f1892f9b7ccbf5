// The shipped program on Wayland, the way Debian 12's desktop session runs
// it: Qt's wayland platform plugin, on a weston of the test's own (its
// headless backend, a private runtime folder and socket, no X display; see
// weston_compositor.hpp), checking through the loopback service. The
// compositor tells that the window is mapped; the window probe
// (window_probe.cpp) what the window shows, and it asks the window to close.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/weston_compositor.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* TIME_ZONE = "Asia/Seoul";

TEST(WaylandProcessTest, OnWestonTheWindowIsMappedTheCheckCompletesAndACloseExitsWithZero) {
  // Missing pieces fail the test: scripts/install-deps test installs them.
  const fs::path plugin = fs::path(VARNICLE_QT_PLATFORM_PLUGINS) / "libqwayland-generic.so";
  ASSERT_TRUE(fs::exists(plugin)) << "Qt's wayland platform plugin " << plugin
                                  << " is missing: install qt6-wayland (scripts/install-deps test)";
  std::unique_ptr<WestonCompositor> weston;
  try {
    weston = std::make_unique<WestonCompositor>();
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  std::unique_ptr<LoopbackService> service;
  try {
    service = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no loopback service here: " << e.what();
  }
  const ScopedTimeZone zone(TIME_ZONE);
  TemporaryDirectory home;
  write_fake_session(home);
  TemporaryDirectory scratch;
  ProbeSettings probe(scratch.path() / "probe.txt");
  probe.until = "확인 완료";
  probe.go_file = scratch.path() / "go";
  // Built from nothing: no DISPLAY, so no X server can be what shows the window.
  std::vector<std::string> env =
      probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, service->proxy_url());
  for (const std::string& entry : weston->client_environment()) {
    set_variable(env, entry);
  }
  set_variable(env, std::string("TZ=") + TIME_ZONE);

  // The probe closes the window once the check is through and the compositor
  // has been seen showing it, or gives up at its own deadline.
  std::optional<WestonCompositor::Window> window;
  ProcessResult result;
  {
    RunningProgram running(VARNICLE_BINARY, env, 40s);
    try {
      wait_until(30s, [&] {
        window = weston->window_of(VARNICLE_BINARY);
        return window.has_value() || running.ended();
      });
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
    std::ofstream(probe.go_file).put('1');
    result = running.result();
  }
  ASSERT_FALSE(result.timed_out) << scratch.read("probe.txt");
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0) << scratch.read("probe.txt") << "\nweston:\n" << weston->log();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  ASSERT_TRUE(window.has_value()) << "weston never showed the program's window:\n" << weston->log();
  EXPECT_EQ(window->title, "Varnicle 확인");
  // The desktop entry's name, by which a shell finds the program's icon.
  EXPECT_EQ(window->app_id, "varnicle");
  EXPECT_GT(window->width, 0);
  EXPECT_GT(window->height, 0);

  const ProbeReport seen = read_probe_report(probe.out);
  EXPECT_FALSE(seen.timed_out);
  EXPECT_TRUE(std::regex_match(seen.field("status"),
                               std::regex("확인 완료 · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}")))
      << seen.field("status");
  EXPECT_EQ(seen.report, render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object()));
  EXPECT_EQ(service->tunnels(), 1);
}

}  // namespace
}  // namespace varnicle::test
