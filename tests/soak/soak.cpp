// The soak: the shipped program, unchanged, run over and over on Qt's
// offscreen platform against the reset-credit service on this machine.
//
//   1. `runs` separate runs, each through one check. Even runs see the report
//      and are closed; odd runs are closed while their check waits inside
//      libcurl for a server that never answers. Every run must exit 0, print
//      nothing, and end within its time bound (30 s; a hang is killed and
//      counted as a failure).
//   2. One run of `checks` checks in a single window (re-check after each
//      result). VmRSS after 100 and after the last check must not have grown
//      by more than 5 % (and 2 MiB, the allocator's own slack).
//
// Usage: varnicle_soak [runs] [checks]   (defaults 200 and 1000)
// Exit status 0 when every run passed. Needs root (see loopback_service.hpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_service.hpp"
#include "process_harness.hpp"

namespace {

using namespace std::chrono_literals;
using varnicle::testing::ProcessResult;
using varnicle::testing::run_process;

const char* const kThreeCredits = R"({"rateLimitResetCredits": {"availableCount": 3, "credits": [
  {"status": "available", "title": "Weekly limit reset", "granted_at": "2025-05-01T09:00:00Z",
   "expires_at": "2025-06-01T09:00:00Z"},
  {"status": "available", "title": "Welcome credit", "grantedAt": 1746090000, "expiresAt": null},
  {"status": "used", "title": "보상 크레딧 🎁", "granted_at": "2025-05-03T18:30:00+09:00"}]}})";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string field(const std::string& probe, const std::string& name) {
  const std::size_t at = probe.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 1;
  return probe.substr(start, probe.find('\n', start) - start);
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Why a run failed, or empty when it passed.
std::string judge(const ProcessResult& result, const std::string& probe, bool in_flight) {
  if (result.timed_out) return "hung (killed at the time bound)";
  if (!result.exited) return "crashed with signal " + std::to_string(result.signal);
  if (result.exit_status != 0) return "exit status " + std::to_string(result.exit_status);
  if (!result.out.empty() || !result.err.empty()) return "printed something";
  if (in_flight) {
    if (field(probe, "checks") != "0") return "the check was not in flight: " + probe;
  } else if (field(probe, "report_head") != "사용 가능한 크레딧: 3") {
    return "no report: " + probe;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int checks = argc > 2 ? std::atoi(argv[2]) : 1000;
  varnicle::soak::LoopbackService service(kThreeCredits);
  const std::string proxy = service.proxy_url();
  int failures = 0;

  std::vector<double> elapsed[2];
  const auto soak_started = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    const bool in_flight = i % 2 == 1;
    const std::string action = (i / 2) % 2 == 0 ? "close-request" : "close-button";
    const auto home = varnicle::soak::make_home(service.directory(), "run-" + std::to_string(i));
    const auto out = home / "probe.txt";
    std::vector<std::string> extra = {"VARNICLE_SOAK_OUT=" + out.string(), "VARNICLE_SOAK_CHECKS=1",
                                      "VARNICLE_SOAK_ACTION=" + action};
    service.answer(!in_flight);
    if (in_flight) {
      const auto tunnel_open = home / "tunnel-open";
      service.signal_tunnel_with(tunnel_open);
      extra.push_back("VARNICLE_SOAK_IN_FLIGHT=" + tunnel_open.string());
    } else {
      service.signal_tunnel_with({});
    }
    const ProcessResult result = run_process(
        VARNICLE_BINARY,
        varnicle::soak::probed_environment(home, proxy, VARNICLE_SOAK_PROBE, extra), 30s);
    const std::string why = judge(result, read_file(out), in_flight);
    if (!why.empty()) {
      ++failures;
      std::printf("run %d (%s, %s): %s\n", i, in_flight ? "closed in flight" : "report shown",
                  action.c_str(), why.c_str());
    }
    elapsed[in_flight ? 1 : 0].push_back(ms(result.elapsed));
    std::filesystem::remove_all(home);
  }
  const double soak_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - soak_started).count();
  for (int kind = 0; kind < 2; ++kind) {
    auto& e = elapsed[kind];
    if (e.empty()) continue;
    std::sort(e.begin(), e.end());
    std::printf("%-28s %3zu runs  median %.0f ms  max %.0f ms\n",
                kind == 0 ? "report shown, then closed:" : "closed with check in flight:", e.size(),
                e[e.size() / 2], e.back());
  }
  std::printf("separate runs: %d of %d passed in %.0f s (tunnels through the proxy: %d)\n",
              runs - failures, runs, soak_seconds, service.tunnels());

  if (checks > 0) {
    service.answer(true);
    service.signal_tunnel_with({});
    const auto home = varnicle::soak::make_home(service.directory(), "long");
    const auto out = home / "probe.txt";
    std::string rss_at;
    for (int n : {1, 10, 100, 250, 500, 750, checks}) rss_at += std::to_string(n) + ",";
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = run_process(
        VARNICLE_BINARY,
        varnicle::soak::probed_environment(
            home, proxy, VARNICLE_SOAK_PROBE,
            {"VARNICLE_SOAK_OUT=" + out.string(), "VARNICLE_SOAK_CHECKS=" + std::to_string(checks),
             "VARNICLE_SOAK_RSS_AT=" + rss_at, "VARNICLE_SOAK_SECONDS=900"}),
        960s);
    const std::string probe = read_file(out);
    std::string why = judge(result, probe, false);
    const long at_100 = std::atol(field(probe, "rss_100").c_str());
    const long at_end = std::atol(field(probe, "rss_" + std::to_string(checks)).c_str());
    std::printf("one window, %s checks in %.0f s; VmRSS KiB:", field(probe, "checks").c_str(),
                ms(std::chrono::steady_clock::now() - started) / 1000);
    for (int n : {1, 10, 100, 250, 500, 750, checks}) {
      std::printf(" %d:%s", n, field(probe, "rss_" + std::to_string(n)).c_str());
    }
    std::printf("; peak %s\n", field(probe, "hwm").c_str());
    if (why.empty() && field(probe, "checks") != std::to_string(checks)) why = "checks missing";
    if (why.empty() && checks >= 100 &&
        (at_100 <= 0 || at_end > at_100 + std::max(2048L, at_100 / 20))) {
      why = "memory grew from " + std::to_string(at_100) + " to " + std::to_string(at_end) + " KiB";
    }
    if (!why.empty()) {
      ++failures;
      std::printf("long run: %s\n", why.c_str());
    } else {
      std::printf("long run: passed (growth after check 100: %+ld KiB)\n", at_end - at_100);
    }
  }
  std::printf("soak: %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
