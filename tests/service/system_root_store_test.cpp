// The request as the Windows program makes it: no CA file, the trust anchors
// from the system's root store, the chain and the host name checked by curl's
// OpenSSL. The test CA goes into the current user's root store for the test
// and comes out again, which only a wine prefix of the tests' own may have
// done to it: Windows itself would ask its user to confirm the new root.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "service/reset_credit_request.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/test_data.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/wine.hpp"

namespace varnicle::test {
namespace {

constexpr std::chrono::milliseconds TIMEOUT{5000};
constexpr std::string_view TOKEN = "tok-SECRET-5c1e";

std::vector<BYTE> der_of_pem_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string pem(std::istreambuf_iterator<char>(in), {});
  DWORD size = 0;
  if (pem.empty() ||
      !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

struct StoreClose {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// The test CA in the current user's root store for as long as it lives.
class TestCaInRootStore {
 public:
  TestCaInRootStore()
      : store_(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                               L"Root")) {
    const std::vector<BYTE> der = der_of_pem_file(test_ca_file());
    if (store_ == nullptr || der.empty()) {
      return;
    }
    if (!::CertAddEncodedCertificateToStore(store_.get(), X509_ASN_ENCODING, der.data(),
                                            static_cast<DWORD>(der.size()),
                                            CERT_STORE_ADD_REPLACE_EXISTING, &added_)) {
      added_ = nullptr;
      return;
    }
    // Written to the registry now, where the program's own opening of the
    // store reads it; otherwise only when this handle is closed.
    if (!::CertControlStore(store_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
      ::CertDeleteCertificateFromStore(added_);
      added_ = nullptr;
    }
  }
  ~TestCaInRootStore() {
    if (added_ != nullptr) {
      ::CertDeleteCertificateFromStore(added_);  // frees the context too
      ::CertControlStore(store_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
  }
  TestCaInRootStore(const TestCaInRootStore&) = delete;
  TestCaInRootStore& operator=(const TestCaInRootStore&) = delete;

  bool added() const { return added_ != nullptr; }

 private:
  Store store_;
  PCCERT_CONTEXT added_ = nullptr;
};

class SystemRootStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_under_wine()) {
      GTEST_SKIP() << "adds a root to the user's store: done only under wine, in the tests' "
                      "own prefix (Windows would ask its user to confirm it)";
    }
    root_ = std::make_unique<TestCaInRootStore>();
    ASSERT_TRUE(root_->added()) << "the test CA could not be added to the root store";
  }

  // The target the program has: no CA file.
  static ServiceTarget shipped_target(const TlsTestServer& server) {
    return ServiceTarget{server.url(), "", TIMEOUT};
  }

 private:
  ScopedEnvironment no_proxy_{"NO_PROXY", "*"};
  std::unique_ptr<TestCaInRootStore> root_;
};

// One test, not one per certificate: the store is the prefix's, shared by
// every process, and a second test's clean-up would take the root away from
// under the first when ctest runs them side by side.
TEST_F(SystemRootStore, TrustsItsRootsAndRefusesEveryOtherCertificateBeforeTheRequest) {
  {
    SCOPED_TRACE("a chain that ends in a root of the store");
    TlsTestServer server(reply(200, R"({"a":1})"));
    EXPECT_EQ(download_credit_snapshot(shipped_target(server), std::string(TOKEN), std::nullopt),
              parse_json(R"({"a":1})").as_object());
    EXPECT_EQ(server.requests().size(), 1u);
  }

  struct Case {
    std::string_view name;
    ServerCertificate certificate;
    std::string_view reason_mentions;  // a word of curl's reason
  };
  const Case cases[] = {
      {"self-signed", ServerCertificate::kSelfSigned, "certificate"},
      {"for another host name", ServerCertificate::kOtherHost, "127.0.0.1"},
      {"expired", ServerCertificate::kExpired, "expired"},
      {"from a root the store does not hold", ServerCertificate::kUntrustedRoot, "certificate"},
  };
  constexpr std::string_view PREFIX = "네트워크 요청 실패: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, R"({"a":1})"), c.certificate);
    try {
      download_credit_snapshot(shipped_target(server), std::string(TOKEN), std::nullopt);
      ADD_FAILURE() << "the request went through";
    } catch (const CheckFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kNetwork);
      EXPECT_EQ(failure.message().substr(0, PREFIX.size()), PREFIX) << failure.message();
      EXPECT_NE(failure.message().find(c.reason_mentions), std::string::npos) << failure.message();
    }
    ASSERT_TRUE(server.wait_until_idle());
    EXPECT_GE(server.connections(), 1) << "the server was never reached; the row proves nothing";
    EXPECT_TRUE(server.requests().empty()) << "the server read the request's head";
  }
}

}  // namespace
}  // namespace varnicle::test
