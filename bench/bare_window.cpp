// The yardstick for start-up time: the least a Qt Widgets program can do to
// show a window, one label in it.
//
// Built twice. With VARNICLE_LINKED_LIKE_THE_PROGRAM it is the second
// yardstick: the same window, in a process that loads the libraries the
// program links (libcurl and what it pulls in, OpenSSL, Boost.JSON, utf8proc),
// with the program's compile and link flags. What the program takes beyond it
// is the program's own work; what it takes beyond the bare window is mostly
// the loader's, before main.
#include <QApplication>
#include <QLabel>

#ifdef VARNICLE_LINKED_LIKE_THE_PROGRAM
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <utf8proc.h>
#include <QGuiApplication>
#include <cmath>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

// Debian's toolchain links --as-needed, which would drop a library nothing
// here calls: one function of each library the program calls directly keeps
// them all in this executable's list, in the program's order.
extern "C" {
extern const void* const VARNICLE_LINKED_LIBRARIES[];
const void* const VARNICLE_LINKED_LIBRARIES[] = {
    reinterpret_cast<const void*>(&QGuiApplication::primaryScreen),
    reinterpret_cast<const void*>(&curl_version),
    reinterpret_cast<const void*>(&OPENSSL_init_ssl),
    reinterpret_cast<const void*>(&utf8proc_version),
    reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos)),
    reinterpret_cast<const void*>(
        static_cast<std::string (*)(const boost::json::value&)>(&boost::json::serialize)),
};
}
#endif

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Varnicle 확인"));
  label.show();
  return QApplication::exec();
}
