// The desktop's proxy settings as a GNOME or KDE user has them, honoured by
// the shipped varnicle-cli: no proxy variable, a desktop session's variables
// and its settings in a folder of the test's, the loopback service behind a
// CONNECT proxy (loopback_service.hpp: root, for its private mount namespace).
// The program asks libproxy through its helper program; these runs show that
// the request goes where the settings say, that the helper holds nothing of
// the check, and that nothing of it is left once the check has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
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
#include "tests/support/private_network.hpp"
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

// A SOCKS proxy that writes down the endpoint each request names and refuses
// it: SOCKS5 (its greeting answered "no login") and SOCKS4, whose 4a form
// carries a name after the user id.
class SocksRecorder {
 public:
  SocksRecorder() {
    listener_.start(
        [this](boost::asio::ip::tcp::socket client) { return serve(std::move(client)); });
  }
  std::string url_port() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
  // "name:port" for a name, "address:port" for an address given as four bytes.
  std::vector<std::string> endpoints() const {
    const std::lock_guard lock(mutex_);
    return endpoints_;
  }

 private:
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket client) {
    namespace asio = boost::asio;
    std::array<unsigned char, 600> in{};
    auto [ec, n] = co_await client.async_read_some(asio::buffer(in), AS_TUPLE);
    if (ec || n < 2) {
      co_return;
    }
    std::string endpoint;
    if (in[0] == 5) {
      static constexpr std::array<unsigned char, 2> NO_LOGIN = {5, 0};
      co_await asio::async_write(client, asio::buffer(NO_LOGIN), AS_TUPLE);
      auto [e, m] = co_await client.async_read_some(asio::buffer(in), AS_TUPLE);
      if (e || m < 5) {
        co_return;
      }
      if (in[3] == 3) {  // a name, its length first
        endpoint.assign(reinterpret_cast<const char*>(&in[5]), std::min<std::size_t>(in[4], m - 5));
      } else if (in[3] == 1 && m >= 10) {
        endpoint = std::to_string(in[4]) + "." + std::to_string(in[5]) + "." +
                   std::to_string(in[6]) + "." + std::to_string(in[7]);
      }
      static constexpr std::array<unsigned char, 10> NOT_ALLOWED = {5, 2, 0, 1, 0, 0, 0, 0, 0, 0};
      co_await asio::async_write(client, asio::buffer(NOT_ALLOWED), AS_TUPLE);
    } else if (in[0] == 4 && n >= 9) {
      const std::string rest(reinterpret_cast<const char*>(&in[8]), n - 8);
      const std::size_t user_end = rest.find('\0');
      if (in[4] == 0 && in[5] == 0 && in[6] == 0 && user_end != std::string::npos) {
        endpoint = rest.substr(user_end + 1, rest.find('\0', user_end + 1) - user_end - 1);
      } else {
        endpoint = std::to_string(in[4]) + "." + std::to_string(in[5]) + "." +
                   std::to_string(in[6]) + "." + std::to_string(in[7]);
      }
      static constexpr std::array<unsigned char, 8> REJECTED = {0, 0x5B, 0, 0, 0, 0, 0, 0};
      co_await asio::async_write(client, asio::buffer(REJECTED), AS_TUPLE);
    }
    {
      const std::lock_guard lock(mutex_);
      endpoints_.push_back(endpoint);
    }
    co_await read_until_gone(client, std::chrono::seconds(30));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> endpoints_;
  LoopbackListener listener_;  // last: its sessions use everything above
};

// The desktop's settings, followed or the check fails: in a network of its
// own where the service's name leads to a logger on 127.0.0.1:443, nothing a
// run sends may reach that logger. Every server of a run listens in there.
class DesktopProxyFailClosedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      network_ = std::make_unique<PrivateNetwork>();
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no private network namespace here: " << e.what();
    }
    fs::create_directories(home_.path() / ".codex");
    std::ofstream(home_.path() / ".codex" / "auth.json")
        << R"({"tokens": {"access_token": ")" << CANARY_TOKEN << R"("}})";
  }

  // Runs the program with GNOME's `settings` inside the network.
  ProcessResult run_with(const GnomeProxySettings& settings) const {
    const fs::path config = home_.path() / ".config";
    write_gnome_proxy_settings(config, settings);
    std::vector<std::string> env = program_environment(home_.path());
    for (const std::string& variable : gnome_session_environment(config)) {
      env.push_back(variable);
    }
    ProcessResult result =
        run_command(network_->command({VARNICLE_CLI_BINARY}), env, PROGRAM_DEADLINE);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.err.find(CANARY_TOKEN), std::string::npos);
    return result;
  }

  // A PAC server inside the network answering `answer` for every host.
  std::unique_ptr<PacServer> pac_answering(const std::string& answer) const {
    std::unique_ptr<PacServer> pac;
    network_->inside(
        [&] { pac = std::make_unique<PacServer>(PacServer::script_answering(answer)); });
    return pac;
  }

  TemporaryDirectory home_;
  std::unique_ptr<PrivateNetwork> network_;
};

