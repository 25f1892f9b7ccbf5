// The tray's widget tests: the QApplication, and no session bus daemon of
// their own, as the program starts none (startup/session_bus.hpp): the tray's
// notifications reach for the session bus, which libdbus would otherwise
// autolaunch on an X display and leave running.
#include <gtest/gtest.h>

#include <QApplication>

#include "startup/session_bus.hpp"

int main(int argc, char** argv) {
  varnicle::never_autolaunch_a_session_bus();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
