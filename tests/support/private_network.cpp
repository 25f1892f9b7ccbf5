#include "tests/support/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "service/service_target.hpp"

namespace varnicle::test {

namespace {

void bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("no socket in the new network namespace");
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the flags of lo and writes them back with IFF_UP set; the second ioctl runs only if the
  // first succeeded.
  const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  ::close(fd);
  if (!up) {
    throw std::runtime_error("cannot bring up the loopback of the new network namespace");
  }
}

// The host of RESET_CREDIT_ENDPOINT.
std::string service_host() {
  std::string host(RESET_CREDIT_ENDPOINT);
  host.erase(0, host.find("://") + 3);
  return host.substr(0, host.find_first_of(":/"));
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      // Only this thread moves; the sockets made in it stay in the namespace.
      if (::unshare(CLONE_NEWNET) != 0) {
        throw std::runtime_error("unshare(CLONE_NEWNET) failed (needs root)");
      }
      bring_loopback_up();
      // thread-self, because the new namespace is this thread's and not the process's; the open
      // descriptor is what later calls enter.
      namespace_fd_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      if (namespace_fd_ < 0) {
        throw std::runtime_error("cannot open the new network namespace");
      }
      // Built on this thread so that its socket listens inside the new namespace.
      direct_ = std::make_unique<LoopbackListener>(443);
      // Takes the first bytes (a ClientHello) and hangs up, so that a run
      // that went direct ends at once.
      direct_->start([](boost::asio::ip::tcp::socket socket) -> boost::asio::awaitable<void> {
        std::array<char, 4096> buffer{};
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): false positive inside Asio
        co_await socket.async_read_some(boost::asio::buffer(buffer), AS_TUPLE);
      });
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) {
    if (namespace_fd_ >= 0) {
      ::close(namespace_fd_);
    }
    std::rethrow_exception(failure);
  }
  std::ofstream(files_.path() / "hosts")
      << "127.0.0.1 localhost\n127.0.0.1 " << service_host() << "\n";
}

PrivateNetwork::~PrivateNetwork() {
  direct_.reset();
  ::close(namespace_fd_);
}

void PrivateNetwork::inside(const std::function<void()>& make) const {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      if (::setns(namespace_fd_, CLONE_NEWNET) != 0) {
        throw std::runtime_error("setns failed");
      }
      make();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

std::vector<std::string> PrivateNetwork::command(const std::vector<std::string>& argv) const {
  std::vector<std::string> command = {
      "/usr/bin/nsenter",
      "--net=/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(namespace_fd_),
      "/usr/bin/unshare",
      "--mount",
      "--",
      "/bin/sh",
      "-c",
      R"(mount --bind "$0" /etc/hosts && exec "$@")",
      (files_.path() / "hosts").string()};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace varnicle::test
