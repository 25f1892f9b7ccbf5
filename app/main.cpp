// Varnicle: shows a Codex user their rate-limit reset credits in one window.
//
// The program takes no arguments and prints nothing. Exit status: 0 once the
// window has been closed, 1 when no window can be created (no display, no
// usable platform plugin).
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "app/qt_translation.hpp"
#include "app/reset_credit_viewer.hpp"
#include "signin/session_tokens.hpp"
#include "startup/process_hardening.hpp"
#include "startup/session_bus.hpp"

namespace {

// Qt reports everything through this handler, and the program prints
// nothing. A fatal message is how Qt says it cannot create the application's
// window (no display, no platform plugin): leave at once, silently, with 1.
void silence_qt(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the only thread and before libcurl, OpenSSL or Qt's
  // D-Bus use have read the environment: no TLS key log, no core dump, no
  // session bus daemon of our own.
  varnicle::harden_process();
  varnicle::never_autolaunch_a_session_bus();

  // Fixed for the whole run before anything else, so every check reads the
  // same file whatever happens to the environment later.
  (void)varnicle::codex_session_file();

  qInstallMessageHandler(silence_qt);
  // Qt would read its own options (-platform, -style, ...) from the command
  // line; the program has none, so Qt sees only the program's name.
  static int qt_argc = 1;
  static char fallback_name[] = "varnicle";
  static char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
  QApplication application(qt_argc, qt_argv);
  (void)varnicle::install_qt_translation(application);

  auto* window = new QWidget;
  QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
  varnicle::ResetCreditViewer viewer(window);
  window->show();
  QApplication::exec();

  // A check may still be running on its detached worker, inside libcurl or
  // OpenSSL. Ordinary exit would run static destructors and atexit handlers
  // (OpenSSL's cleanup among them) under that thread's feet, and destroy the
  // viewer it was started from. Ending the process here runs none of them:
  // the worker stops with the process, and nothing is left to flush. (_Exit
  // rather than quick_exit, which Windows' C runtime does not have.)
  std::_Exit(0);
}
