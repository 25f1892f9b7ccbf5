#include "service/internal/https_exchange.hpp"

#include <curl/curl.h>

#if !defined(_WIN32)
#include <openssl/ssl.h>
#endif

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "service/internal/system_proxy.hpp"
#include "service/internal/transfer_outcome.hpp"
#include "service/service_target.hpp"

namespace varnicle::service_internal {

namespace {

using Clock = std::chrono::steady_clock;

void ensure_curl_initialised() {
  // curl_global_init must run once before any handle exists and is not safe to
  // race; a function-local static gives both. It is never undone: the process
  // may make a request until it ends.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    throw HttpsExchangeError(curl_easy_strerror(init));
  }
}

struct EasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The state of one transfer. curl calls the callbacks on this thread, inside
// curl_easy_perform, so no locking is needed. What they find out for the
// judgement goes into `facts`; the rest is their own bookkeeping.
struct Transfer {
  CURL* handle = nullptr;
  Clock::duration timeout{};
  Clock::duration exchange_limit{};
  std::size_t body_limit = 0;
  Clock::time_point began{};    // the exchange, the proxy's resolution included
  Clock::time_point started{};  // curl's transfer
  Clock::time_point last_data{};
  curl_off_t last_dlnow = 0;
  bool connected = false;
  bool head_complete = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  TransferFacts facts;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_data = Clock::now();
  if (t.head_complete) {
    return n;  // trailers of a chunked body
  }
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {  // a 1xx head is followed by the real one
      t.head_complete = true;
      if (status > 299) {
        // Every redirect is refused here. Returning short ends the transfer
        // with this head, so even a curl told to follow redirects (this one is
        // not) would never send the request, and its token, to the address a
        // 3xx names. For any other error response the status is all that is
        // wanted: its body may be large and is never shown.
        t.facts.refused_status = status;
        return 0;
      }
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_data = Clock::now();
  std::string& body = t.facts.body;
  if (t.facts.refused_status != 0) {
    return 0;
  }
  const size_t room = t.body_limit + 1 - body.size();
  body.append(data, std::min(n, room));
  if (body.size() > t.body_limit) {
    // One byte past the limit settles the size failure; returning short makes
    // curl drop the connection instead of draining the rest.
    t.facts.too_large = true;
    return 0;
  }
  return n;
}

// The header and body callbacks only see whole header lines and decoded body
// bytes, so a server that sends its head or its chunk framing a few bytes at a
// time would look silent to them. curl reports every TLS record and every raw
// read it takes in to its debug function, which makes that the one place that
// sees each piece arrive. Only the kind of each report is looked at: the data
// of outgoing reports holds the request's headers and is never touched.
int on_debug(CURL*, curl_infotype type, char*, size_t, void* user) {
  switch (type) {
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
    case CURLINFO_SSL_DATA_IN:
      static_cast<Transfer*>(user)->last_data = Clock::now();
      break;
    default:
      break;
  }
  return 0;
}

// curl's own limits cannot express "no data for `timeout`" once connected (its
// low-speed limit is an average), so the last time data arrived is tracked
// here and the transfer is aborted when the wait outlasts the time-out. The
// whole exchange has a limit of its own, or a server that sends a byte within
// every time-out (of chunk framing, which never reaches the body) would hold
// the check for ever. curl calls this at least once a second, so either limit
// is noticed within a second of running out.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (now - t.began >= t.exchange_limit) {
    t.facts.expired = TimeLimit::kWholeExchange;
    return 1;
  }
  if (!t.connected) {
    // Until the TLS session with the server stands, the connect time-out rules.
    curl_off_t connected_after = 0;
    if (curl_easy_getinfo(t.handle, CURLINFO_APPCONNECT_TIME_T, &connected_after) != CURLE_OK ||
        connected_after <= 0) {
      return 0;
    }
    t.connected = true;
    t.last_data = std::max(t.last_data, t.started + std::chrono::microseconds(connected_after));
  }
  if (dlnow != t.last_dlnow) {
    t.last_dlnow = dlnow;
    t.last_data = now;
  }
  if (now - t.last_data >= t.timeout) {
    t.facts.expired = TimeLimit::kWaitForData;
    return 1;
  }
  return 0;
}

