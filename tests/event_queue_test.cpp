#include "shell/event_queue.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvanta::shell {
namespace {

TEST(EventQueue, BatchesKeepOrderAndRespectTheSliceSize) {
  EventQueue q;
  EXPECT_TRUE(q.push("install:output:demo", R"({"line":"0"})"));
  for (int i = 1; i < 1000; ++i) {
    EXPECT_FALSE(q.push("install:output:demo", R"({"line":")" + std::to_string(i) + "\"}"));
  }
  std::string batch;
  int next = 0, batches = 0;
  while (q.take_batch(batch, 4096)) {
    ++batches;
    EXPECT_LE(batch.size(), 4096u);
    const auto events = nlohmann::json::parse(batch);
    for (const auto& e : events) {
      ASSERT_EQ(e[0], "install:output:demo");
      EXPECT_EQ(e[1]["line"], std::to_string(next++));
    }
  }
  EXPECT_EQ(next, 1000);
  EXPECT_GT(batches, 5);
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(q.empty());
}

TEST(EventQueue, AnEventLargerThanTheSliceStillGoesOut) {
  EventQueue q;
  const std::string big(10000, 'x');
  q.push("a", "{\"line\":\"" + big + "\"}");
  q.push("b\"quoted", "{}");
  std::string batch;
  ASSERT_TRUE(q.take_batch(batch, 100));
  EXPECT_EQ(nlohmann::json::parse(batch)[0][1]["line"], big);
  ASSERT_TRUE(q.take_batch(batch, 100));
  EXPECT_EQ(nlohmann::json::parse(batch)[0][0], "b\"quoted");
}

}  // namespace
}  // namespace orvanta::shell
