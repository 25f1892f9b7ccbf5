// What the window does to its process, beside the hardening both programs
// share (check/process_hardening.hpp): no D-Bus daemon of its own. Qt's
// accessibility bridge asks libdbus for the session bus; with no session bus
// address and no user bus socket, libdbus "autolaunches" one through
// dbus-launch, which writes ~/.dbus/session-bus/ and leaves a daemon running
// after the program. Then the address is set to one that connects to nothing,
// so Qt simply finds no bus. A running session bus is used as before.
//
// Example (in main, right after harden_process):
//   varnicle::never_autolaunch_a_session_bus();
//
// Thread-safety: changes the environment, so it must run while the process
// has a single thread, before Qt starts. It cannot fail; it does nothing where
// there is no session bus to autolaunch (Windows, macOS).
#pragma once

namespace varnicle {

void never_autolaunch_a_session_bus();

}  // namespace varnicle
