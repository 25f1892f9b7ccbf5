// A scripted HTTPS server on 127.0.0.1 for the service tests and the soak.
//
// Each test says declaratively what the server does on every connection: how
// the TLS handshake goes, then, after reading the request head, a list of
// steps (send bytes, pause, stall, close, reset, an endless body). The server
// records every request it read and counts connections, so a test can check
// what went on the wire and that nothing reached the server at all.
//
// Everything runs on one io_context thread inside the test process. Every wait
// of the server is bounded (pauses by their length, stalls by the client going
// away or by the server's destruction, endless bodies by a byte cap), and the
// destructor stops all of it.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace varnicle::test {

inline constexpr std::string_view ENDPOINT_PATH = "/backend-api/wham/rate-limit-reset-credits";

// Steps the server takes on a connection after it has read the request head.
struct Send {
  std::string bytes;  // raw bytes, status line and framing included
};
struct Pause {
  std::chrono::milliseconds duration;
};
// Sends nothing more and reads until the client goes away (at most 10 s).
struct Stall {};
// close_notify, then the TCP connection is closed.
struct Close {};
// The TCP connection is reset (RST), with no close_notify.
struct Reset {};
// Sends `piece`-byte chunks of 'x' with chunked framing until the client stops
// reading or `cap` bytes went out; records how many bytes it wrote.
struct EndlessChunkedBody {
  std::size_t piece = 16384;
  std::size_t cap = 64u << 20;
};
// Sends `bytes` every `every` until the client goes away or `longest` has
// passed: a server that is never silent for long and never done.
struct Drip {
  std::string bytes;
  std::chrono::milliseconds every;
  std::chrono::milliseconds longest = std::chrono::seconds(20);
};
using Step = std::variant<Send, Pause, Stall, Close, Reset, EndlessChunkedBody, Drip>;

enum class Handshake {
  kComplete,     // a normal TLS handshake with the server's certificate
  kNeverAnswer,  // accepts TCP, reads the ClientHello and never answers (for 10 s at most)
  kOnlyTls11,    // a normal handshake, but TLS 1.1 is the one version offered
};

struct Script {
  Handshake handshake = Handshake::kComplete;
  std::vector<Step> steps;
};

// Response heads and whole scripted replies.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
std::string response_head(int status, const HeaderList& headers = {});
// A Content-Length framed reply, then a clean close.
Script reply(int status, const std::string& body, const HeaderList& headers = {});
// A chunked reply of `chunks`, each sent after `gap`, then a clean close.
Script chunked_reply(int status, const std::vector<std::string>& chunks,
                     std::chrono::milliseconds gap = std::chrono::milliseconds(0));
// A body framed by the end of the connection (no Content-Length), then a clean close.
Script close_delimited_reply(int status, const std::string& body);
// Wraps `payload` as one HTTP chunk.
std::string chunk(std::string_view payload);

struct RecordedRequest {
  std::string request_line;
  HeaderList headers;  // names as sent; values exactly as sent after ": "
};

// The certificates of tests/data/service (make_certificates.sh there).
enum class ServerCertificate {
  kTrusted,        // localhost and 127.0.0.1, by the test CA
  kSelfSigned,     // the same names, signed by itself
  kOtherHost,      // another host name, by the test CA
  kExpired,        // the same names as kTrusted, by the test CA, expired in 2020
  kUntrustedRoot,  // the same names, by a CA that nothing trusts (sent along)
};

// Loads its certificate and key from service_test_data() (test_data.hpp).
class TlsTestServer {
 public:
  explicit TlsTestServer(Script script,
                         ServerCertificate certificate = ServerCertificate::kTrusted);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // https://127.0.0.1:<port><path>
  std::string url(std::string_view path = ENDPOINT_PATH) const;

  std::vector<RecordedRequest> requests() const;
  int connections() const { return listener_.connections(); }
  // Bytes the last EndlessChunkedBody step managed to write.
  std::size_t endless_bytes_written() const;
  // Waits until every accepted connection has ended; false at the deadline.
  bool wait_until_idle(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    return listener_.wait_until_idle(deadline);
  }

 private:
  struct Record;
  Script script_;
  std::unique_ptr<Record> record_;
  boost::asio::ssl::context tls_;
  LoopbackListener listener_;  // last: its sessions use everything above
};

}  // namespace varnicle::test
