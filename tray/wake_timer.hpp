// The tray's one wake-up between checks: a single-shot timer that is also on
// time across a machine's sleep and a wall clock that is set.
//
// On Linux it is a timerfd on CLOCK_BOOTTIME, which counts the time the
// machine slept, so a wake-up whose moment passed in sleep comes as soon as
// the machine resumes; beside it a CLOCK_REALTIME timerfd armed with
// TFD_TIMER_CANCEL_ON_SET, which the kernel cancels when the wall clock is set,
// and that wakes the tray too, so it can look at the clocks again. The tray
// then sleeps until its next due time and not a moment more often.
// Elsewhere (and on a Linux whose kernel refuses those timers) it is a QTimer,
// which notices neither, so the schedule's waits are capped at LONGEST_WAIT
// (longest_wait() says which).
//
// Example:
//   WakeTimer timer;
//   QObject::connect(&timer, &WakeTimer::woke, ...);
//   timer.start(schedule.wait(now, timer.longest_wait()).value());
//
// Thread-safety: UI thread (the thread it was made on).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace varnicle {

class WakeTimer : public QObject {
  Q_OBJECT

 public:
  explicit WakeTimer(QObject* parent = nullptr);
  ~WakeTimer() override;
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // Wakes once `wait` from now (counting any sleep of the machine), or at
  // once when the wall clock is set before then; replaces an earlier start.
  void start(std::chrono::milliseconds wait);
  // No wake-up at all until the next start.
  void stop();

  bool active() const { return active_; }
  // The wait the last start asked for.
  std::chrono::milliseconds wait() const { return wait_; }
  // The longest wait the timer's owner may ask for: none where the timer
  // notices a machine's sleep and a set wall clock itself.
  std::optional<std::chrono::milliseconds> longest_wait() const;
  // Whether the timer is the kernel's (sleep and clock set noticed).
  bool watches_clocks() const { return boot_fd_ >= 0; }

 signals:
  // The wait is over, or the wall clock was set.
  void woke();

 private:
  void _fire();
  void _release();

  bool active_ = false;
  std::chrono::milliseconds wait_{0};
  int boot_fd_ = -1;
  int wall_fd_ = -1;
  std::unique_ptr<QSocketNotifier> boot_notifier_;
  std::unique_ptr<QSocketNotifier> wall_notifier_;
  QTimer fallback_;
};

}  // namespace varnicle
