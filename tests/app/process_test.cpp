// The real program as a process: exit statuses, silence, the window's first
// check against a temporary home, and ending while a check is inside libcurl.
// The window is watched and closed from inside by the window probe
// (tests/support/window_probe.cpp, loaded with LD_PRELOAD); the program itself
// is the shipped binary, unchanged.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/desktop_proxy_settings.hpp"
#include "tests/support/pac_server.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/process_view.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view FAILURE_OPENING = "오류가 발생했습니다.\n\n";
constexpr std::string_view FAILURE_ADVICE =
    "\n\n네트워크 연결과 Codex 로그인 상태를 확인한 뒤 다시 시도해 주세요.";

TEST(ProgramProcessTest, WithoutAWindowSystemExitsWithOneAndPrintsNothing) {
  struct Case {
    std::string_view name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"no display variables at all", {}},
      {"the X11 plugin named but no display", {"QT_QPA_PLATFORM=xcb"}},
      {"a display that does not exist", {"DISPLAY=:4711"}},
      {"a platform plugin that is not installed", {"QT_QPA_PLATFORM=no-such-platform"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    std::vector<std::string> env = program_environment(home.path());
    env.insert(env.end(), c.extra.begin(), c.extra.end());
    const ProcessResult result = run_process(VARNICLE_BINARY, env, 20s);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(ProgramProcessTest, WithoutACredentialFileShowsNotFoundAndClosesWithZero) {
  struct Case {
    std::string_view name;
    bool close_button;
  };
  const Case cases[] = {
      {"window close request", false},
      {"close button", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    ProbeSettings probe(home.path() / "probe.txt");
    probe.until = "확인 실패";
    probe.close_button = c.close_button;
    const ProcessResult result = run_process(
        VARNICLE_BINARY, probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe), 30s);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0) << home.read("probe.txt");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    const ProbeReport seen = read_probe_report(probe.out);
    EXPECT_TRUE(std::regex_match(
        seen.field("status"), std::regex("확인 실패 · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}")))
        << seen.field("status");
    std::string expected(FAILURE_OPENING);
    expected.append("Codex 자격 증명 파일을 찾을 수 없습니다: ")
        .append(home.session_file().string())
        .append(FAILURE_ADVICE);
    EXPECT_EQ(seen.report, expected);
  }
}

// Through a proxy that agrees to the tunnel and then says nothing, the check
// waits inside libcurl's TLS handshake until the connection drops.
TEST(ProgramProcessTest, ClosingWhileTheCheckIsInsideLibcurlExitsAtOnceWithZero) {
  TemporaryDirectory home;
  home.write(".codex/auth.json", R"({"tokens": {"access_token": "test-token-not-real"}})");
  ConnectProxy proxy(ConnectProxy::Mode::kSilent);
  ProbeSettings probe(home.path() / "probe.txt");
  probe.until = CHECKING_STATUS;
  probe.go_file = home.path() / "tunnel-open";
  proxy.signal_next_tunnel(probe.go_file);

  // The request's own time-out is 30 s; the process must not wait for it.
  const ProcessResult result =
      run_process(VARNICLE_BINARY,
                  probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, proxy.url()), 15s);
  ASSERT_FALSE(result.timed_out) << home.read("probe.txt");
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> heads = proxy.request_heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].rfind("CONNECT ", 0), 0u) << heads[0];
  EXPECT_TRUE(proxy.wait_until_idle(5s))
      << "the connection was still open when the process had ended";
  EXPECT_EQ(read_probe_report(probe.out).report, "잠시만 기다려 주세요.");
}

// The window's check asks the desktop's proxy through the helper too. Closed
// while the helper waits for a PAC script that never comes, the program ends
// at once with zero, and the helper, whose standard input has lost its
// writer, ends by itself with all it started.
TEST(ProgramProcessTest, ClosingWhileTheProxyHelperWaitsLeavesNothingBehind) {
  TemporaryDirectory home;
  home.write(".codex/auth.json", R"({"tokens": {"access_token": "test-token-not-real"}})");
  const PacServer stalled("", PacServer::Mode::kSilent);
  write_gnome_proxy_settings(home.path() / ".config", {"auto", {}, 0, {}, stalled.url()});
  ProbeSettings probe(home.path() / "probe.txt");
  probe.until = CHECKING_STATUS;
  probe.go_file = home.path() / "helper-waits";
  std::vector<std::string> env = probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe);
  for (const std::string& entry : gnome_session_environment(home.path() / ".config")) {
    env.push_back(entry);
  }
  const std::string marker = "VARNICLE_TEST_RUN=" + home.path().filename().string();
  env.push_back(marker);
  RunningProgram program(VARNICLE_BINARY, env, 30s);

  ASSERT_TRUE(stalled.wait_for_requests(1, 20s)) << home.read("probe.txt");
  pid_t helper = 0;
  ASSERT_TRUE(wait_until(
      10s, [&] { return (helper = process_marked(VARNICLE_PROXY_RESOLVER, marker)) != 0; }));
  home.write("helper-waits", "");
  const ProcessResult result = program.result();
  ASSERT_FALSE(result.timed_out) << home.read("probe.txt");
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(wait_until(5s, [helper] { return !process_group_exists(helper); }));
  EXPECT_TRUE(stalled.wait_until_idle(5s));
}

}  // namespace
}  // namespace varnicle::test
