#include "tests/support/loopback_service.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "service/reset_credit_request.hpp"

namespace varnicle::test {

namespace {

constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// The service's host, as the program's endpoint constant names it.
std::string service_host() {
  const std::string_view url = RESET_CREDIT_ENDPOINT;
  const std::size_t start = url.find("://") + 3;
  return std::string(url.substr(start, url.find('/', start) - start));
}

void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// A CA for this run and a certificate for the service's host signed by it,
// under the names the TlsTestServer loads ("localhost" is its trusted one).
// RSA keys: the Windows program under wine checks this chain too, and wine's
// crypt32 cannot verify ECDSA signatures.
void make_certificates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "service");
  const std::string d = (dir / "service").string();
  const std::string host = service_host();
  run_or_throw(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Varnicle Soak CA'"
      " -keyout " +
      d + "/ca.key -out " + d + "/ca.pem");
  run_or_throw("openssl req -newkey rsa:2048 -nodes -subj '/CN=" + host + "' -keyout " + d +
               "/localhost.key -out " + d + "/host.csr");
  std::ofstream(d + "/host.ext") << "subjectAltName=DNS:" << host
                                 << "\nextendedKeyUsage=serverAuth\n";
  run_or_throw("openssl x509 -req -in " + d + "/host.csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/host.ext -out " + d +
               "/localhost.pem");
}

// From here on this process and its children see `bundle` as the system's CA
// bundle; the rest of the machine is untouched.
void trust_only(const std::filesystem::path& bundle) {
  // One private namespace per process; a later service replaces the bundle of
  // the one before, whose CA file is gone with its directory.
  static bool bound = false;
  if (!bound) {
    if (unshare(CLONE_NEWNS) != 0) {
      throw std::runtime_error("unshare(CLONE_NEWNS) failed (needs root)");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      throw std::runtime_error("could not make the mount namespace private");
    }
  } else {
    umount2(SYSTEM_BUNDLE, MNT_DETACH);
  }
  if (mount(bundle.c_str(), SYSTEM_BUNDLE, nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("could not bind the test CA over the system bundle");
  }
  bound = true;
}

}  // namespace

LoopbackService::LoopbackService(const std::string& body)
    : test_data_("VARNICLE_TEST_DATA", certificates_.path().string()) {
  make_certificates(certificates_.path());
  trust_only(certificates_.path() / "service" / "ca.pem");
  answering_ =
      std::make_unique<TlsTestServer>(reply(200, body, {{"Content-Type", "application/json"}}));
  silent_ = std::make_unique<TlsTestServer>(Script{{}, {Stall{}}});
  answer(true);
}

LoopbackService::~LoopbackService() = default;

void LoopbackService::answer(bool answering) {
  proxy_.route(service_host() + ":443", answering ? answering_->port() : silent_->port());
}

void LoopbackService::answer_with(Script script) {
  // Kept until the service ends: a check may still be talking to the last one.
  scripted_.push_back(std::make_unique<TlsTestServer>(std::move(script)));
  proxy_.route(service_host() + ":443", scripted_.back()->port());
}

void LoopbackService::signal_tunnel_with(const std::filesystem::path& file) {
  proxy_.signal_next_tunnel(file);
}

void write_fake_session(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / ".codex");
  std::ofstream file(home / ".codex" / "auth.json", std::ios::binary | std::ios::trunc);
  file << R"({"tokens": {"access_token": "soak-token-not-real", "account_id": "acct-soak"}})";
  if (!file.flush()) {
    throw std::runtime_error("could not write " + (home / ".codex" / "auth.json").string());
  }
}

void write_fake_session(const TemporaryDirectory& home) { write_fake_session(home.path()); }

}  // namespace varnicle::test
