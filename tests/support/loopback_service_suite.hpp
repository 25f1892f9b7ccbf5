// A GoogleTest fixture whose tests share one LoopbackService with the
// three-credit answer, made once for the suite. Where it cannot be made (no
// root, no private mount namespace), every test of the suite is skipped and
// says why.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/loopback_service.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {

class LoopbackServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      service_ = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
    } catch (const std::runtime_error& e) {
      why_no_service_ = e.what();
    }
  }
  static void TearDownTestSuite() { service_.reset(); }

  // Skips the test without a service; otherwise it answers, as after start.
  void SetUp() override {
    if (!service_) {
      GTEST_SKIP() << "no loopback service here: " << why_no_service_;
    }
    service_->answer(true);
  }

  static LoopbackService& service() { return *service_; }

 private:
  static inline std::unique_ptr<LoopbackService> service_;
  static inline std::string why_no_service_;
};

}  // namespace varnicle::test
