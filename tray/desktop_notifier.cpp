/*
 * Sends the tray's notifications and reports clicks on them. VARNICLE_FREEDESKTOP_NOTIFICATIONS
 * chooses, at build time, between a Notify call over the session bus and the tray icon's own
 * showMessage. The constructor hooks up the matching click source, and both paths end in the
 * clicked signal.
 */
#include "tray/desktop_notifier.hpp"

#include "tray/messages.hpp"

#if defined(VARNICLE_FREEDESKTOP_NOTIFICATIONS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

namespace varnicle {
namespace {

#if defined(VARNICLE_FREEDESKTOP_NOTIFICATIONS)
constexpr auto SERVICE = "org.freedesktop.Notifications";
constexpr auto PATH = "/org/freedesktop/Notifications";
constexpr auto INTERFACE = "org.freedesktop.Notifications";
#endif

}  // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon* icon, QObject* parent)
    : QObject(parent), icon_(icon) {
#if defined(VARNICLE_FREEDESKTOP_NOTIFICATIONS)
  // Every ActionInvoked on the bus reaches _action_invoked; the notification id is not compared.
  QDBusConnection::sessionBus().connect(
      QString::fromLatin1(SERVICE), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
      QStringLiteral("ActionInvoked"), this, SLOT(_action_invoked(uint, QString)));
#else
  connect(icon_, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
#endif
}

QString DesktopNotifier::body_text(const QString& text) {
#if defined(VARNICLE_FREEDESKTOP_NOTIFICATIONS)
  return text.toHtmlEscaped();
#else
  return text;
#endif
}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
#if defined(VARNICLE_FREEDESKTOP_NOTIFICATIONS)
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                     QString::fromLatin1(INTERFACE), QStringLiteral("Notify"));
  // The program title goes out as the app name and the action's label as the visible text of the
  // default action.
  const std::string_view name = tray_messages::PROGRAM_TITLE;
  const std::string_view open = tray_messages::SHOW_RESULT_ACTION;
  // The summary is never markup, by the protocol; the body may be.
  call << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) << uint(0)
       << QString() << summary << body_text(body)
       << QStringList{QStringLiteral("default"),
                      QString::fromUtf8(open.data(), static_cast<qsizetype>(open.size()))}
       << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("varnicle-tray")}}
       << int(-1);
  // No answer is awaited: a missing service costs the reminder, never the tray.
  QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
#else
  // Here the body stays plain text, since body_text leaves it unescaped in this build.
  icon_->showMessage(summary, body, QSystemTrayIcon::Information);
#endif
}

void DesktopNotifier::_action_invoked(uint /*id*/, const QString& action) {
  // "default" is the key that notify registers for its action, so other actions are ignored.
  if (action == QLatin1String("default")) {
    emit clicked();
  }
}

}  // namespace varnicle
