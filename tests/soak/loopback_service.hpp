// The reset-credit service on this machine, for running the shipped program
// unchanged against it.
//
// The program always asks for RESET_CREDIT_ENDPOINT (a real host name) and
// trusts only the system's roots; it has no option to point it elsewhere. Two
// things that are the platform's, not the program's, bring it here instead:
//   - https_proxy names a CONNECT proxy on 127.0.0.1 that tunnels every
//     request for the service's host to a TlsTestServer on 127.0.0.1;
//   - that server shows a certificate for the service's host name, signed by a
//     CA made for this run, and this process (with its children) sees a private
//     mount namespace in which that CA alone is the system's CA bundle.
// libcurl, as Debian builds it, reads no environment variable for its trust
// roots (its CA file is compiled in and OpenSSL's SSL_CERT_FILE is not
// consulted), so the bundle itself is replaced, for this process tree only.
// Needs root or unprivileged user namespaces.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tls_test_server.hpp"

namespace varnicle::soak {

// The service's host, as the program's endpoint constant names it.
std::string service_host();

class TunnelProxy;

class LoopbackService {
 public:
  // `body`: the JSON every successful request gets. Throws std::runtime_error
  // when the certificates or the mount namespace cannot be set up.
  explicit LoopbackService(const std::string& body);
  ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  // Where the next tunnels go: the answering server, or one that reads the
  // request and never answers (until the client goes away).
  void answer(bool answering);
  // Created as soon as the next tunnel is agreed; empty for none.
  void signal_tunnel_with(const std::filesystem::path& file);

  std::string proxy_url() const;
  int tunnels() const;
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::unique_ptr<test::TlsTestServer> answering_;
  std::unique_ptr<test::TlsTestServer> silent_;
  std::unique_ptr<TunnelProxy> proxy_;
};

// A throw-away home with a credential file holding a fake token.
std::filesystem::path make_home(const std::filesystem::path& parent, const std::string& name);

// The environment of one run of the program under the soak probe.
std::vector<std::string> probed_environment(const std::filesystem::path& home,
                                            const std::string& proxy_url,
                                            const std::string& probe_library,
                                            const std::vector<std::string>& extra);

// VmRSS and VmHWM lines of a /proc/<pid>/status file, in KiB.
long status_kib(const std::string& status_text, const std::string& field);

}  // namespace varnicle::soak