// The control: a run that goes direct is seen there.
TEST_F(DesktopProxyFailClosedTest, ARequestThatGoesDirectReachesTheLogger) {
  const std::unique_ptr<PacServer> pac = pac_answering("DIRECT");
  const ProcessResult result = run_with({"auto", {}, 0, {}, pac->url()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err.rfind("네트워크 요청 실패: ", 0), 0U) << result.err;
  EXPECT_EQ(network_->direct_connections(), 1);
}

TEST_F(DesktopProxyFailClosedTest, AnAnswerThatNamesNoUsableProxySendsNothing) {
  // The lines the README gives for a desktop answer that names no usable proxy
  // and for a setting that cannot be used.
  const std::string no_usable =
      "네트워크 요청 실패: 프록시 설정에서 사용할 수 있는 프록시를 얻지 못했습니다";
  const auto bad_setting = [](const std::string& shown) {
    return "네트워크 요청 실패: 프록시 설정의 형식을 사용할 수 없습니다: " + shown;
  };
  std::string entries;
  for (int i = 0; i < 20000; ++i) {
    entries += "PROXY 127.0.0.1:" + std::to_string(10000 + i) + "; ";
  }
  struct Case {
    std::string_view name;
    std::string pac_answer;   // the PAC script's answer; empty for a manual proxy
    std::string manual_host;  // GNOME's manual HTTPS host
    std::string message;
  };
  const Case cases[] = {
      // libproxy 0.4.18 throws on an empty entry and gives no list.
      {"a PAC answer with a blank entry", "PROXY 127.0.0.1:33007; ", {}, no_usable},
      {"a PAC answer with a blank entry after DIRECT", "PROXY a:1; DIRECT; ", {}, no_usable},
      // The helper ends itself when its memory passes its bound.
      {"a PAC answer of 20,000 entries", entries, {}, no_usable},
      {"a manual host with a trailing blank",
       {},
       "127.0.0.1 ",
       bad_setting("http://127.0.0.1%20:33007")},
      {"a manual host in non-ASCII text",
       {},
       "prøxy.corp",
       bad_setting("http://pr%C3%B8xy.corp:33007")},
      {"a manual host with a control character",
       {},
       "127.0.0.1\\t",
       bad_setting("http://127.0.0.1%09:33007")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PacServer> pac;
    GnomeProxySettings settings{"manual", c.manual_host, 33007, {}, {}};
    if (!c.pac_answer.empty()) {
      pac = pac_answering(c.pac_answer);
      settings = {"auto", {}, 0, {}, pac->url()};
    }
    const ProcessResult result = run_with(settings);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_EQ(network_->direct_connections(), 0);
  }
}

// The desktop's SOCKS is SOCKS as its settings mean it: the proxy is given
// the service's name. Had the name been looked up here, the proxy would be
// given 127.0.0.1, where this network's hosts file puts it.
TEST_F(DesktopProxyFailClosedTest, SocksFromTheDesktopGivesTheProxyTheNameToResolve) {
  std::unique_ptr<SocksRecorder> socks;
  network_->inside([&] { socks = std::make_unique<SocksRecorder>(); });
  for (const std::string_view method : {"SOCKS", "SOCKS5", "SOCKS4"}) {
    SCOPED_TRACE(method);
    const std::unique_ptr<PacServer> pac =
        pac_answering(std::string(method) + " " + socks->url_port());
    const std::size_t before = socks->endpoints().size();
    const ProcessResult result = run_with({"auto", {}, 0, {}, pac->url()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.rfind("네트워크 요청 실패: 프록시 서버 " + socks->url_port(), 0), 0U)
        << result.err;
    const std::vector<std::string> endpoints = socks->endpoints();
    ASSERT_EQ(endpoints.size(), before + 1);
    EXPECT_EQ(endpoints.back(), "chatgpt.com");
    EXPECT_EQ(network_->direct_connections(), 0);
  }
}

}  // namespace
}  // namespace varnicle::test
