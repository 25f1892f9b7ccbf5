// The viewer window and its check cycle.
//
// ResetCreditViewer fills the top-level window that main created with the
// heading, the description, the status line, the busy bar, the report area and
// the two buttons, and runs checks: 50 ms after construction and whenever the
// re-check button is pressed (a click, Space or Enter on it, or F5 or Ctrl+R
// anywhere in the window while it is enabled), a detached worker thread named
// "varnicle" runs the three stages and puts one BackgroundResult into `inbox`;
// a poll on the UI thread, every UI_POLL_INTERVAL_MS after its own end, takes
// it, shows it and announces it (check_announcement.hpp). Escape and Ctrl+W
// close the window as the close button does.
// The session tokens and the snapshot never leave the worker: only the report
// text or a one-line failure message crosses.
//
// Example:
//   QWidget* window = new QWidget;          // owned by main
//   ResetCreditViewer viewer(window);       // the real stages
//   window->show();
//   app.exec();                             // returns once `close` destroyed the window
//
//   ResetCreditViewer under_test(window, stages);   // tests: injected stages
//
// Thread-safety: every operation except _load_in_background, and every field,
// belongs to the UI thread. The fields are public so that the viewer's tests
// can see the state; nothing else writes them.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

#include "app/accessibility.hpp"
#include "app/bound_text.hpp"
#include "app/busy_bar.hpp"
#include "app/messages.hpp"
#include "app/report_view/report_view.hpp"
#include "app/result_inbox.hpp"
#include "check/check_stages.hpp"
#include "check/run_check.hpp"

namespace varnicle {

inline constexpr int UI_POLL_INTERVAL_MS = 100;

class ResetCreditViewer {
 public:
  // Builds the viewer on `window` (not null; the caller keeps owning it):
  // sets the window up, lays out every widget, routes the window's close
  // request to close(), and schedules the first check in 50 ms and the first
  // poll in UI_POLL_INTERVAL_MS. Runs neither before the event loop does.
  explicit ResetCreditViewer(QWidget* window, CheckStages stages = real_check_stages());
  // Cancels the viewer's timers, close hook and button commands; leaves the
  // window (if it still exists) to its owner. A running worker is unaffected.
  ~ResetCreditViewer();
  ResetCreditViewer(const ResetCreditViewer&) = delete;
  ResetCreditViewer& operator=(const ResetCreditViewer&) = delete;

  // Title, sizes and the window's one-cell grid.
  void _setup_window();
  // Creates and places every widget and sets the fields that hold them.
  void _build_layout();
  // Replaces the whole report area with `text`, unchanged. The user can never
  // edit the area, before, during or after.
  void _replace_report(const std::string& text);
  // The same for a text that is already shared: the report area keeps it
  // without a copy (a report can be tens of megabytes).
  void _replace_report(std::shared_ptr<const std::string> text);
  // Starts a check unless one is in flight or the viewer is shutting down.
  void refresh();
  // A worker's whole body: runs the stages and puts exactly one result into
  // `inbox`. It receives the stages and the inbox rather than the viewer, so
  // that it cannot touch anything else and needs nothing of the viewer to
  // outlive it. Never throws.
  static void _load_in_background(const CheckStages& stages, ResultInbox& inbox);
  // The poll: shows a waiting result, if any, and schedules the next poll,
  // until the viewer is shutting down.
  void _receive_background_result();
  // Stops the cycle and destroys the window; never waits for a worker.
  void close();

  QPointer<QWidget> window;
  std::shared_ptr<ResultInbox> inbox;
  bool request_active;
  bool shutting_down;
  BoundText status_text;
  QPointer<QLabel> status_label;
  QPointer<BusyBar> progress;
  QPointer<ReportView> result_text;
  QPointer<QPushButton> refresh_button;
  // Speaks the end of each check to assistive technology.
  QPointer<Announcer> announcer;

 private:
  CheckStages stages_;
  // Owns the timers, the button commands and the close-request filter: a child
  // of the window, deleted by the viewer's destructor if the window still
  // lives, so nothing can call into a viewer or a window that is gone.
  QPointer<QObject> hooks_;
  // The poll's timer, a child of hooks_.
  QPointer<QTimer> poll_timer_;
};

}  // namespace varnicle
