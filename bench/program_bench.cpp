// Program-level figures of the shipped binary, each beside its yardstick in the
// same run:
//   - time from process start to the first paint of the window, median of
//     alternating runs, beside three yardsticks: the bare Qt window with one
//     label (goal: within 1.2x); the same window linked like the program, with
//     its libraries and hardening flags (goal: within 1.1x), which leaves the
//     program's own work as the difference; and a window linked like the
//     program that paints the program's first frame in one paint (goal: within
//     1.1x), which leaves what the program's widgets cost beyond what it draws;
//   - peak RSS (VmHWM) of the program once it shows a three-credit report, and
//     once it shows the worst-case report (a body of empty credit objects just
//     under the 1 MiB response limit), against the loopback service.
// Start is taken just before posix_spawn, the first paint by the window probe
// inside the process (both CLOCK_MONOTONIC). Needs root, like the soak.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from spawn to first paint, or a negative number on failure.
double first_paint_ms(const std::string& program) {
  TemporaryDirectory home;
  const ProbeSettings probe(home.path() / "probe.txt");  // closes at the first paint
  const auto env = probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe);
  const long long started = monotonic_ns();
  const auto result = run_process(program, env, 30s);
  const std::string shown = read_probe_report(probe.out).field("shown_ns");
  if (!result.exited || result.exit_status != 0 || shown.empty()) {
    return -1;
  }
  return static_cast<double>(std::stoll(shown) - started) / 1e6;
}

// Peak RSS in KiB of the program through one check against `body`.
long peak_rss_kib(const std::string& body, int repeats) {
  LoopbackService service(body);
  std::vector<double> peaks;
  for (int i = 0; i < repeats; ++i) {
    TemporaryDirectory home;
    write_fake_session(home);
    ProbeSettings probe(home.path() / "probe.txt");
    probe.checks = 1;
    probe.seconds = 120;
    const auto result = run_process(
        VARNICLE_BINARY,
        probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, service.proxy_url()), 150s);
    const ProbeReport report = read_probe_report(probe.out);
    if (!result.exited || result.exit_status != 0 || report.field("checks") != "1") {
      return -1;
    }
    peaks.push_back(std::stod(report.field("hwm")));
  }
  return static_cast<long>(median(peaks));
}

std::string worst_case_body() {
  std::string body = R"({"credits":[{})";
  while (body.size() + 3 + 2 <= 1048576) {
    body += ",{}";
  }
  return body + "]}";
}

void report_ratio(const char* yardstick, double ours, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("  %-34s %6.1f ms, ratio %.2f (goal <= %.1f: %s)\n", yardstick, theirs, ratio, goal,
              ratio <= goal ? "met" : "MISSED");
}

int program_bench() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::string> programs = {VARNICLE_BINARY, VARNICLE_BARE_WINDOW,
                                             VARNICLE_LINKED_WINDOW, VARNICLE_FIRST_FRAME_WINDOW};
  std::vector<std::vector<double>> times(programs.size());
  constexpr int RUNS = 15;
  for (int i = 0; i < RUNS; ++i) {
    // Each round in a turned order, so that no program always runs right
    // after the same other one.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t p = (k + static_cast<std::size_t>(i)) % programs.size();
      const double ms = first_paint_ms(programs[p]);
      if (ms < 0) {
        std::printf("start-up: a run of %s failed\n", programs[p].c_str());
        return 1;
      }
      times[p].push_back(ms);
    }
  }
  const double ours = median(times[0]);
  std::printf("start to first paint, median of %d alternating runs: varnicle %.1f ms\n", RUNS,
              ours);
  report_ratio("bare window", ours, median(times[1]), 1.2);
  report_ratio("bare window linked like varnicle", ours, median(times[2]), 1.1);
  report_ratio("varnicle's first frame, one paint", ours, median(times[3]), 1.1);

  std::printf("peak RSS, three-credit report: %ld KiB\n", peak_rss_kib(THREE_CREDIT_SNAPSHOT, 3));
  std::printf("peak RSS, worst-case report (1 MiB of empty credit objects): %ld KiB\n",
              peak_rss_kib(worst_case_body(), 3));
  return 0;
}

}  // namespace
}  // namespace varnicle::test

int main() { return varnicle::test::program_bench(); }
