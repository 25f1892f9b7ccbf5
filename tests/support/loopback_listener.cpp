/*
 * Binds a loopback acceptor at construction, then runs an accept coroutine and each accepted
 * connection's session on one io_context, driven by the single thread that start() makes.
 * accepted_ and ended_ are shared between that thread and callers under mutex_. changed_ is
 * signalled as each session ends, so wait_until_idle can block until the two counts meet.
 */
#include "tests/support/loopback_listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <utility>

namespace varnicle::test {

namespace asio = boost::asio;
using asio::ip::tcp;

LoopbackListener::LoopbackListener(std::uint16_t port) : acceptor_(io_) {
  acceptor_.open(tcp::v4());
  acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  acceptor_.listen();
  // With port 0 the system picks a free port, and reading it back here is what port() reports.
  port_ = acceptor_.local_endpoint().port();
}

LoopbackListener::~LoopbackListener() {
  // Stopping comes before the join, so that join returns even while sessions still wait on sockets
  // or timers.
  io_.stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void LoopbackListener::start(Session session) {
  session_ = std::move(session);
  asio::co_spawn(io_, accept_loop(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

int LoopbackListener::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool LoopbackListener::wait_until_idle(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return ended_ == accepted_; });
}

asio::awaitable<void> LoopbackListener::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(AS_TUPLE);
    if (ec) {
      co_return;
    }
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    asio::co_spawn(io_, counted(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> LoopbackListener::counted(tcp::socket socket) {
  // Counts the session as over however it ends, destruction included.
  struct End {
    LoopbackListener& listener;
    ~End() {
      std::lock_guard lock(listener.mutex_);
      ++listener.ended_;
      listener.changed_.notify_all();
    }
  } end{*this};
  co_await session_(std::move(socket));
}

}  // namespace varnicle::test
