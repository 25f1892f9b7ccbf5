/*
 * Serves one PAC script over plain HTTP through a LoopbackListener, one coroutine per connection.
 * Each coroutine reads a request head, counts it under mutex_ and wakes wait_for_requests. It then
 * either sends the script with Connection: close or, in silent mode, reads until the client
 * leaves. Every connection ends in a bounded read_until_gone, so the listener's idle count follows
 * clients going away.
 */
#include "tests/support/pac_server.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <utility>

namespace varnicle::test {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;

namespace {

// Longer than any test waits for its client to give up, so that a silent
// connection that ends has ended because the client went away.
constexpr auto LONGEST_SILENCE = std::chrono::seconds(60);
// How long a served connection is still read after the reply, for the client to close its own
// side.
constexpr auto LONGEST_GOODBYE = std::chrono::seconds(10);

}  // namespace

PacServer::PacServer(std::string script, Mode mode) : script_(std::move(script)), mode_(mode) {
  // Runs in the constructor body, after every member is built, because serve uses script_, mode_
  // and the counters.
  listener_.start([this](tcp::socket client) { return serve(std::move(client)); });
}

PacServer::~PacServer() = default;

std::string PacServer::url() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/proxy.pac";
}

int PacServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool PacServer::wait_for_requests(int count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return requests_ >= count; });
}

std::string PacServer::script_answering(std::string_view answer) {
  return "function FindProxyForURL(url, host) { return \"" + std::string(answer) + "\"; }\n";
}

awaitable<void> PacServer::serve(tcp::socket client) {
  std::string head;
  auto [ec, n] = co_await asio::async_read_until(
      client, asio::dynamic_buffer(head, MAX_REQUEST_HEAD), "\r\n\r\n", AS_TUPLE);
  // A client that closes first, or a head longer than MAX_REQUEST_HEAD, is not counted.
  if (ec) {
    co_return;
  }
  {
    std::lock_guard lock(mutex_);
    ++requests_;
  }
  // Notified after the lock is released; waiters recheck requests_ under the lock.
  changed_.notify_all();
  if (mode_ == Mode::kSilent) {
    co_await read_until_gone(client, LONGEST_SILENCE);
    co_return;
  }
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
      "Content-Length: " +
      std::to_string(script_.size()) + "\r\nConnection: close\r\n\r\n" + script_;
  co_await asio::async_write(client, asio::buffer(response), AS_TUPLE);
  boost::system::error_code ignored;
  client.shutdown(tcp::socket::shutdown_send, ignored);
  co_await read_until_gone(client, LONGEST_GOODBYE);
}

}  // namespace varnicle::test
