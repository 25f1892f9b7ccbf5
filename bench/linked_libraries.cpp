// Linked into the yardsticks that stand for the program's process: the
// libraries the program links (libcurl and what it pulls in, OpenSSL,
// Boost.JSON, utf8proc), loaded at start as the program's are.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <utf8proc.h>

#include <QGuiApplication>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <string>

// Debian's toolchain links --as-needed, which would drop a library nothing
// here calls: one function of each library the program calls directly keeps
// them all in the executable's list, in the program's order.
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
