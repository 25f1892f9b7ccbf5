// One run of varnicle-cli: the command line read, one check made, its result
// written in the chosen form, the exit status returned.
//
// Exit status: 0 when the check succeeded, and in the --waybar form also when
// it failed (waybar hides a custom module whose command exits with anything
// else, and a failure must stay in sight, as the error class); 1 when the
// check failed in every other form, or when standard output could not be
// written; 2 for a usage error. Standard output holds the result and nothing
// else; standard error holds only the failure's line or the usage text.
//
// Example (main):
//   return varnicle::run_cli(arguments);   // the arguments after the program's name
//
// Thread-safety: the program's one thread; reads the environment (CODEX_HOME,
// HOME, the proxy variables, TZ).
#pragma once

#include <string>
#include <vector>

namespace varnicle {

inline constexpr int EXIT_CHECK_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// `arguments`: UTF-8 text on Windows, the platform's bytes elsewhere.
int run_cli(const std::vector<std::string>& arguments);

}  // namespace varnicle
