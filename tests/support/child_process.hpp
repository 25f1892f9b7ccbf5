// Running a program as a child process with a given environment, capturing
// its output, bounded in time; and the programs a test runs beside the one
// under test (an X server, a bus daemon, a compositor).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace varnicle::test {

struct ProcessResult {
  bool exited = false;     // ended by itself with a status
  int exit_status = -1;    // when exited
  int signal = 0;          // when killed by a signal (other than our time-out kill)
  bool timed_out = false;  // we killed it at the deadline
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration elapsed{};
};

// Runs `program` with no arguments and exactly `environment` ("NAME=value"
// entries). Returns once it has ended, or kills it at `timeout`.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& environment,
                          std::chrono::milliseconds timeout);

// The same for a command line (`argv[0]` is the program's path), started in
// `directory` unless that is empty.
ProcessResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          std::chrono::milliseconds timeout,
                          const std::filesystem::path& directory = {});

// Checks `done` until it holds or `timeout` has passed; the result of the last check.
bool wait_until(std::chrono::milliseconds timeout, const std::function<bool()>& done);

// A program run beside the one under test (found on PATH), with this
// process's environment or `environment`, its standard output readable line
// by line and its errors discarded. Ended with SIGTERM, then SIGKILL after
// 5 s, when it goes out of scope, and the programs it started are waited for
// as long again. Throws std::runtime_error when it cannot be started.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& arguments,
                             const std::optional<std::vector<std::string>>& environment = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The next line it prints, without its LF; empty when none comes in time.
  std::string next_line(std::chrono::milliseconds timeout);
  // Whether it is still running (false once it has ended by itself).
  bool running();

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
  int out_ = -1;
  std::string buffer_;
};

// The program run in the background by run_process, so that a test can look
// at it while its window is up. Waits for it to end when it goes out of scope.
class RunningProgram {
 public:
  RunningProgram(std::string program, std::vector<std::string> environment,
                 std::chrono::milliseconds timeout);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Whether it has ended (or been killed at its deadline).
  bool ended() const;
  // Waits for it to end; only once.
  ProcessResult result() { return result_.get(); }

 private:
  std::future<ProcessResult> result_;
};

}  // namespace varnicle::test
