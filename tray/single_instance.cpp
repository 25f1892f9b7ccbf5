#include "tray/single_instance.hpp"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <chrono>

#if defined(Q_OS_WIN)
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>
#include <vector>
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

// The request and its answer over a connected socket.
bool exchange(QLocalSocket& socket) {
  socket.write(OPEN_REQUEST.data(), OPEN_REQUEST.size());
  if (!socket.waitForBytesWritten(1000)) {
    return false;
  }
  // The first one answers once it has taken the request.
  socket.waitForReadyRead(2000);
  return true;
}

#if defined(Q_OS_WIN)
// The TOKEN_USER of a process's token; empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token) == FALSE) {
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool read =
      size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
  CloseHandle(token);
  if (!read) {
    user.clear();
  }
  return user;
}

PSID sid_of(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

bool runs_as_this_user(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) {
    return false;
  }
  std::vector<unsigned char> theirs = token_user(process);
  CloseHandle(process);
  std::vector<unsigned char> ours = token_user(GetCurrentProcess());
  return !theirs.empty() && !ours.empty() && EqualSid(sid_of(theirs), sid_of(ours)) != FALSE;
}

// Anyone may create a pipe of any name, so the pipe is opened here rather
// than by Qt: with identification only (a server of another user could
// otherwise act as this user), and kept only when its server is this user's.
bool ask_to_open(const QString& name) {
  const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
  const auto open = [&] {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
  };
  HANDLE pipe = open();
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
      WaitNamedPipeW(path.c_str(), 1000) != FALSE) {
    pipe = open();
  }
  if (pipe == INVALID_HANDLE_VALUE) {
    return false;
  }
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(pipe, &server) == FALSE || !runs_as_this_user(server)) {
    CloseHandle(pipe);
    return false;
  }
  // Windows gives the foreground only to the program the user last used:
  // this one, which hands it on to the window the first one opens.
  AllowSetForegroundWindow(server);
  QLocalSocket socket;
  socket.setSocketDescriptor(reinterpret_cast<qintptr>(pipe));
  return exchange(socket);
}
#else
bool ask_to_open(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) {
    return false;
  }
  return exchange(socket);
}
#endif

}  // namespace

std::optional<QString> instance_socket_name() {
#if defined(Q_OS_WIN)
  // The pipe's name is no secret; its access list is what keeps others out.
  std::vector<unsigned char> user = token_user(GetCurrentProcess());
  DWORD session = 0;
  wchar_t* sid = nullptr;
  if (user.empty() || ProcessIdToSessionId(GetCurrentProcessId(), &session) == FALSE ||
      ConvertSidToStringSidW(sid_of(user), &sid) == FALSE) {
    return std::nullopt;
  }
  QString name = QStringLiteral("varnicle-tray-") + QString::fromWCharArray(sid) + u'-' +
                 QString::number(session);
  LocalFree(sid);
  return name;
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
    const bool may_listen = true;
#else
    // The session's own namespace: the first one's event lives as long as
    // any handle to it, its own for its life, and goes with it if it crashes.
    if (lock_ == nullptr) {
      const std::wstring lock_name = (QStringLiteral("Local\\") + *name).toStdWString();
      HANDLE event = CreateEventW(nullptr, TRUE, FALSE, lock_name.c_str());
      if (event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        event = nullptr;
      }
      lock_ = event;
    }
    // Qt lets any number of servers listen on one pipe name.
    const bool may_listen = lock_ != nullptr;
#endif
    if (may_listen && server_.listen(*name)) {
      role_ = Role::kFirst;
      connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::_accept);
      return;
    }
    QThread::msleep(50);
  }
}

InstanceChannel::~InstanceChannel() {
  server_.close();
#if defined(Q_OS_WIN)
  if (lock_ != nullptr) {
    CloseHandle(lock_);
  }
#else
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
