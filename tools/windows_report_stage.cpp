// The loopback service for the Windows program under wine, for the README's
// picture of a report: the check goes the way it goes on Windows, through the
// proxy of the user's Internet Options and a certificate that the system's
// root store trusts.
//
// Usage: varnicle_windows_report_stage <profile folder> <command> [arguments...]
//
// Makes the service (root, as the process tests need it: the run's CA becomes
// the system bundle in a private mount namespace, and wine's crypt32 takes its
// roots from that bundle), writes a credential file holding a fake token into
// the wine profile folder, and runs the command with
// VARNICLE_LOOPBACK_PROXY=127.0.0.1:<port> set (its path in full: it is not
// looked up). The command inherits the namespace and has 5 minutes; its status
// is this program's.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

int stage(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: varnicle_windows_report_stage <profile folder> <command> [arguments...]\n";
    return 2;
  }
  LoopbackService service(THREE_CREDIT_SNAPSHOT);
  write_fake_session(argv[1]);
  // The proxy as Internet Options holds it: host and port, no scheme.
  std::string proxy = service.proxy_url();
  if (const std::size_t scheme = proxy.find("://"); scheme != std::string::npos) {
    proxy.erase(0, scheme + 3);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("VARNICLE_LOOPBACK_PROXY=", 0) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("VARNICLE_LOOPBACK_PROXY=" + proxy);

  const ProcessResult result =
      run_command(std::vector<std::string>(argv + 2, argv + argc), environment, 5min);
  std::cout << result.out;
  std::cerr << result.err << "varnicle_windows_report_stage: " << service.tunnels()
            << " tunnel(s) to the service\n";
  if (result.timed_out) {
    std::cerr << "varnicle_windows_report_stage: " << argv[2] << " was stopped after 5 minutes\n";
  }
  return result.exited ? result.exit_status : 1;
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  try {
    return varnicle::test::stage(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "varnicle_windows_report_stage: " << e.what() << '\n';
    return 1;
  }
}
