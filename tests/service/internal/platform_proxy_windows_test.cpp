// The request with the proxy of Internet Options, set the way Windows keeps
// it (the DefaultConnectionSettings value of the user's own registry), and
// with a PAC script on loopback: what WinHTTP answers is what the request does.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/internal/https_exchange.hpp"
#include "service/internal/messages.hpp"
#include "service/reset_credit_request.hpp"
#include "tests/support/check_failure_matchers.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/pac_server.hpp"
#include "tests/support/refusing_port.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/test_data.hpp"
#include "tests/support/tls_test_server.hpp"

namespace varnicle::test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds TIMEOUT{5000};

// The flags of Internet Options' connection settings.
constexpr std::uint32_t DIRECT = 0x1;
constexpr std::uint32_t MANUAL_PROXY = 0x2;
constexpr std::uint32_t SCRIPT_URL = 0x4;
constexpr std::uint32_t DETECT = 0x8;

constexpr wchar_t CONNECTIONS_KEY[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t SETTINGS_VALUE[] = L"DefaultConnectionSettings";

void append_u32(std::vector<BYTE>& blob, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    blob.push_back(static_cast<BYTE>(value >> shift));
  }
}

void append_text(std::vector<BYTE>& blob, std::string_view text) {
  append_u32(blob, static_cast<std::uint32_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

// The value as Internet Options write it: version, change counter, flags, the
// manual proxy, its bypass list and the script's URL, each after its length,
// then fields this program does not read.
std::vector<BYTE> connection_settings(std::uint32_t flags, std::string_view proxy,
                                      std::string_view bypass, std::string_view script_url) {
  std::vector<BYTE> blob;
  append_u32(blob, 0x46);
  append_u32(blob, 1);
  append_u32(blob, flags);
  append_text(blob, proxy);
  append_text(blob, bypass);
  append_text(blob, script_url);
  blob.resize(blob.size() + 32, 0);
  return blob;
}

// The user's connection settings replaced for one scope; the destructor puts
// back what was there, absence included.
class ScopedConnectionSettings {
 public:
  explicit ScopedConnectionSettings(const std::vector<BYTE>& blob) {
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS_KEY, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved_.emplace(size);
      RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, &type, saved_->data(), &size);
      saved_->resize(size);
    }
    set(blob);
  }
  ~ScopedConnectionSettings() {
    if (saved_) {
      set(*saved_);
    } else {
      RegDeleteValueW(key_, SETTINGS_VALUE);
    }
    RegCloseKey(key_);
  }
  ScopedConnectionSettings(const ScopedConnectionSettings&) = delete;
  ScopedConnectionSettings& operator=(const ScopedConnectionSettings&) = delete;

 private:
  void set(const std::vector<BYTE>& blob) {
    EXPECT_EQ(RegSetValueExW(key_, SETTINGS_VALUE, 0, REG_BINARY, blob.data(),
                             static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
};

// No proxy variable is set, so that the platform's settings are asked.
class InternetOptionsProxy : public ::testing::Test {
 protected:
  InternetOptionsProxy() {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      cleared_.push_back(std::make_unique<ScopedEnvironment>(name, std::nullopt));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedEnvironment>> cleared_;
};

std::string address_of(const ConnectProxy& proxy) {
  return "127.0.0.1:" + std::to_string(proxy.port());
}

TEST_F(InternetOptionsProxy, TheRequestGoesWhereTheSettingsAndTheirScriptSay) {
  // The proxy that must carry the request, and one that would fail it.
  ConnectProxy chosen(ConnectProxy::Mode::kTunnel);
  ConnectProxy refusing(ConnectProxy::Mode::kRefuse);
  const std::string chosen_address = address_of(chosen);
  const std::string refusing_address = address_of(refusing);
  enum class Manual { kNone, kChosen, kRefusing };
  enum class Script { kNone, kServed, kRefused };
  struct Case {
    std::string_view name;
    std::string_view bypass;  // of the manual proxy
    std::string pac;          // FindProxyForURL, for Script::kServed
    std::uint32_t flags;
    Manual manual;
    Script script;
    bool through_chosen;
    bool script_fetched;
  };
  const std::string picks_chosen_for_the_service =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == \"127.0.0.1\") return \"PROXY " +
      chosen_address + "\";\n  return \"PROXY " + refusing_address + "\";\n}\n";
  const Case cases[] = {
      {"the script's proxy for the service's host carries the request", "",
       picks_chosen_for_the_service, DIRECT | SCRIPT_URL, Manual::kNone, Script::kServed, true,
       true},
      {"the script's DIRECT goes around the manual proxy", "",
       PacServer::script_answering("DIRECT"), DIRECT | MANUAL_PROXY | SCRIPT_URL, Manual::kRefusing,
       Script::kServed, false, true},
      {"of the script's list the first proxy is taken", "",
       PacServer::script_answering("PROXY " + chosen_address + "; PROXY " + refusing_address),
       DIRECT | SCRIPT_URL, Manual::kNone, Script::kServed, true, true},
      {"a script that cannot be downloaded leaves it to the manual proxy", "", "",
       DIRECT | MANUAL_PROXY | SCRIPT_URL, Manual::kChosen, Script::kRefused, true, false},
      {"a script URL without its flag is not followed", "",
       PacServer::script_answering("PROXY " + refusing_address), DIRECT | MANUAL_PROXY,
       Manual::kChosen, Script::kServed, true, false},
      {"detection that finds no script leaves it to the manual proxy", "", "",
       DIRECT | MANUAL_PROXY | DETECT, Manual::kChosen, Script::kNone, true, false},
      {"detection that finds no script leaves it to the script's URL", "",
       picks_chosen_for_the_service, DIRECT | MANUAL_PROXY | SCRIPT_URL | DETECT, Manual::kRefusing,
       Script::kServed, true, true},
      {"the manual proxy", "", "", DIRECT | MANUAL_PROXY, Manual::kChosen, Script::kNone, true,
       false},
      {"the manual proxy's bypass list names the service's host", "localhost;127.0.0.1", "",
       DIRECT | MANUAL_PROXY, Manual::kRefusing, Script::kNone, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, R"({"a":1})"));
    const int tunnels_before = chosen.tunnels();
    std::unique_ptr<PacServer> pac;
    std::unique_ptr<RefusingPort> refused;
    std::string script_url;
    if (c.script == Script::kServed) {
      pac = std::make_unique<PacServer>(c.pac);
      script_url = pac->url();
    } else if (c.script == Script::kRefused) {
      refused = std::make_unique<RefusingPort>();
      script_url = "http://127.0.0.1:" + std::to_string(refused->port()) + "/proxy.pac";
    }
    const std::string manual = c.manual == Manual::kChosen     ? chosen_address
                               : c.manual == Manual::kRefusing ? refusing_address
                                                               : "";
    const ScopedConnectionSettings settings(
        connection_settings(c.flags, manual, c.bypass, script_url));
    try {
      download_credit_snapshot({server.url(), test_ca_file(), TIMEOUT}, "t0k", std::nullopt);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << failure.what();
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(chosen.tunnels() - tunnels_before, c.through_chosen ? 1 : 0);
    if (pac) {
      EXPECT_EQ(pac->requests() > 0, c.script_fetched);
    }
  }
  EXPECT_EQ(refusing.tunnels(), 0);
}

TEST_F(InternetOptionsProxy, AScriptURLThatNeverAnswersEndsTheCheckAtItsTimeLimit) {
  ConnectProxy chosen(ConnectProxy::Mode::kTunnel);
  TlsTestServer server(reply(200, "{}"));
  PacServer silent(PacServer::script_answering("DIRECT"), PacServer::Mode::kSilent);
  const ScopedConnectionSettings settings(connection_settings(
      DIRECT | MANUAL_PROXY | SCRIPT_URL, address_of(chosen), "", silent.url()));
  service_internal::ProxyFailure timed_out;
  timed_out.kind = service_internal::ProxyFailure::Kind::kResolutionTimedOut;
  EXPECT_CHECK_FAILURE(download_credit_snapshot({server.url(), test_ca_file(), milliseconds(1000)},
                                                "t0k", std::nullopt),
                       service_messages::proxy_failure(timed_out));
  // The script was asked for, so the wait was its.
  EXPECT_TRUE(silent.wait_for_requests(1, TIMEOUT));
  EXPECT_EQ(chosen.tunnels(), 0);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varnicle::test
