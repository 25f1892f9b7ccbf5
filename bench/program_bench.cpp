// Program-level figures of the shipped binary, each beside its yardstick in the
// same run:
//   - time from process start to the first paint of the window, beside the bare
//     Qt window with one label (goal: within 1.2x), median of alternating runs;
//   - peak RSS (VmHWM) of the program once it shows a three-credit report, and
//     once it shows the worst-case report (a body of empty credit objects just
//     under the 1 MiB response limit), against the loopback service.
// Start is taken just before posix_spawn, the first paint by the soak probe
// inside the process (both CLOCK_MONOTONIC). Needs root, like the soak.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_service.hpp"
#include "process_harness.hpp"

namespace {

using namespace std::chrono_literals;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string field(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from spawn to first paint, or a negative number on failure.
double first_paint_ms(const std::string& program, const std::filesystem::path& home) {
  const auto out = home / "probe.txt";
  std::filesystem::remove(out);
  const std::vector<std::string> env = {"HOME=" + home.string(),
                                        "LANG=C.UTF-8",
                                        "LC_ALL=C.UTF-8",
                                        "XDG_RUNTIME_DIR=" + home.string(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        std::string("LD_PRELOAD=") + VARNICLE_SOAK_PROBE,
                                        "VARNICLE_SOAK_OUT=" + out.string(),
                                        "VARNICLE_SOAK_CHECKS=0"};
  const long long started = monotonic_ns();
  const auto result = varnicle::testing::run_process(program, env, 30s);
  const std::string shown = field(out, "shown_ns");
  if (!result.exited || result.exit_status != 0 || shown.empty()) return -1;
  return static_cast<double>(std::stoll(shown) - started) / 1e6;
}

// Peak RSS in KiB of the program through one check against `body`.
long peak_rss_kib(const std::string& body, int repeats) {
  varnicle::soak::LoopbackService service(body);
  std::vector<double> peaks;
  for (int i = 0; i < repeats; ++i) {
    const auto home = varnicle::soak::make_home(service.directory(), "rss-" + std::to_string(i));
    const auto out = home / "probe.txt";
    const auto result = varnicle::testing::run_process(
        VARNICLE_BINARY,
        varnicle::soak::probed_environment(home, service.proxy_url(), VARNICLE_SOAK_PROBE,
                                           {"VARNICLE_SOAK_OUT=" + out.string(),
                                            "VARNICLE_SOAK_CHECKS=1", "VARNICLE_SOAK_SECONDS=120"}),
        150s);
    if (!result.exited || result.exit_status != 0 || field(out, "checks") != "1") return -1;
    peaks.push_back(std::stod(field(out, "hwm")));
  }
  return static_cast<long>(median(peaks));
}

std::string worst_case_body() {
  std::string body = R"({"credits":[{})";
  while (body.size() + 3 + 2 <= 1048576) body += ",{}";
  return body + "]}";
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("varnicle-program-bench-" + std::to_string(monotonic_ns()));
  std::filesystem::create_directories(home);
  std::vector<double> bare;
  std::vector<double> ours;
  constexpr int kRuns = 15;
  for (int i = 0; i < kRuns; ++i) {
    bare.push_back(first_paint_ms(VARNICLE_BARE_WINDOW, home));
    ours.push_back(first_paint_ms(VARNICLE_BINARY, home));
  }
  std::filesystem::remove_all(home);
  if (std::count_if(bare.begin(), bare.end(), [](double v) { return v < 0; }) +
          std::count_if(ours.begin(), ours.end(), [](double v) { return v < 0; }) >
      0) {
    std::printf("start-up: a run failed\n");
    return 1;
  }
  const double ratio = median(ours) / median(bare);
  std::printf(
      "start to first paint, median of %d: varnicle %.1f ms, bare window %.1f ms, "
      "ratio %.2f (goal <= 1.2: %s)\n",
      kRuns, median(ours), median(bare), ratio, ratio <= 1.2 ? "met" : "MISSED");

  const char* const three = R"({"rateLimitResetCredits": {"availableCount": 3, "credits": [
    {"status": "available", "title": "Weekly limit reset", "granted_at": "2025-05-01T09:00:00Z",
     "expires_at": "2025-06-01T09:00:00Z"},
    {"status": "available", "title": "Welcome credit", "grantedAt": 1746090000},
    {"status": "used", "title": "보상 크레딧 🎁", "granted_at": "2025-05-03T18:30:00+09:00"}]}})";
  std::printf("peak RSS, three-credit report: %ld KiB\n", peak_rss_kib(three, 3));
  std::printf("peak RSS, worst-case report (1 MiB of empty credit objects): %ld KiB\n",
              peak_rss_kib(worst_case_body(), 3));
  return 0;
}
