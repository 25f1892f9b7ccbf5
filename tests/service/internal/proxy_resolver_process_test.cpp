// The helper that asks libproxy, run as the check runs it, against desktop
// settings in a folder of the test's and a PAC server on loopback. No request
// leaves the machine: the helper only reads settings and fetches the script.
#include "service/internal/proxy_resolver_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_target.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/desktop_proxy_settings.hpp"
#include "tests/support/pac_server.hpp"
#include "tests/support/process_view.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

using service_internal::ask_proxy_resolver;
using service_internal::ResolverAnswer;
using namespace std::chrono_literals;

constexpr const char* HELPER = VARNICLE_PROXY_RESOLVER;
constexpr std::string_view ENDPOINT = RESET_CREDIT_ENDPOINT;
// Long enough for libproxy to load its plugins (JavaScriptCore among them)
// under the sanitizers on a loaded machine.
constexpr auto TIME_LIMIT = 20s;

using ScopedVariables = std::vector<std::unique_ptr<ScopedEnvironment>>;

// "NAME=value" entries set until the result goes.
ScopedVariables set_variables(const std::vector<std::string>& entries) {
  ScopedVariables set;
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    set.push_back(
        std::make_unique<ScopedEnvironment>(entry.substr(0, equals), entry.substr(equals + 1)));
  }
  return set;
}

// The helper takes this process's environment: the developer's own desktop
// and proxy variables are out of it, each test sets its desktop's.
class ProxyResolverProcess : public ::testing::Test {
 protected:
  ProxyResolverProcess() {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
          "no_proxy", "NO_PROXY", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
          "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND", "XDG_CONFIG_HOME"}) {
      cleared_.push_back(std::make_unique<ScopedEnvironment>(name, std::nullopt));
    }
  }

 private:
  ScopedVariables cleared_;
};

TEST_F(ProxyResolverProcess, AnswersWhatTheDesktopSettingsSay) {
  const PacServer pac_proxy(PacServer::script_answering("PROXY 127.0.0.1:3130; DIRECT"));
  const PacServer pac_direct(PacServer::script_answering("DIRECT"));
  struct Case {
    std::string_view name;
    std::function<std::vector<std::string>(const std::filesystem::path&)> arrange;
    std::vector<std::string> first;  // the start of the answer
  };
  const auto gnome = [](const GnomeProxySettings& settings) {
    return [settings](const std::filesystem::path& home) {
      write_gnome_proxy_settings(home, settings);
      return gnome_session_environment(home);
    };
  };
  const Case cases[] = {
      {"GNOME, manual", gnome({"manual", "127.0.0.1", 3128, {}, {}}), {"http://127.0.0.1:3128"}},
      {"GNOME, manual, the host in ignore-hosts",
       gnome({"manual", "127.0.0.1", 3128, {"localhost", "chatgpt.com"}, {}}),
       {"direct://"}},
      {"GNOME, manual, other hosts in ignore-hosts",
       gnome({"manual", "127.0.0.1", 3128, {"localhost", "*.corp"}, {}}),
       {"http://127.0.0.1:3128"}},
      {"GNOME, no proxy", gnome({"none", {}, 0, {}, {}}), {"direct://"}},
      {"GNOME, automatic, a PAC script naming a proxy",
       gnome({"auto", {}, 0, {}, pac_proxy.url()}),
       {"http://127.0.0.1:3130", "direct://"}},
      {"GNOME, automatic, a PAC script saying DIRECT",
       gnome({"auto", {}, 0, {}, pac_direct.url()}),
       {"direct://"}},
      {"KDE, manual",
       [](const std::filesystem::path& home) {
         write_kde_proxy_settings(home, "127.0.0.1", 3129);
         return kde_session_environment(home);
       },
       {"http://127.0.0.1:3129"}},
      {"no desktop at all",
       [](const std::filesystem::path&) { return std::vector<std::string>{}; },
       {"direct://"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const ScopedVariables desktop = set_variables(c.arrange(home.path()));
    const ResolverAnswer answer = ask_proxy_resolver(HELPER, std::string(ENDPOINT), TIME_LIMIT);
    ASSERT_EQ(answer.kind, ResolverAnswer::Kind::kAnswered);
    ASSERT_GE(answer.proxies.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(answer.proxies.begin(),
                                       answer.proxies.begin() + static_cast<long>(c.first.size())),
              c.first);
  }
  EXPECT_GE(pac_proxy.requests(), 1);
  EXPECT_GE(pac_direct.requests(), 1);
}

// libproxy waits for a PAC URL that takes the connection and never answers
// for minutes and cannot be told to stop: the time limit is what ends it, and
// nothing of the helper, nor what libproxy started, is left afterwards.
TEST_F(ProxyResolverProcess, AStalledPacUrlIsKilledWithAllItStartedAtTheTimeLimit) {
  const PacServer stalled("", PacServer::Mode::kSilent);
  TemporaryDirectory home;
  write_gnome_proxy_settings(home.path(), {"auto", {}, 0, {}, stalled.url()});
  const ScopedVariables desktop = set_variables(gnome_session_environment(home.path()));
  const std::string marker = "VARNICLE_TEST_RUN=" + home.path().filename().string();
  const ScopedVariables marked = set_variables({marker});

  std::future<ResolverAnswer> answer = std::async(
      std::launch::async, [] { return ask_proxy_resolver(HELPER, std::string(ENDPOINT), 4s); });
  ASSERT_TRUE(stalled.wait_for_requests(1, TIME_LIMIT));
  // The helper, found while it waits for the script; it leads its own group.
  pid_t helper = 0;
  ASSERT_TRUE(wait_until(5s, [&] { return (helper = process_marked(HELPER, marker)) != 0; }));
  EXPECT_EQ(command_line_of(helper), (std::vector<std::string>{HELPER, std::string(ENDPOINT)}));

  ASSERT_EQ(answer.wait_for(TIME_LIMIT), std::future_status::ready);
  EXPECT_EQ(answer.get().kind, ResolverAnswer::Kind::kTimedOut);
  // The helper itself is reaped before the answer; what it started (libproxy's
  // pxgsettings) was killed with it and is reaped by init a moment later.
  EXPECT_TRUE(wait_until(5s, [helper] { return !process_group_exists(helper); }));
  EXPECT_TRUE(stalled.wait_until_idle(5s));
}

TEST_F(ProxyResolverProcess, AHelperThatCannotRunIsAFailure) {
  TemporaryDirectory folder;
  const std::filesystem::path not_a_program = folder.write("not-a-program", "#!/nonexistent\n");
  for (const std::filesystem::path& program : {folder.path() / "missing", not_a_program}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(ask_proxy_resolver(program, std::string(ENDPOINT), TIME_LIMIT).kind,
              ResolverAnswer::Kind::kFailed);
  }
}

}  // namespace
}  // namespace varnicle::test
