// Times one complete download_credit_snapshot against the loopback test server
// and, in the same run, the curl command-line tool making the same request.
//
//   varnicle_service_timing [rounds]     (VARNICLE_TEST_DATA must point at tests/data)
//
// Both sides pay for a new TCP connection and TLS handshake each time; the curl
// tool also pays for starting a process, which is the cost a shell script
// calling it would see, so its own time_total (the transfer alone) is printed
// beside it. Prints the median and the spread of each.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/reset_credit_request.hpp"
#include "tests/support/test_data.hpp"
#include "tests/support/tls_test_server.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median, low, high;
};

Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

// Runs the curl tool and returns the time_total it reports for its own
// transfer (seconds, from --write-out), or a negative value when it failed.
double run_curl(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string written;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) {
      break;
    }
    if (n > 0) {
      written.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::strtod(written.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string snapshot =
      R"({"available_count":2,"credits":[{"status":"available","title":"Reset credit",)"
      R"("granted_at":"2025-01-01T00:00:00Z","expires_at":"2025-02-01T00:00:00Z"},)"
      R"({"status":"available","title":"Reset credit","granted_at":1735689600,)"
      R"("expires_at":1738368000}]})";
  varnicle::test::TlsTestServer server(varnicle::test::reply(200, snapshot));
  const varnicle::ServiceTarget target{server.url(), varnicle::test::test_ca_file(),
                                       std::chrono::seconds(30)};
  const std::string token = "timing-token";
  const std::string account = "timing-account";
  const std::vector<std::string> curl_command = {"curl",
                                                 "--silent",
                                                 "--show-error",
                                                 "--fail",
                                                 "--http1.1",
                                                 "--cacert",
                                                 target.ca_file,
                                                 "--max-redirs",
                                                 "0",
                                                 "--proto",
                                                 "=https",
                                                 "--output",
                                                 "/dev/null",
                                                 "--write-out",
                                                 "%{time_total}",
                                                 "-H",
                                                 "Authorization: Bearer " + token,
                                                 "-H",
                                                 "Accept: application/json",
                                                 "-H",
                                                 "OpenAI-Beta: codex-1",
                                                 "-H",
                                                 "originator: Codex Desktop",
                                                 "-H",
                                                 "User-Agent: varnicle/1.0",
                                                 "-H",
                                                 "ChatGPT-Account-ID: " + account,
                                                 target.url};

  // One of each first, so neither side is timed with cold caches.
  varnicle::download_credit_snapshot(target, token, account);
  if (run_curl(curl_command) < 0) {
    std::fprintf(stderr, "the curl tool failed against the test server\n");
    return 1;
  }

  std::vector<double> ours, tool, tool_own;
  for (int i = 0; i < rounds; ++i) {
    // Interleaved, so both see the same machine load.
    Clock::time_point start = Clock::now();
    varnicle::download_credit_snapshot(target, token, account);
    ours.push_back(milliseconds_since(start));
    start = Clock::now();
    const double own_seconds = run_curl(curl_command);
    if (own_seconds < 0) {
      std::fprintf(stderr, "the curl tool failed against the test server\n");
      return 1;
    }
    tool.push_back(milliseconds_since(start));
    tool_own.push_back(own_seconds * 1000);
  }
  const Summary a = summarise(ours), b = summarise(tool), c = summarise(tool_own);
  std::printf("rounds: %d, body: %zu bytes, new TLS connection each time\n", rounds,
              snapshot.size());
  std::printf("download_credit_snapshot  median %7.2f ms  (min %.2f, max %.2f)\n", a.median, a.low,
              a.high);
  std::printf("curl command-line tool    median %7.2f ms  (min %.2f, max %.2f)\n", b.median, b.low,
              b.high);
  std::printf("  of which its transfer   median %7.2f ms  (min %.2f, max %.2f; its time_total)\n",
              c.median, c.low, c.high);
  return 0;
}
