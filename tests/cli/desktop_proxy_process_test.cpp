// The desktop's proxy settings as a GNOME or KDE user has them, honoured by
// the shipped varnicle-cli: no proxy variable, a desktop session's variables
// and its settings in a folder of the test's, the loopback service behind a
// CONNECT proxy (loopback_service.hpp: root, for its private mount namespace).
// The program asks libproxy through its helper program; these runs show that
// the request goes where the settings say, that the helper holds nothing of
// the check, and that nothing of it is left once the check has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_target.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/desktop_proxy_settings.hpp"
#include "tests/support/loopback_service_suite.hpp"
#include "tests/support/pac_server.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/process_view.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view CANARY_TOKEN = "canary-token-2b9e71d4";
constexpr std::string_view CANARY_ACCOUNT = "canary-account-5c08aa";
constexpr const char* HELPER = VARNICLE_PROXY_RESOLVER;
// The program's own time-out, which also bounds the helper, and some slack.
constexpr auto PROGRAM_DEADLINE = std::chrono::seconds(NETWORK_TIMEOUT_SECONDS) + 30s;

// The port of "http://127.0.0.1:<port>".
int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

class DesktopProxyProcessTest : public LoopbackServiceSuite {
 protected:
  void SetUp() override {
    LoopbackServiceSuite::SetUp();
    if (IsSkipped()) {
      return;
    }
    fs::create_directories(home_.path() / ".codex");
    std::ofstream(home_.path() / ".codex" / "auth.json")
        << R"({"tokens": {"access_token": ")" << CANARY_TOKEN << R"(", "account_id": ")"
        << CANARY_ACCOUNT << R"("}})";
  }

  // HOME, a UTF-8 locale, no proxy variable, and the desktop's `session`.
  std::vector<std::string> environment(const std::vector<std::string>& session) const {
    std::vector<std::string> env = program_environment(home_.path());
    env.insert(env.end(), session.begin(), session.end());
    return env;
  }
  fs::path config_home() const { return home_.path() / ".config"; }

  // Runs `argv` to its end; no run may show a secret.
  static ProcessResult run(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
    ProcessResult result = run_command(argv, env, PROGRAM_DEADLINE);
    EXPECT_FALSE(result.timed_out);
    for (const std::string_view secret : {CANARY_TOKEN, CANARY_ACCOUNT}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos);
      EXPECT_EQ(result.err.find(secret), std::string::npos);
    }
    return result;
  }

  TemporaryDirectory home_;
};

