#include "startup/process_hardening.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace varnicle {
namespace {

void remove_from_environment(const char* name) {
#ifdef _WIN32
  // The C runtime keeps its own copy of the environment beside the process's
  // block, and libraries read either (libcurl reads the block).
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, nullptr);
#else
  unsetenv(name);
#endif
}

void keep_out_of_crash_dumps() {
#ifdef _WIN32
  // Windows Error Reporting is not invoked when the process crashes, so no
  // report with a memory dump is written or sent. It holds for this process
  // alone (and what it starts, which is nothing); excluding the program in
  // WER's settings instead would be a lasting change to the user's registry.
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
#else
  // Soft and hard limit both, so nothing later in the process raises it again.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
  // The kernel writes no core at all for a process that is not dumpable, even
  // to a crash handler in core_pattern, which RLIMIT_CORE does not bind. It
  // also keeps other processes of the same user from reading its memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
}

}  // namespace

void harden_process() {
  remove_from_environment("SSLKEYLOGFILE");
  keep_out_of_crash_dumps();
}

}  // namespace varnicle
