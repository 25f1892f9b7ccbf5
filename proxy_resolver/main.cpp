// varnicle-proxy-resolver: the desktop's proxy for one URL, asked of libproxy.
//
//   varnicle-proxy-resolver URL
//
// Writes libproxy's answer for URL to standard output and exits with 0:
//
//   proxy direct://            one line for each entry, in libproxy's order,
//   proxy http://host:port     each byte outside printable ASCII (a blank, a
//   proxy socks://host:port    control character, UTF-8) percent-encoded, so
//   end                        that no entry can end its line early
//
// or, when libproxy gives no list at all (it failed on what the desktop
// names, such as a PAC answer with an empty entry), the two lines "no-list"
// and "end". An answer without its "end" is not one. Exits with 2 for a wrong
// command line, with 1 when libproxy cannot be set up, and with 4 when its
// memory passed RESIDENT_LIMIT, writing nothing more.
//
// libproxy reads GNOME's and KDE's settings and runs PAC scripts, so this is
// the check's way to the desktop's proxy on Linux.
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
constexpr int EXIT_OUT_OF_MEMORY = 4;
// The most memory the program may hold. JavaScriptCore runs PAC scripts, and
// a script that returns tens of thousands of entries (libproxy copies the
// rest of the answer once per entry) or allocates in a loop would take
// gigabytes. No resource limit bounds that: JavaScriptCore 2.50 will not
// start under an RLIMIT_AS or RLIMIT_DATA below about 5.5 GB (it reserves
// that much address space, writable, at start), and then allocates inside its
// reservation; RLIMIT_RSS is not enforced by Linux. So the program watches
// its own peak resident size instead. A script that answers one proxy peaks
// at about 24 MB.
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer (the tests' asan build) the same helper is larger:
// freed memory waits in its quarantine and its shadow is resident too. A
// stalled script's wait measured 391 MiB there.
constexpr long RESIDENT_LIMIT_KB = 1024L * 1024;
#else
constexpr long RESIDENT_LIMIT_KB = 256L * 1024;
#endif
// How often the resident size is looked at: at the rate a script can fill
// memory (a few GB a second), it passes the limit by tens of MB at most.
constexpr int WATCH_INTERVAL_MS = 10;
// Descriptors enough for libproxy's plugins, the PAC script's download and the
// pipes to its own helper.
constexpr rlim_t DESCRIPTOR_LIMIT = 256;

// `entry` with each byte outside printable ASCII percent-encoded: one line,
// which the check reads as it stands and refuses as a host if it holds any.
std::string encoded(std::string_view entry) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : entry) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte > '~') {
      out.push_back('%');
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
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
      out.append("proxy ").append(encoded(*p)).push_back('\n');
    }
    px_proxy_factory_free_proxies(proxies);
  } else {
    out = "no-list\n";
  }
  out.append("end\n");
  write_all(STDOUT_FILENO, out);
  // No destructors, no libproxy teardown: its plugins' threads may still run.
  _exit(EXIT_ANSWERED);
}

bool over_memory_limit() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss > RESIDENT_LIMIT_KB;
}

// Returns once standard input has ended (or failed): the check closed its end
// of the pipe, or was killed. Ends the program when its memory passes the
// limit.
void wait_for_end_of_input() {
  char buffer[256];
  for (;;) {
    if (over_memory_limit()) {
      _exit(EXIT_OUT_OF_MEMORY);
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, WATCH_INTERVAL_MS);
    if (ready == 0) {
      continue;
    }
    if (ready < 0) {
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
