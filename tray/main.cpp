// varnicle-tray: the count of Codex reset credits in the tray, checked by
// itself every --every minutes, with reminders before a credit expires.
//
// Prints only for --help (standard output) and a usage error (standard
// error). Exit status: 0 once 종료 is chosen, or at once when another
// varnicle-tray of the user's runs (it opens its window instead); 1 when the
// program cannot start (no display); 2 for a usage error.
#include <QApplication>
#include <QNetworkInformation>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/qt_translation.hpp"
#include "common/standard_streams.hpp"
#include "signin/session_tokens.hpp"
#include "startup/process_hardening.hpp"
#include "startup/session_bus.hpp"
#include "tray/messages.hpp"
#include "tray/single_instance.hpp"
#include "tray/tray_app.hpp"
#include "tray/tray_options.hpp"

namespace {

// Qt reports everything through this handler, and the program prints
// nothing; a fatal message means no display: leave at once with 1.
void silence_qt(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the only thread: no TLS key log, no core dump, no
  // session bus daemon of our own.
  varnicle::harden_process();
  varnicle::never_autolaunch_a_session_bus();
  (void)varnicle::codex_session_file();

  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const auto parsed = varnicle::parse_tray_options(arguments);
  if (const auto* error = std::get_if<varnicle::UsageError>(&parsed)) {
    varnicle::write_standard_error(varnicle::tray_usage_text(*error));
    return 2;
  }
  const varnicle::TrayOptions& options = std::get<varnicle::TrayOptions>(parsed);
  if (options.help) {
    varnicle::write_standard_output(varnicle::tray_messages::HELP);
    return varnicle::standard_output_failed() ? 1 : 0;
  }

  qInstallMessageHandler(silence_qt);
  static int qt_argc = 1;
  static char fallback_name[] = "varnicle-tray";
  static char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
  QApplication application(qt_argc, qt_argv);
  // Qt's own words (the menus it draws itself) in Korean, as in the window.
  (void)varnicle::install_qt_translation(application);
  QApplication::setQuitOnLastWindowClosed(false);

  varnicle::InstanceChannel channel;
  if (channel.role() == varnicle::InstanceChannel::Role::kSecond) {
    std::_Exit(0);
  }
  varnicle::TrayApp tray(options, varnicle::real_tray_parts(options));
  QObject::connect(&channel, &varnicle::InstanceChannel::open_requested, &tray,
                   &varnicle::TrayApp::open_window);
  // The network's return, where Qt has a backend for it; elsewhere the next
  // retry of the back-off finds it.
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                     &tray, [&tray](QNetworkInformation::Reachability reachability) {
                       if (reachability == QNetworkInformation::Reachability::Online) {
                         tray.network_returned();
                       }
                     });
  }
  tray.start();
  QApplication::exec();

  // As the window does: a check may still run on its detached worker, and
  // ordinary exit would run OpenSSL's cleanup under it.
  std::_Exit(0);
}
