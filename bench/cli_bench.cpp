// varnicle-cli beside `curl -s` making the same request: the same headers, the
// same proxy and CA bundle, the same three-credit answer from the loopback
// service. Each run is a whole process, from posix_spawn to its end (loading
// its libraries, the TLS handshake through the proxy, writing its output), as
// a status bar that starts it every few minutes pays for it. Runs alternate,
// and which of the two goes first alternates too, so both see the same load.
// Prints the median wall time and peak RSS of each and their ratios (goals:
// time <= 1.1x curl's, peak RSS <= 1.5x curl's). A third row, in the same
// rounds, is varnicle-cli with no proxy variable and GNOME's manual proxy
// naming the same proxy: what asking the desktop's settings through the
// libproxy helper adds to a check (no goal; the helper's peak RSS is in the
// row's, as measured_run counts every process it waits for).
//
//   varnicle_cli_bench [rounds [varnicle-cli]]   (root, like the soak: the loopback service)
//
// The second argument names another build of the program, such as the
// hardened release build that the package ships.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/service_target.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/desktop_proxy_settings.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

// Debian's curl, the one a user of the package has beside varnicle-cli.
constexpr const char* CURL = "/usr/bin/curl";

struct Measured {
  double ms = 0;       // wall time
  double rss_kib = 0;  // peak RSS
  double cpu_ms = 0;   // user and system time
  double faults = 0;   // page faults
};

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// The median of one of the figures over `runs`.
double median_of(const std::vector<Measured>& runs, double Measured::*figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const Measured& m : runs) {
    values.push_back(m.*figure);
  }
  return median(values);
}

std::string load_average() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One run of `argv` under varnicle_measured_run; exits the benchmark when the
// run fails, since a figure of a failed check would mean nothing.
Measured measure(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> command = {VARNICLE_MEASURED_RUN};
  command.insert(command.end(), argv.begin(), argv.end());
  const ProcessResult result = run_command(command, env, 60s);
  long long wall_us = 0, cpu_us = 0;
  long kib = 0, faults = 0;
  int status = -1;
  std::istringstream(result.out) >> wall_us >> kib >> status >> cpu_us >> faults;
  if (!result.exited || result.exit_status != 0 || status != 0) {
    std::fprintf(stderr, "%s: exit status %d\n%s", argv[0].c_str(), status, result.err.c_str());
    std::exit(1);
  }
  return {static_cast<double>(wall_us) / 1000.0, static_cast<double>(kib),
          static_cast<double>(cpu_us) / 1000.0, static_cast<double>(faults)};
}

void print_row(const char* name, const std::vector<Measured>& runs) {
  std::printf("  %-13s %8.2f ms %9.0f KiB %9.2f ms %8.0f\n", name, median_of(runs, &Measured::ms),
              median_of(runs, &Measured::rss_kib), median_of(runs, &Measured::cpu_ms),
              median_of(runs, &Measured::faults));
}

int cli_bench(int rounds, const std::string& program) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  LoopbackService service(THREE_CREDIT_SNAPSHOT);
  TemporaryDirectory home;
  write_fake_session(home);
  // Both read the proxy from https_proxy and trust the system's CA bundle,
  // which the service has replaced with its own CA for this process tree.
  const std::vector<std::string> env = program_environment(home.path(), service.proxy_url());

  // The same proxy from GNOME's settings instead of a variable.
  const std::string proxy_port = service.proxy_url().substr(service.proxy_url().rfind(':') + 1);
  write_gnome_proxy_settings(home.path() / ".config",
                             {"manual", "127.0.0.1", std::stoi(proxy_port), {}, {}});
  std::vector<std::string> desktop_env = program_environment(home.path());
  for (const std::string& entry : gnome_session_environment(home.path() / ".config")) {
    desktop_env.push_back(entry);
  }

  const std::vector<std::string> cli = {program};

  // One of each first, seen whole: both succeed with the answer, and neither
  // is then timed with cold caches. curl sends the header lines the program
  // sent, as the service read them (curl writes its own Host line).
  const ProcessResult cli_once = run_command(cli, env, 60s);
  std::vector<std::string> curl = {CURL, "-s", "--http1.1", "--tlsv1.2"};
  const std::vector<RecordedRequest> sent = service.requests();
  if (!sent.empty()) {
    for (const auto& [name, value] : sent.back().headers) {
      if (name != "Host") {
        curl.emplace_back("-H");
        curl.emplace_back(name).append(": ").append(value);
      }
    }
  }
  curl.emplace_back(RESET_CREDIT_ENDPOINT);
  const ProcessResult curl_once = run_command(curl, env, 60s);
  const ProcessResult desktop_once = run_command(cli, desktop_env, 60s);
  if (!cli_once.exited || cli_once.exit_status != 0 || cli_once.out.empty() ||
      !cli_once.err.empty()) {
    std::fprintf(stderr, "varnicle-cli failed against the loopback service:\n%s",
                 cli_once.err.c_str());
    return 1;
  }
  if (!desktop_once.exited || desktop_once.exit_status != 0 || desktop_once.out != cli_once.out) {
    std::fprintf(stderr, "varnicle-cli failed through the desktop's proxy:\n%s",
                 desktop_once.err.c_str());
    return 1;
  }
  if (!curl_once.exited || curl_once.exit_status != 0 || curl_once.out != THREE_CREDIT_SNAPSHOT) {
    std::fprintf(stderr, "curl failed against the loopback service:\n%s", curl_once.err.c_str());
    return 1;
  }

  const std::string load_before = load_average();
  std::vector<Measured> ours, theirs, desktop;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      ours.push_back(measure(cli, env));
      theirs.push_back(measure(curl, env));
    } else {
      theirs.push_back(measure(curl, env));
      ours.push_back(measure(cli, env));
    }
    desktop.push_back(measure(cli, desktop_env));
  }
  const std::string load_after = load_average();
  // Every run went through the proxy: none reached anything but the service.
  if (service.tunnels() != 3 + 3 * rounds) {
    std::fprintf(stderr, "%d tunnels for %d runs\n", service.tunnels(), 3 + 3 * rounds);
    return 1;
  }
  const Measured floor = measure({"/bin/true"}, env);

  std::printf(
      "%s beside %s -s, the same request through the loopback service, "
      "%d alternating rounds (load average %s before, %s after)\n",
      program.c_str(), CURL, rounds, load_before.c_str(), load_after.c_str());
  std::printf("  medians:          wall    peak RSS   processor  page faults\n");
  print_row("varnicle-cli", ours);
  print_row("curl -s", theirs);
  const double time_ratio = median_of(ours, &Measured::ms) / median_of(theirs, &Measured::ms);
  const double rss_ratio =
      median_of(ours, &Measured::rss_kib) / median_of(theirs, &Measured::rss_kib);
  std::printf("  ratio: time %.2f (goal <= 1.1: %s), peak RSS %.2f (goal <= 1.5: %s)\n", time_ratio,
              time_ratio <= 1.1 ? "met" : "MISSED", rss_ratio, rss_ratio <= 1.5 ? "met" : "MISSED");
  print_row("desktop proxy", desktop);
  std::printf("  the desktop's proxy (GNOME's manual setting, libproxy helper) adds %.2f ms\n",
              median_of(desktop, &Measured::ms) - median_of(ours, &Measured::ms));
  std::printf("  (peak RSS of /bin/true run the same way: %.0f KiB, below which no figure reads)\n",
              floor.rss_kib);
  return 0;
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 61;
  return varnicle::test::cli_bench(rounds, argc > 2 ? argv[2] : VARNICLE_CLI_BINARY);
}
