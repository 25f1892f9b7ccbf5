#include "startup/session_bus.hpp"

#if defined(__unix__) && !defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace varnicle {
namespace {

#if defined(__unix__) && !defined(__APPLE__)
// Where libdbus would look for a session bus when DBUS_SESSION_BUS_ADDRESS is
// unset, before it falls back to autolaunching one: the user bus at
// $XDG_RUNTIME_DIR/bus, if that is a socket of the real user's.
bool user_bus_socket_exists() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr) {
    return false;
  }
  const std::string path = std::string(runtime_dir) + "/bus";
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == getuid();
}
#endif

}  // namespace

void never_autolaunch_a_session_bus() {
#if defined(__unix__) && !defined(__APPLE__)
  // libdbus takes an empty address for none, as it does an unset one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if ((address != nullptr && *address != '\0') || user_bus_socket_exists()) {
    return;
  }
  // Not a transport libdbus or GLib knows: libdbus 1.14 answers "Unknown
  // address type" and GLib "Unknown or unsupported transport" before either
  // opens a socket or starts a program, Qt sees a session bus that is not
  // connected, and the name says why to anyone who reads the environment.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
#endif
}

}  // namespace varnicle
