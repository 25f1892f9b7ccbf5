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
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Why a run failed, or empty when it passed.
std::string judge(const ProcessResult& result, const ProbeReport& probe, bool in_flight) {
  if (result.timed_out) {
    return "hung (killed at the time bound)";
  }
  if (!result.exited) {
    return "crashed with signal " + std::to_string(result.signal);
  }
  if (result.exit_status != 0) {
    return "exit status " + std::to_string(result.exit_status);
  }
  if (!result.out.empty() || !result.err.empty()) {
    return "printed something";
  }
  if (in_flight) {
    if (probe.field("checks") != "0") {
      return "the check was not in flight: " + probe.field("status");
    }
  } else if (const std::string head = probe.report.substr(0, probe.report.find('\n'));
             head != "사용 가능한 크레딧: 2") {
    return "no report: " + head;
  }
  return {};
}

int soak(int runs, int checks) {
  LoopbackService service(THREE_CREDIT_SNAPSHOT);
  const std::string proxy = service.proxy_url();
  int failures = 0;

  std::vector<double> elapsed[2];
  const auto soak_started = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    const bool in_flight = i % 2 == 1;
    TemporaryDirectory home;
    write_fake_session(home);
    ProbeSettings probe(home.path() / "probe.txt");
    probe.close_button = (i / 2) % 2 == 1;
    service.answer(!in_flight);
    if (in_flight) {
      // Closed while the check waits inside libcurl for a server that never answers.
      probe.until = CHECKING_STATUS;
      probe.go_file = home.path() / "tunnel-open";
      service.signal_tunnel_with(probe.go_file);
    } else {
      probe.checks = 1;
      service.signal_tunnel_with({});
    }
    const ProcessResult result = run_process(
        VARNICLE_BINARY, probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, proxy), 30s);
    const std::string why = judge(result, read_probe_report(probe.out), in_flight);
    if (!why.empty()) {
      ++failures;
      std::printf("run %d (%s, %s): %s\n", i, in_flight ? "closed in flight" : "report shown",
                  probe.close_button ? "close-button" : "close-request", why.c_str());
    }
    elapsed[in_flight ? 1 : 0].push_back(ms(result.elapsed));
  }
  const double soak_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - soak_started).count();
  for (int kind = 0; kind < 2; ++kind) {
    auto& e = elapsed[kind];
    if (e.empty()) {
      continue;
    }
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
    TemporaryDirectory home;
    write_fake_session(home);
    ProbeSettings settings(home.path() / "probe.txt");
    settings.checks = checks;
    settings.rss_at = {1, 10, 100, 250, 500, 750, checks};
    settings.seconds = 900;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result =
        run_process(VARNICLE_BINARY,
                    probed_environment(VARNICLE_WINDOW_PROBE, home.path(), settings, proxy), 960s);
    const ProbeReport probe = read_probe_report(settings.out);
    std::string why = judge(result, probe, false);
    const long at_100 = std::atol(probe.field("rss_100").c_str());
    const long at_end = std::atol(probe.field("rss_" + std::to_string(checks)).c_str());
    std::printf("one window, %s checks in %.0f s; VmRSS KiB:", probe.field("checks").c_str(),
                ms(std::chrono::steady_clock::now() - started) / 1000);
    for (int n : settings.rss_at) {
      std::printf(" %d:%s", n, probe.field("rss_" + std::to_string(n)).c_str());
    }
    std::printf("; peak %s\n", probe.field("hwm").c_str());
    if (why.empty() && probe.field("checks") != std::to_string(checks)) {
      why = "checks missing";
    }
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

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  return varnicle::test::soak(argc > 1 ? std::atoi(argv[1]) : 200,
                              argc > 2 ? std::atoi(argv[2]) : 1000);
}
