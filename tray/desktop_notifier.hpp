// The tray's notifications. On the free desktops they go to the freedesktop
// notification service over the session bus themselves, whether or not a tray
// shows the icon (plain GNOME has none), with a default action so that a click
// on one opens the window, and with the body escaped, since the service may
// read it as markup. Elsewhere they are the tray icon's own messages (the
// notification area's balloon, a toast on Windows 10 and 11), plain text.
//
// Example:
//   DesktopNotifier notifier(&tray_icon);
//   QObject::connect(&notifier, &DesktopNotifier::clicked, ...);
//   notifier.notify("리셋 크레딧 만료 예정", "주간 사용 한도 초기화\n...");
//
// Thread-safety: UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace varnicle {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QSystemTrayIcon* icon, QObject* parent = nullptr);

  // Shows one notification of `summary` and `body`, both plain text.
  void notify(const QString& summary, const QString& body);

  // `text` as the body goes out: escaped where it may be read as markup.
  static QString body_text(const QString& text);

 signals:
  // The user clicked one of this program's notifications.
  void clicked();

 private slots:
  void _action_invoked(uint id, const QString& action);

 private:
  QSystemTrayIcon* icon_;
};

}  // namespace varnicle
