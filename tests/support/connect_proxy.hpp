// An HTTP CONNECT proxy on 127.0.0.1 for the service tests, the process tests
// and the soak. It tunnels only to 127.0.0.1, so it can never carry a test out
// of the machine.
//
// Everything runs on one io_context thread inside the test process; every
// wait is bounded (a tunnel by 60 s, a silent one by 30 s) and the destructor
// stops all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace varnicle::test {

class ConnectProxy {
 public:
  enum class Mode {
    // Tunnels "CONNECT 127.0.0.1:<port>" to that port, and each routed
    // authority to its port; answers 403 to anything else.
    kTunnel,
    // Agrees to every tunnel, then sends nothing and reads what comes until
    // the client goes away: a check through it waits inside its TLS handshake.
    kSilent,
    // Answers 403 to every CONNECT.
    kRefuse,
    // Answers 407 to every CONNECT, whatever credentials came with it.
    kDemandCredentials,
    // Reads the CONNECT request and closes the connection without a word.
    kHangUp,
  };

  explicit ConnectProxy(Mode mode = Mode::kTunnel);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // From now on, tunnels for `authority` ("host:port", as the CONNECT line
  // names it) go to 127.0.0.1:`port`.
  void route(const std::string& authority, std::uint16_t port);
  // `file` is created as soon as the next tunnel has been agreed to; an empty
  // path for none.
  void signal_next_tunnel(std::filesystem::path file);

  std::uint16_t port() const { return listener_.port(); }
  // http://127.0.0.1:<port>
  std::string url() const;
  // Each CONNECT request head, exactly as received.
  std::vector<std::string> request_heads() const;
  // Tunnels agreed to so far.
  int tunnels() const;
  // Waits until every connection to the proxy has ended; false at the deadline.
  bool wait_until_idle(std::chrono::milliseconds deadline) const {
    return listener_.wait_until_idle(deadline);
  }

 private:
  struct Record;
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket client);

  Mode mode_;
  std::unique_ptr<Record> record_;
  LoopbackListener listener_;  // last: its sessions use everything above
};

}  // namespace varnicle::test
