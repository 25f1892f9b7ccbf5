/*
 * Reads and writes the per-user autostart entry. On Windows it is a value under the current user's
 * Run key, handled through QSettings; elsewhere it is an XDG desktop file whose Exec line quotes
 * the program and each argument. location() names the spot, enabled() checks only for its
 * presence, and set() writes or removes it. On Windows, set() confirms the result by calling
 * enabled() again.
 */
#include "tray/start_at_login.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <utility>

#if defined(Q_OS_WIN)
#include <QSettings>
#endif

#include "tray/messages.hpp"

namespace varnicle {
namespace {

#if defined(Q_OS_WIN)
constexpr auto RUN_KEY = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr auto RUN_VALUE = "Varnicle Tray";
#endif

// An Exec argument as freedesktop.org's desktop entry format quotes it: inside
// double quotes, with ", `, $ and \ escaped by a backslash, and then every
// backslash doubled once more for the entry's string syntax.
QString exec_argument(const QString& argument) {
  // Traced: a$b becomes "a\\$b", a\b becomes "a\\\\b", and 50% becomes "50%%", since a lone %
  // would start a field code in an Exec line.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$') {
      quoted += QStringLiteral("\\\\") + c;
    } else if (c == u'\\') {
      quoted += QStringLiteral("\\\\\\\\");
    } else if (c == u'%') {
      quoted += QStringLiteral("%%");
    } else {
      quoted += c;
    }
  }
  quoted += u'"';
  return quoted;
}

QString tray_string(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StartAtLogin::StartAtLogin(QString program, QStringList arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

QString StartAtLogin::location() const {
#if defined(Q_OS_WIN)
  // A display path joining key and value name, not something QSettings opens.
  return QString::fromLatin1(RUN_KEY) + u'\\' + QString::fromLatin1(RUN_VALUE);
#else
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/varnicle-tray.desktop");
#endif
}

bool StartAtLogin::enabled() const {
#if defined(Q_OS_WIN)
  return QSettings(QString::fromLatin1(RUN_KEY), QSettings::NativeFormat)
      .contains(QString::fromLatin1(RUN_VALUE));
#else
  // Only the file's presence counts; its contents are not read.
  return QFileInfo::exists(location());
#endif
}

QString StartAtLogin::desktop_entry() const {
  QString exec = exec_argument(program_);
  for (const QString& argument : arguments_) {
    exec += u' ' + exec_argument(argument);
  }
  return QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
         tray_string(tray_messages::AUTOSTART_NAME) + QStringLiteral("\nComment=") +
         tray_string(tray_messages::AUTOSTART_COMMENT) + QStringLiteral("\nExec=") + exec +
         QStringLiteral("\nIcon=varnicle\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool StartAtLogin::set(bool enabled) const {
#if defined(Q_OS_WIN)
  QSettings run(QString::fromLatin1(RUN_KEY), QSettings::NativeFormat);
  if (enabled) {
    // Only the program path is quoted and given native separators; the arguments follow as they
    // are, joined by single spaces.
    QStringList command{QLatin1Char('"') + QDir::toNativeSeparators(program_) + QLatin1Char('"')};
    command += arguments_;
    run.setValue(QString::fromLatin1(RUN_VALUE), command.join(u' '));
  } else {
    run.remove(QString::fromLatin1(RUN_VALUE));
  }
  run.sync();
  // Success needs both a clean sync and a read-back that matches the request.
  return run.status() == QSettings::NoError && this->enabled() == enabled;
#else
  const QString file = location();
  if (!enabled) {
    // Removing an entry that is not there counts as success.
    return !QFileInfo::exists(file) || QFile::remove(file);
  }
  // Creates the autostart folder, and any parent folders, when they are missing.
  if (!QDir().mkpath(QFileInfo(file).path())) {
    return false;
  }
  // QSaveFile replaces the target only on commit, so a failed write leaves an earlier entry as it
  // was.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    return false;
  }
  out.write(desktop_entry().toUtf8());
  return out.commit();
#endif
}

}  // namespace varnicle
