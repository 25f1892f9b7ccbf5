// A proxy auto-configuration server on 127.0.0.1 for the tests of the
// desktop's proxy settings: plain HTTP, as company networks serve their PAC
// scripts, one script for every request; or, in the silent mode, a server that
// takes the connection and the request and never answers, the case that
// libproxy and WinHTTP can only wait out.
//
// Runs on its own io_context thread (LoopbackListener); every wait is bounded
// (a silent connection by 60 s) and the destructor stops all of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/support/loopback_listener.hpp"

namespace varnicle::test {

class PacServer {
 public:
  enum class Mode {
    kServe,   // answers every request with the script
    kSilent,  // reads the request, then says nothing until the client goes away
  };

  explicit PacServer(std::string script, Mode mode = Mode::kServe);
  ~PacServer();
  PacServer(const PacServer&) = delete;
  PacServer& operator=(const PacServer&) = delete;

  // http://127.0.0.1:<port>/proxy.pac
  std::string url() const;
  // Requests whose head was read so far.
  int requests() const;
  // Waits until `count` requests have come; false at the deadline.
  bool wait_for_requests(int count, std::chrono::milliseconds deadline) const;
  // Waits until every connection has ended; false at the deadline.
  bool wait_until_idle(std::chrono::milliseconds deadline) const {
    return listener_.wait_until_idle(deadline);
  }

  // A FindProxyForURL that answers `answer` (say "PROXY 127.0.0.1:3128" or
  // "DIRECT") for every host.
  static std::string script_answering(std::string_view answer);

 private:
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket client);

  std::string script_;
  Mode mode_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int requests_ = 0;
  LoopbackListener listener_;  // last: its sessions use everything above
};

}  // namespace varnicle::test
