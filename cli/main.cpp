// varnicle-cli: the window's check for terminals and status bars. One check
// per run; the result on standard output as a report, JSON, a waybar module's
// line or one short line (run_cli.hpp says which status it exits with).
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "startup/process_hardening.hpp"
#include "startup/session_bus.hpp"

int main(int argc, char** argv) {
  // First, before libcurl or OpenSSL have read the environment: no TLS key
  // log, no core dump.
  varnicle::harden_process();
  // The desktop's proxy helper would otherwise start a session bus of its own.
  varnicle::never_autolaunch_a_session_bus();

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return varnicle::run_cli(arguments);
}
