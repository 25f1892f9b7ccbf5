#include "service/internal/proxy_resolver_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

extern char** environ;  // NOLINT(readability-redundant-declaration): not declared by every libc

namespace varnicle::service_internal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ANSWER_LIMIT = std::size_t{64} * 1024;

// One end of a pipe, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

// Close-on-exec, so that no other program this process starts inherits them.
std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

// posix_spawn's two settings objects, destroyed on every path.
class SpawnSettings {
 public:
  SpawnSettings() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (posix_spawnattr_init(&attributes_) != 0) {
      ok_ = false;
    }
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Standard input from `input`, output to `output`, error to /dev/null,
  // nothing else open; default signals; a process group of its own.
  bool prepare(int input, int output) {
    if (!ok_) {
      return false;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
           // Descriptors that some library opened without close-on-exec.
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
#endif
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// Reads `from` into `into` until its end or ANSWER_LIMIT bytes, when it returns
// true, or until `deadline` or a failed read, when it returns false.
bool read_until_end(int from, Clock::time_point deadline, std::string& into) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd output{from, POLLIN, 0};
    const int ready =
        ::poll(&output, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      if (ready < 0) {
        return false;
      }
      continue;  // the deadline is checked at the top
    }
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0;
    }
    into.append(buffer.data(), std::min(static_cast<std::size_t>(n), ANSWER_LIMIT - into.size()));
    if (into.size() >= ANSWER_LIMIT) {
      return true;
    }
  }
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      break;  // a line cut off by the limit is not an answer
    }
    if (end > 0) {
      lines.emplace_back(text.substr(0, end));
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::optional<std::filesystem::path> installed_proxy_resolver() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) {
    return std::nullopt;
  }
  std::filesystem::path helper =
      (self.parent_path() / VARNICLE_PROXY_RESOLVER_FROM_BINDIR).lexically_normal();
  if (!std::filesystem::is_regular_file(helper, error) || ::access(helper.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return helper;
}

ResolverAnswer ask_proxy_resolver(const std::filesystem::path& program, const std::string& url,
                                  std::chrono::milliseconds time_limit) {
  const Clock::time_point deadline = Clock::now() + time_limit;
  std::optional<Pipe> input = make_pipe();
  std::optional<Pipe> output = make_pipe();
  SpawnSettings settings;
  if (!input || !output || !settings.prepare(input->read_end.get(), output->write_end.get())) {
    return {};
  }
  std::string program_text = program.string();
  std::string url_text = url;
  std::array<char*, 3> argv = {program_text.data(), url_text.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program_text.c_str(), settings.actions(), settings.attributes(),
                  argv.data(), environ) != 0) {
    return {};
  }
  // The child holds its own copies; with ours gone, the child's standard
  // output is the output pipe's only writer left, and the read below sees the
  // end of its output.
  input->read_end.reset();
  output->write_end.reset();

  std::string answer;
  const bool ended = read_until_end(output->read_end.get(), deadline, answer);
  // The whole group: libproxy starts helpers of its own (pxgsettings).
  ::kill(-child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    return {ResolverAnswer::Kind::kTimedOut, {}};
  }
  // An answer read to its end came with the helper's exit, whose status the
  // kill does not change; a helper killed for an answer too long has none.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  return {ResolverAnswer::Kind::kAnswered, lines_of(answer)};
}

}  // namespace varnicle::service_internal
