// varnicle-proxy-resolver: the desktop's proxy for one URL, asked of libproxy.
//
//   varnicle-proxy-resolver URL
//
// Writes the proxies that libproxy names for URL to standard output, one to a
// line, in its order ("direct://", "http://host:port", "socks5://host:port"),
// and exits with 0; with 2 for a wrong command line, with 1 when libproxy
// cannot be set up. libproxy reads GNOME's and KDE's settings and runs PAC
// scripts, so this is the check's way to the desktop's proxy on Linux.
//
// Why a program of its own: a PAC script is downloaded code, and it must never
// run in the process that holds the access token. The check starts this
// program afresh for each request (a new image, no copy of its memory) and
// gives it nothing but the URL. libproxy cannot be cancelled and reports no
// failure, so the check bounds it from outside: it kills this program's
// process group when its time runs out. So that it cannot outlive a check
// that ends some other way, the program also ends as soon as its standard
// input, a pipe from the check that carries nothing, is closed.
#include <poll.h>
#include <proxy.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int EXIT_ANSWERED = 0;
constexpr int EXIT_NO_LIBPROXY = 1;
constexpr int EXIT_USAGE = 2;
// Standard input ended before libproxy answered: the check is gone.
constexpr int EXIT_ABANDONED = 3;
// Descriptors enough for libproxy's plugins, the PAC script's download and the
// pipes to its own helper.
constexpr rlim_t DESCRIPTOR_LIMIT = 256;

// A proxy URL as libproxy writes one: printable ASCII only, so that no entry
// can end its line early and pass for two.
bool printable(std::string_view entry) {
  if (entry.empty()) {
    return false;
  }
  for (const char c : entry) {
    if (c <= ' ' || c > '~') {
      return false;
    }
  }
  return true;
}

void write_all(int to, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(to, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Runs on a thread of its own and ends the process itself, so that the main
// thread can go on watching standard input while libproxy works.
[[noreturn]] void resolve(const char* url) {
  pxProxyFactory* factory = px_proxy_factory_new();
  if (factory == nullptr) {
    _exit(EXIT_NO_LIBPROXY);
  }
  std::string out;
  if (char** proxies = px_proxy_factory_get_proxies(factory, url); proxies != nullptr) {
    for (char** p = proxies; *p != nullptr; ++p) {
      if (printable(*p)) {
        out.append(*p).push_back('\n');
      }
    }
    px_proxy_factory_free_proxies(proxies);
  }
  write_all(STDOUT_FILENO, out);
  // No destructors, no libproxy teardown: its plugins' threads may still run.
  _exit(EXIT_ANSWERED);
}

// Returns once standard input has ended (or failed): the check closed its end
// of the pipe, or was killed.
void wait_for_end_of_input() {
  char buffer[256];
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      return;
    }
  }
}

// libproxy's GNOME plugin closes every descriptor up to the limit, asking for
// the limit each time, before it starts its settings reader: with a limit of
// 20,000 that is 40,000 system calls, most of the time the helper takes. It
// holds three descriptors of its own, so a small limit costs it nothing.
void limit_descriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > DESCRIPTOR_LIMIT) {
    limit.rlim_cur = DESCRIPTOR_LIMIT;
    static_cast<void>(setrlimit(RLIMIT_NOFILE, &limit));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    write_all(STDERR_FILENO, "usage: varnicle-proxy-resolver URL\n");
    return EXIT_USAGE;
  }
  limit_descriptors();
  std::thread(resolve, argv[1]).detach();
  wait_for_end_of_input();
  _exit(EXIT_ABANDONED);
}
