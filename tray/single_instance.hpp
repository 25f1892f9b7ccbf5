// One varnicle-tray per user: the first one listens on a local socket, and a
// later start asks it to open its window and ends.
//
// On Linux and the other free systems the socket lies in the user's private
// runtime folder ($XDG_RUNTIME_DIR, else /tmp/varnicle-tray-UID, made for the
// purpose), and only in a folder that is the user's own and closed to
// everyone else: no other user can take the name first, listen in its place
// or reach the first one. A lock held on that folder for the first one's life
// decides between two starts at the same moment. No session bus is needed.
//
// On Windows it is a named pipe whose access list admits the user alone, one
// per user and logon session (each session has its own notification area), its
// name formed from the user's SID, never from the environment. The pipe
// namespace is shared by every user, so Qt's listening does not decide who is
// first: an event object of the session's own namespace, held for the first
// one's life, does. A later start talks only to a pipe served by a process of
// its own user, and lets it take the foreground for its window.
//
// Example:
//   InstanceChannel channel;
//   if (channel.role() == InstanceChannel::Role::kSecond) return 0;  // the first opens its window
//   QObject::connect(&channel, &InstanceChannel::open_requested, ...);
//
// Thread-safety: UI thread.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <optional>

namespace varnicle {

// The socket's full name, or nothing where no folder can be trusted with it.
std::optional<QString> instance_socket_name();

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    kFirst,   // listening: later starts reach this one
    kSecond,  // another one runs and has been asked to open its window
    kAlone,   // no trusted folder: runs without the channel
  };
  // Decides the role at once, waiting at most a few seconds for a first one
  // that is starting at the same time.
  explicit InstanceChannel(QObject* parent = nullptr);
  ~InstanceChannel() override;

  Role role() const { return role_; }

 signals:
  // A later start asked for the window.
  void open_requested();

 private:
  void _accept();

  Role role_ = Role::kAlone;
  QLocalServer server_;
#if defined(Q_OS_WIN)
  void* lock_ = nullptr;  // the event object's HANDLE
#else
  int lock_ = -1;
#endif
};

}  // namespace varnicle
