// varnicle-cli on Windows: the same program as main.cpp, entered through
// wmain, since the narrow argv holds the arguments in the ANSI code page and
// loses a Hangul path on a system whose code page has no Hangul.
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "common/unicode.hpp"
#include "startup/process_hardening.hpp"

int wmain(int argc, wchar_t** argv) {
  varnicle::harden_process();

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(varnicle::utf8_from_wide(argv[i]));
  }
  return varnicle::run_cli(arguments);
}
