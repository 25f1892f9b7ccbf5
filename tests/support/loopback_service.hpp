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

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/connect_proxy.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/tls_test_server.hpp"

namespace varnicle::test {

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
  // From now on tunnels go to a server of their own that plays `script` on
  // every connection (a status, a redirect, another body), until the next
  // answer or answer_with.
  void answer_with(Script script);
  // Created as soon as the next tunnel is agreed; empty for none.
  void signal_tunnel_with(const std::filesystem::path& file);

  std::string proxy_url() const { return proxy_.url(); }
  // Every request the answering server has read, in order.
  std::vector<RecordedRequest> requests() const { return answering_->requests(); }
  int tunnels() const { return proxy_.tunnels(); }

 private:
  TemporaryDirectory certificates_;
  ScopedEnvironment test_data_;  // the servers load their certificates from it
  std::unique_ptr<TlsTestServer> answering_;
  std::unique_ptr<TlsTestServer> silent_;
  std::vector<std::unique_ptr<TlsTestServer>> scripted_;
  ConnectProxy proxy_;
};

// Writes a credential file holding a fake token into `home`.
void write_fake_session(const std::filesystem::path& home);
void write_fake_session(const TemporaryDirectory& home);

}  // namespace varnicle::test
