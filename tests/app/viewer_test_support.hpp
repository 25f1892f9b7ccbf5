// Shared pieces of the viewer's widget tests: stages that record what they
// were given and can be held on a latch, and a fixture that owns one window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/reset_credit_viewer.hpp"
#include "tests/support/scoped_time_zone.hpp"

namespace varnicle::test {

// A gate that worker threads wait on until the test opens it. Waits are
// bounded so that a broken test can never hang the run.
class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What the injected stages saw, shared with the worker threads that run them.
struct StageLog {
  std::atomic<int> reads{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::optional<std::string> token;
  std::optional<std::optional<std::string>> account_id;
  std::string thread_name;
  std::thread::id thread_id;
  std::chrono::steady_clock::time_point first_read;
  Latch gate;
};

// 2025-03-08T22:05:03Z: 2025-03-09 07:05:03 in Seoul.
inline std::chrono::system_clock::time_point fixed_clock() {
  return std::chrono::system_clock::from_time_t(1741471503);
}

// Stages that succeed with `report`; `gated` holds each check on log->gate.
CheckStages recording_stages(const std::shared_ptr<StageLog>& log,
                             const std::string& report = "report", bool gated = false);

// Waits, handling events, until `condition` holds or `timeout_ms` passes.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000) {
  return QTest::qWaitFor(condition, timeout_ms);
}

// Resizes a shown window and waits until it has that size and its layout has
// followed. Offscreen a resize is done at once; a real platform (the windows
// plugin under wine) hears of it later from its window manager. Sizes asked
// for stay within a 1280x1024 screen: larger ones may be cut to the screen.
inline bool resize_and_wait(QWidget* window, QSize size) {
  window->resize(size);
  const bool resized = wait_until([&] { return window->size() == size; });
  QApplication::processEvents();
  return resized;
}

// Runs in Seoul's time zone, so that the fixed clock reads 07:05:03.
class ViewerTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A fresh window with a viewer on it, shown; timers start now.
  ResetCreditViewer& open_viewer(CheckStages stages);
  // The same, after its first check has been shown, so that no timer of the
  // viewer changes the window while a test measures or drives it.
  ResetCreditViewer& open_settled_viewer(CheckStages stages) {
    ResetCreditViewer& viewer = open_viewer(std::move(stages));
    EXPECT_TRUE(wait_until_idle());
    return viewer;
  }
  template <class T>
  T* child(const char* object_name) const {
    return window_ ? window_->findChild<T*>(QString::fromLatin1(object_name)) : nullptr;
  }
  // Waits until the viewer has shown the outcome of a check.
  bool wait_until_idle() {
    return wait_until([this] {
      return !viewer_->request_active &&
             viewer_->status_text.get().find(" · ") != std::string::npos;
    });
  }

  ScopedTimeZone zone_{"Asia/Seoul"};
  std::shared_ptr<StageLog> log_ = std::make_shared<StageLog>();
  QPointer<QWidget> window_;
  std::unique_ptr<ResetCreditViewer> viewer_;
};

}  // namespace varnicle::test
