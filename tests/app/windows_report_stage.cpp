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
// VARNICLE_LOOPBACK_PROXY=127.0.0.1:<port> set. The command inherits the
// namespace; its status is this program's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tests/support/loopback_service.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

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
  if (setenv("VARNICLE_LOOPBACK_PROXY", proxy.c_str(), 1) != 0) {
    throw std::runtime_error("could not set VARNICLE_LOOPBACK_PROXY");
  }

  pid_t child = 0;
  if (const int error = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ);
      error != 0) {
    std::cerr << "varnicle_windows_report_stage: cannot run " << argv[2] << ": "
              << std::strerror(error) << '\n';
    return 1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    }
  }
  std::cerr << "varnicle_windows_report_stage: " << service.tunnels()
            << " tunnel(s) to the service\n";
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 1;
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
