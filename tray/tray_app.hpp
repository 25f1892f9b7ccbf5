// varnicle-tray's one object: the icon with its tooltip and menu, the checks
// it runs by itself (check_schedule.hpp), the reminders they call for
// (reminders.hpp), and the viewer window it opens.
//
// Each check runs on a detached worker thread, as the window's do; only the
// TrayCheckResult crosses back, posted to the UI thread. A worker that ends
// after the tray is gone finds no one to post to and drops its result.
//
// Example:
//   TrayApp tray(options);          // the real check, the system's clocks
//   tray.start();                   // the icon, and the first check at once
//   app.exec();
//
// Thread-safety: UI thread, but for the workers it starts.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/reset_credit_viewer.hpp"
#include "tray/check_schedule.hpp"
#include "tray/desktop_notifier.hpp"
#include "tray/reminders.hpp"
#include "tray/start_at_login.hpp"
#include "tray/tray_host.hpp"
#include "tray/tray_icon_image.hpp"
#include "tray/tray_options.hpp"
#include "tray/tray_snapshot.hpp"
#include "tray/wake_timer.hpp"

Q_DECLARE_METATYPE(std::shared_ptr<const varnicle::TrayCheckResult>)

namespace varnicle {

// What the tray runs on: the check (called on a worker thread), the clocks,
// the viewer's stages and where the autostart entry goes; tests replace them.
struct TrayParts {
  std::function<TrayCheckResult()> check;
  std::function<Moment()> clock;
  CheckStages viewer_stages;
  QString program;
};
// The real parts for `options` (the one line marks the warning time).
TrayParts real_tray_parts(const TrayOptions& options);

class TrayApp : public QObject {
  Q_OBJECT

 public:
  TrayApp(const TrayOptions& options, TrayParts parts);
  ~TrayApp() override;

  // Shows the icon (or, where no tray is, says once how to get one) and
  // starts the schedule with its first check.
  void start();
  // 다시 확인: a check now, or as soon as the 60 s floor allows; lifts the
  // stop after a refused login.
  void check_now();
  // 확인 결과 보기 and the icon's primary click: the viewer window, raised
  // when it is already open.
  void open_window();
  // Looks at the clocks: starts a due check and sets the next wake-up.
  void tick();
  // The network has come back.
  void network_returned();

  QString tooltip() const;
  IconState icon_state() const { return state_; }
  const CheckSchedule& schedule() const { return schedule_; }
  QWidget* window() const { return window_; }
  // Null while the icon waits for a panel's tray (tray_host.hpp).
  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu& menu() { return menu_; }
  QAction* start_at_login_action() const { return start_at_login_; }
  WakeTimer& timer() { return timer_; }
  int checks_started() const { return checks_started_; }
  int checks_ended() const { return checks_ended_; }

 signals:
  // A check's result has been taken in (tooltip and icon are current).
  void check_ended();
  // A notification has been asked for, with its words as sent (the body as
  // the platform's service gets it).
  void notified(const QString& summary, const QString& body);
  // A worker's result, emitted on the worker's thread and taken in on the
  // UI thread; for the tray's own use.
  void _result_posted(std::shared_ptr<const TrayCheckResult> result);

 private:
  struct Mailbox {
    std::mutex lock;
    TrayApp* receiver = nullptr;
  };
  void _start_check();
  void _receive(const TrayCheckResult& result);
  void _show_state();
  void _notify(const Notice& notice);
  void _rearm();
  void _make_icon();

  TrayOptions options_;
  TrayParts parts_;
  CheckSchedule schedule_;
  ReminderBook reminders_;
  StartAtLogin start_at_login_entry_;
  std::shared_ptr<Mailbox> mailbox_;
  QMenu menu_;
  TrayHostWatch host_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  DesktopNotifier notifier_;
  bool started_ = false;
  QPointer<QAction> start_at_login_;
  WakeTimer timer_;
  IconState state_ = IconState::kNeutral;
  std::optional<TrayCheckResult> last_;
  QPointer<QWidget> window_;
  std::unique_ptr<ResetCreditViewer> viewer_;
  int checks_started_ = 0;
  int checks_ended_ = 0;
};

}  // namespace varnicle
