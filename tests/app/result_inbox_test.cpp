// The hand-over queue between the workers and the UI thread.
#include "app/result_inbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnicle::test {
namespace {

TEST(ResultInboxTest, TakesInTheOrderPutAndReturnsNullWhenEmpty) {
  ResultInbox inbox;
  EXPECT_EQ(inbox.try_take(), nullptr);
  inbox.put(std::make_unique<const BackgroundResult>(BackgroundResult{true, "첫째"}));
  inbox.put(std::make_unique<const BackgroundResult>(BackgroundResult{false, "둘째"}));
  auto first = inbox.try_take();
  auto second = inbox.try_take();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->succeeded);
  EXPECT_EQ(first->message, "첫째");
  EXPECT_FALSE(second->succeeded);
  EXPECT_EQ(second->message, "둘째");
  EXPECT_EQ(inbox.try_take(), nullptr);
}

// Eight threads each put 500 records numbered t * 500 + i, so all 4000 messages differ; for
// example, thread 2's fifth record is "1004".
TEST(ResultInboxTest, EveryRecordPutFromManyThreadsArrivesOnce) {
  // A shared_ptr, copied into each worker lambda, keeps the inbox alive for every thread.
  auto inbox = std::make_shared<ResultInbox>();
  constexpr int THREADS = 8;
  constexpr int EACH = 500;
  constexpr std::size_t ALL = std::size_t{THREADS} * EACH;
  std::vector<std::thread> workers;
  workers.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    workers.emplace_back([inbox, t] {
      for (int i = 0; i < EACH; ++i) {
        inbox->put(std::make_unique<const BackgroundResult>(
            BackgroundResult{true, std::to_string(t * EACH + i)}));
      }
    });
  }
  std::set<std::string> seen;
  // The deadline bounds draining, so a lost record fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.size() < ALL && std::chrono::steady_clock::now() < deadline) {
    if (auto result = inbox->try_take()) {
      // A false second from insert means the same message was taken twice.
      EXPECT_TRUE(seen.insert(result->message).second) << result->message;
    } else if (seen.size() < ALL) {
      // When the inbox is briefly empty, yielding lets workers run instead of spinning.
      std::this_thread::yield();
    }
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  // A record lost in `put` would only have run the loop out to its deadline.
  EXPECT_EQ(seen.size(), ALL);
  // With every worker joined, nothing more can arrive, so a further record here would be an extra
  // one.
  EXPECT_EQ(inbox->try_take(), nullptr);
}

}  // namespace
}  // namespace varnicle::test
