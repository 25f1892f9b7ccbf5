/*
 * Wires the schedule, wake timer, checks, reminders, icon and viewer window together. tick asks
 * the schedule whether a check is due, starts one on a detached thread and rearms the timer. The
 * worker posts its result through the shared mailbox as a queued signal. _receive then feeds the
 * schedule, the reminder book and the icon state before rearming again. The icon exists only while
 * host_ reports a tray, and a new one is made when a tray arrives later.
 */
#include "tray/tray_app.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "check/check_stages.hpp"
#include "cli/line_form.hpp"
#include "report/local_time.hpp"
#include "tray/messages.hpp"
#include "tray/tray_check.hpp"

namespace varnicle {
namespace {

namespace messages = tray_messages;

// How long a tray waiting for a panel waits before saying there is none.
constexpr std::chrono::seconds NO_TRAY_GRACE{20};

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// To the minute, as the one line shows its times.
QString local_minute(std::chrono::system_clock::time_point instant) {
  std::optional<std::string> wall = local_wall_clock(instant);
  if (!wall) {
    return text_of(format_local_wall_clock(instant));
  }
  // Cut to 16 characters as in expiry_notice; the fallback text is returned whole.
  wall->resize(16);
  return QString::fromStdString(*wall);
}

QStringList arguments_of(const TrayOptions& options) {
  QStringList arguments;
  for (const std::string& argument : tray_arguments(options)) {
    arguments << QString::fromStdString(argument);
  }
  return arguments;
}

}  // namespace

TrayParts real_tray_parts(const TrayOptions& options) {
  TrayParts parts;
  // Only the warning time is captured, by value, so the function can run on a worker thread
  // without reaching back into the options.
  parts.check = [warn_within = options.warn_within] {
    return run_tray_check(real_check_stages(), warn_within);
  };
  parts.clock = [] {
    return Moment{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  };
  parts.viewer_stages = real_check_stages();
  parts.program = QCoreApplication::applicationFilePath();
  return parts;
}

// These initializers rely on declaration order: host_ is built before icon_ reads host_.ready(),
// icon_ before notifier_ takes its pointer, and parts_ before start_at_login_entry_ reads
// parts_.program.
TrayApp::TrayApp(const TrayOptions& options, TrayParts parts)
    : options_(options),
      parts_(std::move(parts)),
      schedule_(options.every),
      reminders_(options.warn_within),
      start_at_login_entry_(parts_.program, arguments_of(options)),
      mailbox_(std::make_shared<Mailbox>()),
      icon_(host_.ready() ? std::make_unique<QSystemTrayIcon>() : nullptr),
      // The icon is needed only where the notifications are its balloons, and
      // there it is always made at once.
      notifier_(icon_.get()) {
  mailbox_->receiver = this;
  // Registers the shared_ptr type so a queued connection can carry it between threads.
  qRegisterMetaType<std::shared_ptr<const TrayCheckResult>>();
  // The signal is emitted on a worker thread; queued delivery runs _receive in this object's
  // thread.
  connect(
      this, &TrayApp::_result_posted, this,
      [this](const std::shared_ptr<const TrayCheckResult>& result) { _receive(*result); },
      Qt::QueuedConnection);
  connect(&timer_, &WakeTimer::woke, this, &TrayApp::tick);

  menu_.addAction(text_of(messages::SHOW_RESULT_ACTION), this, &TrayApp::open_window);
  menu_.addAction(text_of(messages::CHECK_NOW_ACTION), this, &TrayApp::check_now);
  start_at_login_ = menu_.addAction(text_of(messages::START_AT_LOGIN_ACTION));
  start_at_login_->setCheckable(true);
  start_at_login_->setChecked(start_at_login_entry_.enabled());
  connect(start_at_login_, &QAction::triggered, this, [this](bool wanted) {
    start_at_login_entry_.set(wanted);
    // The tick mark is read back from the entry rather than taken from wanted, so a failed write
    // still shows the real state.
    start_at_login_->setChecked(start_at_login_entry_.enabled());
  });
  menu_.addSeparator();
  menu_.addAction(text_of(messages::QUIT_ACTION), qApp, &QCoreApplication::quit);
  connect(&notifier_, &DesktopNotifier::clicked, this, &TrayApp::open_window);
  if (icon_) {
    _make_icon();
  }
  // A panel's tray that appears later gets a fresh icon. It is shown here only when start() has
  // already run; otherwise start() shows it.
  connect(&host_, &TrayHostWatch::arrived, this, [this] {
    icon_ = std::make_unique<QSystemTrayIcon>();
    _make_icon();
    _show_state();
    if (started_) {
      icon_->show();
    }
  });
  _show_state();
}

void TrayApp::_make_icon() {
  icon_->setContextMenu(&menu_);
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
              open_window();
            }
          });
}

TrayApp::~TrayApp() {
  // Once receiver is cleared under the lock, a worker that takes the lock afterwards emits
  // nothing. A worker already holding the lock finishes its emit first.
  const std::lock_guard<std::mutex> hold(mailbox_->lock);
  mailbox_->receiver = nullptr;
}

