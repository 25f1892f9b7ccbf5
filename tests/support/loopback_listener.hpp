// What the loopback test servers share (the TLS server and the CONNECT
// proxy): one listening socket on 127.0.0.1 served by its own io_context
// thread, every accepted connection a coroutine, counted from its accept to
// its end. Not for tests to use directly.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace varnicle::test {

// Completion token of every asynchronous step: errors come back as values.
inline constexpr auto AS_TUPLE = boost::asio::as_tuple(boost::asio::use_awaitable);

// The longest a request head may be before a server gives up reading it.
inline constexpr std::size_t MAX_REQUEST_HEAD = 1u << 20;

// Reads and drops what `stream` sends until it goes away or `limit` has
// passed, so that a client that never gives up cannot hang a test for good.
template <class Stream>
boost::asio::awaitable<void> read_until_gone(Stream& stream, std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto discard = [](Stream& from) -> boost::asio::awaitable<void> {
    std::array<char, 4096> buffer;
    for (;;) {
      auto [ec, n] = co_await from.async_read_some(boost::asio::buffer(buffer), AS_TUPLE);
      if (ec) {
        co_return;
      }
    }
  };
  boost::asio::steady_timer timer(stream.get_executor(), limit);
  co_await (discard(stream) || timer.async_wait(AS_TUPLE));
}

class LoopbackListener {
 public:
  using Session = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

  // Listens on `port` of 127.0.0.1 (0: a free one) at once; accepts from
  // start() on. A fixed port is for a network namespace of the test's own.
  explicit LoopbackListener(std::uint16_t port = 0);
  // Stops every session, wherever it waits, and the thread.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Runs `session` for every connection. The owner calls it last in its own
  // constructor, and declares the listener last among its members, so that
  // sessions start after and stop before what they use.
  void start(Session session);

  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const;
  // Waits until every accepted connection has ended; false at the deadline.
  bool wait_until_idle(std::chrono::milliseconds deadline) const;

 private:
  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> counted(boost::asio::ip::tcp::socket socket);

  // The counts outlive the io_context below, whose destruction ends the
  // sessions' frames, and with them their counting.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  int ended_ = 0;
  Session session_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace varnicle::test
