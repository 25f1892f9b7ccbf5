#include "tray/wake_timer.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "tray/check_schedule.hpp"

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>
#endif

namespace varnicle {
namespace {

// Longer than any wait the tray asks for (a week at most), and short enough
// for every clock's arithmetic.
constexpr std::chrono::milliseconds LONGEST_START = std::chrono::hours(24 * 365);

}  // namespace

#ifdef __linux__
namespace {

// The clock watcher never expires by itself before the wait it guards.
constexpr std::chrono::hours WALL_WATCH_HORIZON{24 * 366};

timespec timespec_of(std::chrono::nanoseconds time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>((time - seconds).count())};
}

void disarm(int fd) {
  const itimerspec none{};
  (void)timerfd_settime(fd, 0, &none, nullptr);
}

}  // namespace
#endif

WakeTimer::WakeTimer(QObject* parent) : QObject(parent) {
  fallback_.setSingleShot(true);
  // A minute's wake-up may come a little late; it need not come early.
  fallback_.setTimerType(Qt::VeryCoarseTimer);
  connect(&fallback_, &QTimer::timeout, this, &WakeTimer::_fire);
#ifdef __linux__
  boot_fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  wall_fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (boot_fd_ < 0 || wall_fd_ < 0) {
    _release();
    return;
  }
  // A kernel that cannot cancel a timer on a clock set cannot tell the tray.
  timespec wall_now{};
  (void)clock_gettime(CLOCK_REALTIME, &wall_now);
  itimerspec probe{};
  probe.it_value = timespec_of(std::chrono::seconds(wall_now.tv_sec) + WALL_WATCH_HORIZON);
  if (timerfd_settime(wall_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &probe, nullptr) !=
      0) {
    _release();
    return;
  }
  disarm(wall_fd_);
  boot_notifier_ = std::make_unique<QSocketNotifier>(boot_fd_, QSocketNotifier::Read);
  wall_notifier_ = std::make_unique<QSocketNotifier>(wall_fd_, QSocketNotifier::Read);
  connect(boot_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t expirations = 0;
    if (read(boot_fd_, &expirations, sizeof expirations) == sizeof expirations) {
      _fire();
    }
  });
  connect(wall_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t expirations = 0;
    // ECANCELED: the wall clock was set. Anything else readable is the far
    // horizon itself; either way, a look at the clocks does no harm.
    if (read(wall_fd_, &expirations, sizeof expirations) == sizeof expirations ||
        errno == ECANCELED) {
      _fire();
    }
  });
#endif
}

WakeTimer::~WakeTimer() { _release(); }

void WakeTimer::_release() {
  boot_notifier_.reset();
  wall_notifier_.reset();
#ifdef __linux__
  for (int* fd : {&boot_fd_, &wall_fd_}) {
    if (*fd >= 0) {
      (void)close(*fd);
      *fd = -1;
    }
  }
#endif
}

std::optional<std::chrono::milliseconds> WakeTimer::longest_wait() const {
  if (watches_clocks()) {
    return std::nullopt;
  }
  return LONGEST_WAIT;
}

void WakeTimer::start(std::chrono::milliseconds wait) {
  wait = std::clamp(wait, std::chrono::milliseconds(0), LONGEST_START);
  wait_ = wait;
  active_ = true;
#ifdef __linux__
  if (watches_clocks()) {
    // A zero it_value would disarm the timer: the least wait is a nanosecond.
    itimerspec boot{};
    boot.it_value =
        timespec_of(std::max<std::chrono::nanoseconds>(wait, std::chrono::nanoseconds(1)));
    timespec wall_now{};
    (void)clock_gettime(CLOCK_REALTIME, &wall_now);
    itimerspec wall{};
    wall.it_value = timespec_of(std::chrono::seconds(wall_now.tv_sec) + WALL_WATCH_HORIZON);
    // Setting a timerfd clears its count of expirations and a cancellation:
    // a wake-up of the start before never comes.
    (void)timerfd_settime(boot_fd_, 0, &boot, nullptr);
    (void)timerfd_settime(wall_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &wall, nullptr);
    return;
  }
#endif
  fallback_.start(
      static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), INT_MAX)));
}

void WakeTimer::stop() {
  active_ = false;
  fallback_.stop();
#ifdef __linux__
  if (watches_clocks()) {
    disarm(boot_fd_);
    disarm(wall_fd_);
  }
#endif
}

void WakeTimer::_fire() {
  if (!active_) {
    return;
  }
  stop();
  emit woke();
}

}  // namespace varnicle
