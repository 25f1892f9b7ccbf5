#include "tests/app/viewer_test_support.hpp"

#include <pthread.h>

namespace varnicle::test {

CheckStages recording_stages(const std::shared_ptr<StageLog>& log, const std::string& report,
                             bool gated) {
  return CheckStages{
      .read =
          [log, gated] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
              std::lock_guard lock(log->mutex);
              if (log->reads == 0) {
                log->first_read = std::chrono::steady_clock::now();
              }
              log->thread_name = name;
              log->thread_id = std::this_thread::get_id();
            }
            ++log->reads;
            if (gated) {
              log->gate.wait();
            }
            return SessionTokens{"token-value", std::string("account-value")};
          },
      .download =
          [log](const std::string& token, const std::optional<std::string>& account_id) {
            std::lock_guard lock(log->mutex);
            log->token = token;
            log->account_id = account_id;
            return JsonObject{};
          },
      .render =
          [log, report](const JsonObject&) {
            ++log->finished;
            return report;
          },
      .clock = fixed_clock,
  };
}

void ViewerTest::TearDown() {
  // Let every held worker finish, so none outlives the state it points at.
  log_->gate.open();
  viewer_.reset();
  delete window_.data();
}

ResetCreditViewer& ViewerTest::open_viewer(CheckStages stages) {
  window_ = new QWidget;
  viewer_ = std::make_unique<ResetCreditViewer>(window_, std::move(stages));
  window_->show();
  return *viewer_;
}

}  // namespace varnicle::test
