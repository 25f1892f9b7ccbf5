// What assistive technology sees of the viewer's own widgets.
//
// Qt describes its standard widgets itself. Some of ours need more than that:
//   - the report area (ReportView) has its own text, caret and selection and
//     gets a text interface of its own (report_view_accessible.hpp);
//   - the busy bar (BusyBar) moves without a value, and Qt would call it a
//     progress bar at 0 %: here it is a progress bar without a value that is
//     busy while a check runs;
//   - a plain top-level QWidget is a window, not a filler, so that a screen
//     reader names it by its title;
//   - a plain QFrame (the window's inner containers) is a panel that groups
//     its widgets. Qt calls a frame a "border", which AT-SPI has no role for
//     but "frame", the role of a top-level window: Orca then took each
//     container for the window, spoke its name at every focus move and
//     limited flat review to it;
//   - the status line (StatusLine) is the window's status bar, heard by its
//     text, so that a screen reader's "read status bar" command finds it;
//   - the Announcer, which nobody sees, is a notification.
// install_accessibility() registers the factory that makes these; the widgets
// call it themselves, so nothing else has to remember it.
//
// Thread-safety: UI thread only.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace varnicle {

class BusyBar;

// Registers the factory for the viewer's widgets; later calls do nothing.
void install_accessibility();

// Tells assistive technology that `bar` started or stopped moving: one event
// per change of state, none per step.
void announce_busy_changed(BusyBar* bar);

// What assistive technology should say without the focus moving: the end of
// a check. Qt 6.4 has no announcement event, and Orca 43 drops what would
// carry it otherwise (a label's changed name, text inserted without a key
// press). What Orca 43 speaks unasked is an object of the notification role
// that becomes showing: its name, then its description. So this widget has
// that role, no size and nothing to paint, and shows itself for each
// announcement (hidden first, if it showed the last one).
//
// While its window is not active, an announcement waits for the window's
// activation (at most ACTIVATION_WAIT_MS): a screen reader cuts off what it is
// saying when a window becomes active, to speak that window, so the first
// check's end, which can come before the window manager activates the new
// window, would otherwise be lost.
class Announcer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ACTIVATION_WAIT_MS = 1000;

  explicit Announcer(QWidget* parent);

  // Says `text`, then `detail` when there is one; once per call. A call while
  // an earlier one waits replaces it.
  void announce(const QString& text, const QString& detail = {});
  bool waiting() const { return wait_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_now();

  QString text_;
  QString detail_;
  QTimer wait_;
};

}  // namespace varnicle
