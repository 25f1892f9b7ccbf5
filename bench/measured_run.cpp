// Runs one command and prints, on one line, its wall time in microseconds, its
// peak RSS in KiB (wait4's ru_maxrss), its exit status, the processor time it
// used (user and system, microseconds) and its page faults (minor and major):
//
//   varnicle_measured_run PROGRAM [ARGUMENT...]
//
// The command's standard output goes to /dev/null; its standard error is ours.
//
// Why a process of its own: when a process execs, Linux keeps the high-water
// RSS of the address space it leaves in the child's ru_maxrss. A child that
// posix_spawn (or vfork) starts leaves its parent's address space, so a
// benchmark holding a TLS server and a proxy would see its own size in every
// child's figure. Started from this small program, a child's figure is its own
// whenever it is above this program's own (about 1 MiB).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

extern char** environ;

namespace {

long long monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: varnicle_measured_run PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  const long long started = monotonic_us();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "varnicle_measured_run: cannot start %s (errno %d)\n", argv[1], spawned);
    return 1;
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const long long ended = monotonic_us();
  if (waited != pid) {
    return 1;
  }
  // A death by a signal shows as 128 + its number, as a shell reports it.
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto us = [](const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec;
  };
  std::printf("%lld %ld %d %lld %ld\n", ended - started, usage.ru_maxrss, exit_status,
              us(usage.ru_utime) + us(usage.ru_stime), usage.ru_minflt + usage.ru_majflt);
  return 0;
}