#if !defined(_WIN32)
// With SSLKEYLOGFILE set when curl was initialised, curl's OpenSSL backend puts
// its key-log callback on every new TLS context, before it hands the context
// to this function: taking the callback off again keeps the secrets of this
// transfer's session, and so the token, out of that file. It touches nothing
// but this transfer's context, so a program that embeds the service keeps its
// own curl handles as they are.
CURLcode keep_session_secrets(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_ctx), nullptr);
  return CURLE_OK;
}

// Whether curl runs its transfers over OpenSSL, so that the context it passes
// is an SSL_CTX. In a build with several TLS backends curl names them all and
// puts all but the one in use in parentheses.
bool tls_backend_is_openssl() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->ssl_version == nullptr) {
      return false;
    }
    std::string_view names = info->ssl_version;
    for (std::size_t at = 0; at <= names.size();) {
      const std::size_t end = std::min(names.find(' ', at), names.size());
      if (names.substr(at, end - at).starts_with("OpenSSL/")) {
        return true;
      }
      at = end + 1;
    }
    return false;
  }();
  return openssl;
}
#endif

// The proxy settings curl may take for an https address, as written: the
// environment's, or the one the platform's settings chose.
std::vector<std::string> proxy_settings_in_force(const ProxyChoice& choice) {
  if (choice.kind == ProxyChoice::Kind::kProxy) {
    return {choice.proxy};
  }
  return environment_proxy_settings();
}

class EasyOptions {
 public:
  explicit EasyOptions(CURL* handle) : handle_(handle) {}
  template <class Value>
  EasyOptions& set(CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(handle_, option, value);
    if (code != CURLE_OK) {
      throw HttpsExchangeError(curl_easy_strerror(code));
    }
    return *this;
  }

 private:
  CURL* handle_;
};

using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

HeaderList header_list(const std::vector<std::string>& header_lines) {
  HeaderList headers;
  for (const std::string& line : header_lines) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) {
      throw HttpsExchangeError("out of memory building the request");
    }
    static_cast<void>(headers.release());  // `extended` is the same list, grown by one
    headers.reset(extended);
  }
  return headers;
}

// Every option of the transfer, in one place: what is sent and where, how the
// peer is checked, how long connecting may take, and the callbacks that watch
// the transfer through `transfer`, and the proxy `proxy` chose. Also notes in
// `transfer` the proxy settings in force, whose credentials no reason may show.
void configure_transfer(CURL* handle, const ServiceTarget& target, curl_slist* headers,
                        const ProxyChoice& proxy, Transfer& transfer) {
  const long timeout_ms = std::max<long>(1, static_cast<long>(target.timeout.count()));
  EasyOptions options(handle);
  options.set(CURLOPT_ERRORBUFFER, transfer.error_buffer)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_URL, target.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      // No redirect is followed, whatever the policy: curl follows none, and
      // on_header ends the transfer at the end of every 3xx head. The protocol
      // and count limits only back that up.
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      .set(CURLOPT_MAXREDIRS, 0L)
      .set(CURLOPT_HTTPGET, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_HTTPHEADER, headers)
      // Our headers, the token above all, go to the server only, never to a proxy.
      .set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE))
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      // The body is judged as the bytes that were sent; nothing is decompressed.
      .set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
      .set(CURLOPT_HTTP_TRANSFER_DECODING, 1L)
      .set(CURLOPT_FRESH_CONNECT, 1L)
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      // Not left to the TLS library's configuration, which OPENSSL_CONF can
      // weaken to TLS 1.0 for the whole process.
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_CONNECTTIMEOUT_MS, timeout_ms)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, &transfer)
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, &transfer)
      // Verbose only switches on the reports to on_debug; with a debug
      // function set, curl writes none of them anywhere.
      .set(CURLOPT_DEBUGFUNCTION, on_debug)
      .set(CURLOPT_DEBUGDATA, &transfer)
      .set(CURLOPT_VERBOSE, 1L)
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, on_progress)
      .set(CURLOPT_XFERINFODATA, &transfer);
  if (!target.ca_file.empty()) {
    options.set(CURLOPT_CAINFO, target.ca_file.c_str());
  } else {
#if defined(_WIN32)
    // OpenSSL on Windows has no store of its own; use the system's roots.
    options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
#if !defined(_WIN32)
  if (tls_backend_is_openssl()) {
    options.set(CURLOPT_SSL_CTX_FUNCTION, keep_session_secrets);
  }
#endif
  switch (proxy.kind) {
    case ProxyChoice::Kind::kProxy:
      options.set(CURLOPT_PROXY, proxy.proxy.c_str());
      break;
    case ProxyChoice::Kind::kDirect:
      // An empty proxy is curl's "none", whatever the environment says.
      options.set(CURLOPT_PROXY, "");
      break;
    case ProxyChoice::Kind::kEnvironment:
    case ProxyChoice::Kind::kResolutionTimedOut:
      break;
  }
  transfer.facts.proxy_settings = proxy_settings_in_force(proxy);
}