void TrayApp::start() {
  started_ = true;
  const Notice no_tray{std::string(messages::NO_TRAY_SUMMARY), std::string(messages::NO_TRAY_BODY)};
  if (icon_) {
    icon_->show();
    // An icon exists but the system reports no tray, so the notice goes out at once rather than
    // after the grace time.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      _notify(no_tray);
    }
  } else {
    // Started at login, the tray may be up before the panel: only a panel
    // that has not come by then is worth a word.
    QTimer::singleShot(NO_TRAY_GRACE, this, [this, no_tray] {
      if (!icon_) {
        _notify(no_tray);
      }
    });
  }
  // The first check runs here, if the schedule calls it due.
  tick();
}

void TrayApp::check_now() {
  schedule_.request_now();
  tick();
}

void TrayApp::network_returned() {
  schedule_.network_returned();
  tick();
}

void TrayApp::tick() {
  const Moment now = parts_.clock();
  if (schedule_.due(now)) {
    schedule_.started(now);
    _start_check();
  }
  _rearm();
}

void TrayApp::_rearm() {
  const std::optional<std::chrono::milliseconds> wait =
      schedule_.wait(parts_.clock(), timer_.longest_wait());
  if (wait) {
    timer_.start(*wait);
  } else {
    timer_.stop();
  }
}

void TrayApp::_start_check() {
  ++checks_started_;
  // The thread copies the check function and the shared mailbox, so it never touches this object
  // directly, and the mailbox lives as long as the worker holds it.
  std::thread([check = parts_.check, mailbox = mailbox_] {
    auto result = std::make_shared<const TrayCheckResult>(check());
    const std::lock_guard<std::mutex> hold(mailbox->lock);
    if (mailbox->receiver != nullptr) {
      // Queued: taken in on the UI thread, by the tray's own event loop.
      emit mailbox->receiver->_result_posted(std::move(result));
    }
  }).detach();
}

void TrayApp::_receive(const TrayCheckResult& result) {
  // Every result is counted, failed or not, and the schedule is told how the check ended.
  ++checks_ended_;
  schedule_.finished(parts_.clock(), result.succeeded, result.failure_kind);
  last_ = result;
  // Reminders are fed only by successful results, so a failure neither reminds nor changes the
  // count that arrivals are measured against.
  if (result.succeeded) {
    const auto now = parts_.clock().wall;
    for (const Notice& notice : reminders_.notices_for(result.snapshot, now)) {
      _notify(notice);
    }
    // moments runs after notices_for, so the steps that were just reminded are not scheduled
    // again.
    for (const auto when : reminders_.moments(result.snapshot, now)) {
      schedule_.add_moment(when);
    }
  }
  _show_state();
  _rearm();
  emit check_ended();
}

void TrayApp::_show_state() {
  std::optional<long long> count;
  if (!last_) {
    state_ = IconState::kNeutral;
  } else if (!last_->succeeded) {
    state_ = IconState::kFailed;
  } else {
    count = last_->snapshot.available_count;
    // Expiry is judged at the check's own time, not now, against the warning time. A credit
    // already past its expiry does not make the icon expiring.
    const auto now = last_->checked_at;
    const bool expiring = std::any_of(
        last_->snapshot.credits.begin(), last_->snapshot.credits.end(), [&](const TrayCredit& c) {
          return c.expires_at > now && c.expires_at - now <= options_.warn_within;
        });
    state_ = expiring ? IconState::kExpiring : IconState::kAvailable;
  }
  // Without an icon the state is still kept, so icon_state() is current and the next _show_state
  // after an arrival paints it.
  if (icon_) {
    icon_->setIcon(tray_icon(state_, count));
    icon_->setToolTip(tooltip());
  }
}

QString TrayApp::tooltip() const {
  if (!last_) {
    return text_of(messages::FIRST_CHECK_PENDING);
  }
  QStringList lines;
  if (last_->succeeded) {
    lines << QString::fromStdString(last_->snapshot.line);
  } else {
    // A failed check shows its kind, then its message, and for a refused login a line of advice.
    lines << QString::fromStdString(line_failure_form(last_->failure_kind)).trimmed()
          << QString::fromStdString(last_->failure_message);
    if (last_->failure_kind == FailureKind::kLogin) {
      lines << text_of(messages::LOGIN_ADVICE);
    }
  }
  lines << text_of(messages::LAST_CHECKED) + local_minute(last_->checked_at);
  return lines.join(u'\n');
}

void TrayApp::_notify(const Notice& notice) {
  const QString summary = QString::fromStdString(notice.summary);
  const QString body = QString::fromStdString(notice.body);
  notifier_.notify(summary, body);
  // The signal carries the body as DesktopNotifier::body_text turns it, the form the service is
  // given.
  emit notified(summary, DesktopNotifier::body_text(body));
}

void TrayApp::open_window() {
  // window_ is a QPointer, so it is null again once the widget is destroyed.
  if (window_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    return;
  }
  // The window closed before (the viewer's close destroyed it): its viewer
  // has nothing left to touch.
  viewer_.reset();
  // The window has no parent; window_ tracks it while the viewer builds inside it.
  auto* window = new QWidget;
  window_ = window;
  viewer_ = std::make_unique<ResetCreditViewer>(window, parts_.viewer_stages);
  window->show();
}

}  // namespace varnicle
