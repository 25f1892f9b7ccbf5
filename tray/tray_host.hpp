// Whether the tray icon may be made now, and a word when it may later.
//
// Qt asks the session bus whether a StatusNotifierItem host (a panel's tray)
// is there the first time any tray icon is made or asked about, and keeps
// that answer for the life of the process. On Wayland that host is the only
// tray Qt knows, so an icon made before the panel is up (a login's autostart
// races the panel) would never show. There, while no host is registered, the
// tray makes no icon and asks Qt nothing; it makes the icon when a host
// registers. On X11 Qt falls back to the XEmbed tray and follows one that
// comes later itself; on Windows the notification area is always there.
//
// Example:
//   TrayHostWatch host;
//   if (host.ready()) { make_icon(); }
//   QObject::connect(&host, &TrayHostWatch::arrived, make_icon);
//
// Thread-safety: UI thread.
#pragma once

#include <QObject>

namespace varnicle {

class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit TrayHostWatch(QObject* parent = nullptr);

  // Whether the icon may be made now; Qt decides the rest.
  bool ready() const { return ready_; }

 signals:
  // Once, when a host registers after all.
  void arrived();

 private slots:
  void _look();

 private:
  bool ready_ = true;
};

}  // namespace varnicle
