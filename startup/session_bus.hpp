// What both programs do to their process beside the hardening
// (startup/process_hardening.hpp): no D-Bus daemon of their own. With no session
// bus address and no user bus socket, libdbus and GLib "autolaunch" a bus
// through dbus-launch on an X display, which writes ~/.dbus/session-bus/ and
// leaves a daemon running after the program. The window's accessibility
// bridge asks libdbus for the session bus; varnicle-cli's check asks the
// desktop's proxy through its helper, where libproxy's GNOME settings reader
// (GLib) watches the settings over the session bus. Without a bus the address
// is set to one that connects to nothing, so that each finds no bus, and the
// helper, which takes the program's environment, inherits it. A running
// session bus is used as before.
//
// Example (in main, right after harden_process):
//   varnicle::never_autolaunch_a_session_bus();
//
// Thread-safety: changes the environment, so it must run while the process
// has a single thread, before Qt or any check starts. It cannot fail; it does
// nothing where there is no session bus to autolaunch (Windows, macOS).
#pragma once

namespace varnicle {

void never_autolaunch_a_session_bus();

}  // namespace varnicle
