// The real program as a process: exit statuses, silence, the window's first
// check against a temporary home, and ending while a check is inside libcurl.
// The window is watched and closed from inside by the test probe library
// (window_probe.cpp, loaded with LD_PRELOAD); the program itself is the
// shipped binary, unchanged.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_harness.hpp"

namespace varnicle::testing {
namespace {

using namespace std::chrono_literals;

const std::string kFailureOpening = "오류가 발생했습니다.\n\n";
const std::string kFailureAdvice =
    "\n\n네트워크 연결과 Codex 로그인 상태를 확인한 뒤 다시 시도해 주세요.";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the probe saw: the status line and the report text.
struct Seen {
  std::string status;
  std::string report;
};

Seen parse_probe(const std::string& out) {
  Seen seen;
  const std::size_t status = out.find("status=");
  const std::size_t report = out.find("\nreport=");
  if (status == std::string::npos || report == std::string::npos) return seen;
  seen.status = out.substr(status + 7, report - status - 7);
  seen.report = out.substr(report + 8);
  return seen;
}

std::vector<std::string> base_environment(const std::filesystem::path& home) {
  std::vector<std::string> env = {"HOME=" + home.string(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "XDG_RUNTIME_DIR=" + home.string()};
  // A sanitizer build of the program must run under the same sanitizer
  // settings (suppressions, the preloaded probe's link order) as the tests.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

std::vector<std::string> probed_environment(const std::filesystem::path& home,
                                            const std::filesystem::path& out,
                                            std::string_view until, std::string_view action) {
  std::vector<std::string> env = base_environment(home);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back(std::string("LD_PRELOAD=") + VARNICLE_WINDOW_PROBE);
  env.push_back("VARNICLE_PROBE_OUT=" + out.string());
  env.push_back("VARNICLE_PROBE_UNTIL=" + std::string(until));
  env.push_back("VARNICLE_PROBE_ACTION=" + std::string(action));
  return env;
}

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
    std::vector<std::string> env = base_environment(home.path());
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
    std::string_view action;
  };
  const Case cases[] = {
      {"window close request", "close-request"},
      {"close button", "close-button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::filesystem::path out = home.path() / "probe.txt";
    const ProcessResult result = run_process(
        VARNICLE_BINARY, probed_environment(home.path(), out, "확인 실패", c.action), 30s);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0) << read_file(out);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    const Seen seen = parse_probe(read_file(out));
    EXPECT_TRUE(std::regex_match(
        seen.status, std::regex("확인 실패 · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}")))
        << seen.status;
    const std::string path = (home.path() / ".codex" / "auth.json").string();
    EXPECT_EQ(seen.report, kFailureOpening + "Codex 자격 증명 파일을 찾을 수 없습니다: " + path +
                               kFailureAdvice);
  }
}

// A proxy on 127.0.0.1 that accepts one tunnel request, agrees to it and then
// says nothing more, so the program's check waits inside libcurl's TLS
// handshake until the connection drops. Bounded: it gives up after 20 s.
class SilentTunnel {
 public:
  SilentTunnel() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentTunnel() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  int port() const { return port_; }

  // Serves one connection; creates `go_file` once the tunnel is agreed.
  void serve(std::filesystem::path go_file) {
    thread_ = std::thread([this, go_file] {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      auto wait_readable = [&](int fd) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        return left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) == 1;
      };
      if (!wait_readable(listener_)) return;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string received;
      char buffer[4096];
      while (received.find("\r\n\r\n") == std::string::npos && wait_readable(connection)) {
        const ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      request_ = received.substr(0, received.find("\r\n"));
      constexpr std::string_view agreed = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (write(connection, agreed.data(), agreed.size()) < 0) return;
      std::ofstream(go_file).put('1');
      // Swallow the TLS client hello and wait for the connection to drop.
      while (wait_readable(connection) && read(connection, buffer, sizeof buffer) > 0) {
      }
      dropped_ = std::chrono::steady_clock::now() < deadline;
      close(connection);
    });
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& request() const { return request_; }
  bool dropped() const { return dropped_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
  std::atomic<bool> dropped_{false};
};

TEST(ProgramProcessTest, ClosingWhileTheCheckIsInsideLibcurlExitsAtOnceWithZero) {
  TemporaryDirectory home;
  std::filesystem::create_directories(home.path() / ".codex");
  std::ofstream(home.path() / ".codex" / "auth.json")
      << R"({"tokens": {"access_token": "test-token-not-real"}})";
  const std::filesystem::path out = home.path() / "probe.txt";
  const std::filesystem::path go = home.path() / "tunnel-open";

  SilentTunnel tunnel;
  tunnel.serve(go);
  std::vector<std::string> env =
      probed_environment(home.path(), out, "Codex 계정 정보를 확인하고 있습니다", "close-request");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(tunnel.port());
  env.push_back("https_proxy=" + proxy);
  env.push_back("HTTPS_PROXY=" + proxy);
  env.push_back("VARNICLE_PROBE_GO_FILE=" + go.string());

  // The request's own time-out is 30 s; the process must not wait for it.
  const ProcessResult result = run_process(VARNICLE_BINARY, env, 15s);
  tunnel.join();
  ASSERT_FALSE(result.timed_out) << read_file(out);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tunnel.request().rfind("CONNECT ", 0), 0u) << tunnel.request();
  EXPECT_TRUE(tunnel.dropped()) << "the connection was still open when the process had ended";
  EXPECT_EQ(parse_probe(read_file(out)).report, "잠시만 기다려 주세요.");
}

}  // namespace
}  // namespace varnicle::testing
