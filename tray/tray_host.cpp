#include "tray/tray_host.hpp"

#if defined(VARNICLE_SESSION_BUS_TRAY)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#endif

namespace varnicle {
namespace {

#if defined(VARNICLE_SESSION_BUS_TRAY)
constexpr auto WATCHER = "org.kde.StatusNotifierWatcher";
constexpr auto WATCHER_PATH = "/StatusNotifierWatcher";
// A watcher that does not answer is as good as none; the wait only holds the
// start or the moment a panel comes up.
constexpr int ANSWER_WAIT_MS = 3000;

// The question Qt asks, asked the same way: the watcher's own word that a
// host has registered with it.
bool host_registered() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(WATCHER), QString::fromLatin1(WATCHER_PATH),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(WATCHER) << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, ANSWER_WAIT_MS);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}
#endif

}  // namespace

TrayHostWatch::TrayHostWatch(QObject* parent) : QObject(parent) {
#if defined(VARNICLE_SESSION_BUS_TRAY)
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus no host can ever come: Qt says there is no tray.
  if (!bus.isConnected()) {
    return;
  }
  // Watched before asking, so that a host between the two is not missed. A
  // watcher comes before its host registers with it: both are looked at.
  auto* appears = new QDBusServiceWatcher(QString::fromLatin1(WATCHER), bus,
                                          QDBusServiceWatcher::WatchForRegistration, this);
  connect(appears, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::_look);
  bus.connect(QString::fromLatin1(WATCHER), QString::fromLatin1(WATCHER_PATH),
              QString::fromLatin1(WATCHER), QStringLiteral("StatusNotifierHostRegistered"), this,
              SLOT(_look()));
  ready_ = host_registered();
#endif
}

void TrayHostWatch::_look() {
#if defined(VARNICLE_SESSION_BUS_TRAY)
  if (ready_ || !host_registered()) {
    return;
  }
  ready_ = true;
  emit arrived();
#endif
}

}  // namespace varnicle