// Adds what only curl still knows once the transfer is over: its result, how
// far connecting came and what a proxy answered, and for a cut 3xx where it
// pointed.
void record_result(CURL* handle, CURLcode code, Transfer& transfer) {
  TransferFacts& facts = transfer.facts;
  facts.code = code;
  const auto time_after = [handle](CURLINFO info) {
    curl_off_t after = 0;
    return curl_easy_getinfo(handle, info, &after) == CURLE_OK ? after : curl_off_t{0};
  };
  facts.tls_established = time_after(CURLINFO_APPCONNECT_TIME_T) > 0;
  facts.tcp_connected = time_after(CURLINFO_CONNECT_TIME_T) > 0;
  long connect_code = 0;
  if (curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK) {
    facts.connect_code = connect_code;
  }
  long socks_error = 0;
  if (curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &socks_error) == CURLE_OK) {
    facts.socks_error = static_cast<int>(socks_error);
  }
  facts.no_proxy = environment_no_proxy();
  if (facts.refused_status >= 300 && facts.refused_status <= 399) {
    char* redirect_url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect_url) == CURLE_OK &&
        redirect_url != nullptr) {
      facts.redirect_location = redirect_url;
    }
  }
  facts.error_text = transfer.error_buffer;
}

}  // namespace

ExchangeOutcome perform_https_get(const ServiceTarget& target,
                                  const std::vector<std::string>& header_lines,
                                  std::size_t body_limit, const RejectRedirects& redirects) {
  ensure_curl_initialised();
  const Clock::time_point began = Clock::now();
  // Before any connection: the proxy may take the platform's automatic
  // configuration, bounded like connecting, and counted in the whole
  // exchange's limit.
  const ProxyChoice proxy = choose_proxy(target.url, target.timeout);
  if (proxy.kind == ProxyChoice::Kind::kResolutionTimedOut) {
    ExchangeOutcome outcome;
    outcome.kind = ExchangeOutcome::Kind::kProxyFailure;
    outcome.proxy_failure.kind = ProxyFailure::Kind::kResolutionTimedOut;
    return outcome;
  }
  // Declared before the handle, so that the handle, which points into both,
  // is always freed first.
  Transfer transfer;
  HeaderList headers = header_list(header_lines);
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) {
    throw HttpsExchangeError("could not create a curl handle");
  }
  transfer.handle = easy.get();
  transfer.timeout = target.timeout;
  transfer.exchange_limit = WHOLE_EXCHANGE_TIMEOUTS * target.timeout;
  transfer.body_limit = body_limit;
  configure_transfer(easy.get(), target, headers.get(), proxy, transfer);

  transfer.began = began;
  transfer.started = transfer.last_data = Clock::now();
  const CURLcode code = curl_easy_perform(easy.get());
  record_result(easy.get(), code, transfer);

  // The connection is gone before anything is judged.
  easy.reset();
  headers.reset();
  return classify_transfer(std::move(transfer.facts), target.url, redirects);
}

}  // namespace varnicle::service_internal
