// A network namespace of the test's own, with nothing in it but its loopback,
// in which the service's host name resolves to a logger on 127.0.0.1:443: a
// program run there that goes around its proxy is seen, and reaches nothing
// outside. Servers built by inside() listen in it; command() runs a program
// in it with its own /etc/hosts (a private mount namespace). Needs root.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {

class PrivateNetwork {
 public:
  // Throws std::runtime_error when the namespace cannot be made.
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // Runs `make` on a thread inside the namespace, so that what it builds
  // listens there.
  void inside(const std::function<void()>& make) const;

  // `argv` run inside, with an /etc/hosts that names `host` at 127.0.0.1.
  std::vector<std::string> command(const std::vector<std::string>& argv) const;

  // Connections to 127.0.0.1:443 inside, where the direct way leads.
  int direct_connections() const { return direct_->connections(); }

 private:
  int namespace_fd_ = -1;
  TemporaryDirectory files_;
  std::unique_ptr<LoopbackListener> direct_;
};

}  // namespace varnicle::test
