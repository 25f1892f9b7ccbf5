#include "tray/single_instance.hpp"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <chrono>

#if defined(Q_OS_WIN)
#include <QCryptographicHash>
#include <QStandardPaths>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#endif

namespace varnicle {
namespace {

using namespace std::chrono_literals;

constexpr QByteArrayView OPEN_REQUEST = "open\n";
constexpr auto DECISION_TIME = 5s;

#if !defined(Q_OS_WIN)
// `path` is a folder (not a link to one) of this user's, which no one else
// may enter or change.
bool is_private_folder(const std::string& path) {
  struct stat info {};
  return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> private_runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && is_private_folder(runtime)) {
    return std::string(runtime);
  }
  // As a login session without a runtime folder (an su, a cron job) leaves it.
  std::string own = "/tmp/varnicle-tray-" + std::to_string(::geteuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::nullopt;
  }
  if (!is_private_folder(own)) {
    return std::nullopt;
  }
  return own;
}
#endif

bool ask_to_open(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) {
    return false;
  }
  socket.write(OPEN_REQUEST.data(), OPEN_REQUEST.size());
  if (!socket.waitForBytesWritten(1000)) {
    return false;
  }
  // The first one answers once it has taken the request.
  socket.waitForReadyRead(2000);
  return true;
}

}  // namespace

std::optional<QString> instance_socket_name() {
#if defined(Q_OS_WIN)
  // The pipe's name is no secret; its access list is what keeps others out.
  const QByteArray user = qgetenv("USERNAME");
  return QStringLiteral("varnicle-tray-") +
         QString::fromLatin1(
             QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16));
#else
  const std::optional<std::string> folder = private_runtime_folder();
  if (!folder) {
    return std::nullopt;
  }
  return QString::fromStdString(*folder + "/varnicle-tray.socket");
#endif
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {
  const std::optional<QString> name = instance_socket_name();
  if (!name) {
    return;
  }
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  const QDeadlineTimer deadline(DECISION_TIME);
  while (!deadline.hasExpired()) {
    if (ask_to_open(*name)) {
      role_ = Role::kSecond;
      return;
    }
#if !defined(Q_OS_WIN)
    if (lock_ < 0) {
      const std::string folder = name->toStdString().substr(0, name->lastIndexOf('/'));
      lock_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_);
        lock_ = -1;
      }
    }
    if (lock_ >= 0) {
      // Ours alone now: a socket left there is a crashed first one's.
      QLocalServer::removeServer(*name);
    }
#endif
    if (server_.listen(*name)) {
      role_ = Role::kFirst;
      connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::_accept);
      return;
    }
    QThread::msleep(50);
  }
}

InstanceChannel::~InstanceChannel() {
  server_.close();
#if !defined(Q_OS_WIN)
  if (lock_ >= 0) {
    ::close(lock_);
  }
#endif
}

void InstanceChannel::_accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Nothing but the one request is ever read, and not more than its size.
      if (socket->bytesAvailable() < OPEN_REQUEST.size()) {
        return;
      }
      const QByteArray request = socket->read(OPEN_REQUEST.size());
      if (request == OPEN_REQUEST) {
        socket->write("ok\n");
        socket->flush();
        emit open_requested();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace varnicle