TEST_F(DesktopProxyProcessTest, TheRequestGoesWhereTheDesktopSettingsSay) {
  const std::string proxy = service().proxy_url();
  const PacServer pac(
      PacServer::script_answering("PROXY 127.0.0.1:" + std::to_string(port_of(proxy))));
  struct Case {
    std::string_view name;
    std::function<std::vector<std::string>(const fs::path&)> desktop;
    int pac_requests;  // the script's fetches this run adds
  };
  const auto gnome = [](const GnomeProxySettings& settings) {
    return [settings](const fs::path& config) {
      write_gnome_proxy_settings(config, settings);
      return gnome_session_environment(config);
    };
  };
  const Case cases[] = {
      {"GNOME, manual", gnome({"manual", "127.0.0.1", port_of(proxy), {"localhost"}, {}}), 0},
      {"GNOME, automatic, a PAC script on loopback", gnome({"auto", {}, 0, {}, pac.url()}), 1},
      {"KDE, manual",
       [&](const fs::path& config) {
         write_kde_proxy_settings(config, "127.0.0.1", port_of(proxy));
         return kde_session_environment(config);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int tunnels = service().tunnels();
    const int fetched = pac.requests();
    const ProcessResult result = run({VARNICLE_CLI_BINARY}, environment(c.desktop(config_home())));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("사용 가능한 크레딧: 2"), std::string::npos) << result.out;
    EXPECT_EQ(service().tunnels(), tunnels + 1);
    EXPECT_EQ(pac.requests(), fetched + c.pac_requests);
  }
}

// A host in GNOME's ignore-hosts goes around the proxy. The program runs in a
// network namespace of its own, with no way out, so that its direct attempt
// cannot reach the real service: it fails at resolving the name.
TEST_F(DesktopProxyProcessTest, AHostInIgnoreHostsGoesAroundTheProxy) {
  const std::string proxy = service().proxy_url();
  write_gnome_proxy_settings(config_home(),
                             {"manual", "127.0.0.1", port_of(proxy), {"chatgpt.com"}, {}});
  const int tunnels = service().tunnels();
  const ProcessResult result = run({"/usr/bin/unshare", "--net", "--", VARNICLE_CLI_BINARY},
                                   environment(gnome_session_environment(config_home())));
  if (result.exit_status != 1 && result.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no private network namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err.rfind("네트워크 요청 실패: ", 0), 0U) << result.err;
  EXPECT_NE(result.err.find("chatgpt.com"), std::string::npos) << result.err;
  EXPECT_EQ(service().tunnels(), tunnels);
}

TEST_F(DesktopProxyProcessTest, AProxyVariableWinsAndTheDesktopIsNotAsked) {
  const PacServer pac(PacServer::script_answering("PROXY 127.0.0.1:9"));
  write_gnome_proxy_settings(config_home(), {"auto", {}, 0, {}, pac.url()});
  std::vector<std::string> env = environment(gnome_session_environment(config_home()));
  set_variable(env, "https_proxy=" + service().proxy_url());
  const int tunnels = service().tunnels();
  const ProcessResult result = run({VARNICLE_CLI_BINARY}, env);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(service().tunnels(), tunnels + 1);
  EXPECT_EQ(pac.requests(), 0);
}

// A check whose PAC URL takes the connection and never answers, caught while
// its helper waits for the script.
struct StalledCheck {
  std::vector<std::string> environment;  // the program's, marker included
  std::unique_ptr<RunningProgram> program;
  pid_t helper = 0;
  pid_t check = 0;
};

// Starts the program with GNOME's automatic mode pointing at `stalled` and
// waits until its helper is there. `environment` is the program's; a marker
// added to it tells this run's processes from any other test's.
void start_stalled_check(const PacServer& stalled, const fs::path& config_home,
                         std::vector<std::string> environment, StalledCheck& run) {
  write_gnome_proxy_settings(config_home, {"auto", {}, 0, {}, stalled.url()});
  const std::string marker = "VARNICLE_TEST_RUN=" + config_home.parent_path().filename().string();
  environment.push_back(marker);
  run.environment = environment;
  run.program =
      std::make_unique<RunningProgram>(VARNICLE_CLI_BINARY, environment, PROGRAM_DEADLINE);
  ASSERT_TRUE(stalled.wait_for_requests(1, 30s));
  ASSERT_TRUE(wait_until(10s, [&] { return (run.helper = process_marked(HELPER, marker)) != 0; }));
  run.check = process_marked(VARNICLE_CLI_BINARY, marker);
  ASSERT_NE(run.check, 0);
}

// The check ends at its time-out with the proxy's message. Meanwhile the
// helper is looked at as it waits: it was given the endpoint's URL and the
// program's environment, nothing else, and its memory holds neither the token
// nor the account id.
TEST_F(DesktopProxyProcessTest, TheHelperHoldsNothingOfTheCheckAndIsGoneAfterItsTimeOut) {
  const PacServer stalled("", PacServer::Mode::kSilent);
  StalledCheck run;
  ASSERT_NO_FATAL_FAILURE(start_stalled_check(
      stalled, config_home(), environment(gnome_session_environment(config_home())), run));
  // The check itself does hold the token while it waits: the search below
  // would find it there.
  EXPECT_EQ(memory_holds(run.check, CANARY_TOKEN), std::optional<bool>(true));
  EXPECT_EQ(command_line_of(run.helper),
            (std::vector<std::string>{HELPER, std::string(RESET_CREDIT_ENDPOINT)}));
  // The program's environment, with the session bus address the program sets
  // where there is no bus (startup/session_bus.hpp).
  std::vector<std::string> given = environment_of(run.helper);
  run.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  std::sort(given.begin(), given.end());
  std::sort(run.environment.begin(), run.environment.end());
  EXPECT_EQ(given, run.environment);
  for (const std::string_view secret : {CANARY_TOKEN, CANARY_ACCOUNT}) {
    const std::optional<bool> held = memory_holds(run.helper, secret);
    ASSERT_TRUE(held.has_value()) << "its memory could not be read";
    EXPECT_FALSE(*held) << secret;
  }
  // Its standard streams: an empty pipe, the answer's pipe, nowhere.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.helper) + "/fd/2"), "/dev/null");

  const ProcessResult result = run.program->result();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  // The line the README names for a PAC server that never answers.
  EXPECT_EQ(result.err,
            "네트워크 요청 실패: 프록시 자동 구성이 제한 시간 안에 응답하지 않았습니다\n");
  EXPECT_TRUE(wait_until(5s, [&run] { return !process_group_exists(run.helper); }));
  EXPECT_TRUE(stalled.wait_until_idle(5s));
}

// A check that ends without killing its helper (the window closed while the
// helper waited, or the program was killed) leaves the helper's standard
// input without a writer: the helper ends by itself, long before libproxy
// would have given up.
TEST_F(DesktopProxyProcessTest, AHelperWhoseCheckIsKilledEndsByItself) {
  const PacServer stalled("", PacServer::Mode::kSilent);
  StalledCheck run;
  ASSERT_NO_FATAL_FAILURE(start_stalled_check(
      stalled, config_home(), environment(gnome_session_environment(config_home())), run));
  ASSERT_EQ(::kill(run.check, SIGKILL), 0);
  EXPECT_EQ(run.program->result().signal, SIGKILL);
  EXPECT_TRUE(wait_until(5s, [&run] { return !process_group_exists(run.helper); }));
  EXPECT_TRUE(stalled.wait_until_idle(5s));
}

// In an X session without a session bus, GLib would "autolaunch" one for
// libproxy's GNOME settings reader (it watches the settings over the bus),
// and the daemon would outlive the check. The program says there is no bus,
// and the helper inherits that. The program runs in a network namespace of
// its own: with GNOME's default settings the request goes direct, and must
// not leave the machine.
TEST_F(DesktopProxyProcessTest, WithoutASessionBusTheHelperStartsNoDaemon) {
  if (!fs::exists("/usr/bin/dbus-launch")) {
    GTEST_SKIP() << "dbus-launch (dbus-x11) is not installed: nothing could autolaunch a bus";
  }
  std::unique_ptr<BackgroundProcess> x_server;
  try {
    x_server = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  const std::string display = x_server->next_line(20s);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  // GNOME's session as it runs, its settings in dconf (no keyfile store), and
  // no bus: XDG_RUNTIME_DIR is the test's home, with no bus socket in it.
  std::vector<std::string> env =
      environment({"DESKTOP_SESSION=gnome", "XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:" + display});
  const std::string marker = "VARNICLE_TEST_RUN=" + home_.path().filename().string();
  env.push_back(marker);
  const ProcessResult result = run({"/usr/bin/unshare", "--net", "--", VARNICLE_CLI_BINARY}, env);
  if (result.exit_status != 1 && result.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no private network namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err.rfind("네트워크 요청 실패: ", 0), 0U) << result.err;
  // Whatever the check started carries the marker in its environment: the
  // helper's group is killed at the end of the check, a bus daemon would stay.
  std::vector<pid_t> left;
  EXPECT_TRUE(wait_until(5s,
                         [&] {
                           left = processes_marked(marker);
                           return left.empty();
                         }))
      << "left running: " << command_line_of(left.front()).front();
  EXPECT_FALSE(fs::exists(home_.path() / ".dbus"));
}

}  // namespace
}  // namespace varnicle::test
