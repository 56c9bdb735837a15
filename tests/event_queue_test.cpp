/*
 * Checks a bounded queue that carries named events with JSON payloads from a producer to a
 * consumer. push adds an event and waits while the queue is full; take_batch fills a string with a
 * JSON array of [name, payload] pairs, or returns false when nothing is queued. close ends the
 * waiting and empties the queue.
 */
#include "shell/event_queue.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvanta::shell {
namespace {

TEST(EventQueue, BatchesKeepOrderAndRespectTheSliceSize) {
  EventQueue q;
  for (int i = 0; i < 1000; ++i) {
    q.push("install:output:demo", R"({"line":")" + std::to_string(i) + "\"}");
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
  // The pairs alone take at least 37,890 bytes, so slices of 4096 need ten batches or more; 5 is a
  // loose floor.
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
  // The first event exceeds the slice a hundredfold and goes out alone; held back, it would block
  // those behind it.
  ASSERT_TRUE(q.take_batch(batch, 100));
  EXPECT_EQ(nlohmann::json::parse(batch)[0][1]["line"], big);
  ASSERT_TRUE(q.take_batch(batch, 100));
  EXPECT_EQ(nlohmann::json::parse(batch)[0][0], "b\"quoted");
}

// A producer that outruns the consumer waits for room instead of growing the
// queue, and every event still arrives, in order.
TEST(EventQueue, AFullQueueHoldsTheProducerBackAndLosesNothing) {
  EventQueue q(1000);
  constexpr int kEvents = 2000;
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < kEvents; ++i) {
      q.push("e", "{\"n\":" + std::to_string(i) + "}");
      // Set after push returns, so an event still waiting for room is not counted.
      pushed = i + 1;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(pushed.load(), kEvents) << "the producer never waited";
  int next = 0;
  std::string batch;
  while (next < kEvents) {
    // False means empty for now, not finished, so the loop ends by count.
    if (!q.take_batch(batch, 300)) {
      std::this_thread::yield();
      continue;
    }
    for (const auto& e : nlohmann::json::parse(batch)) ASSERT_EQ(e[1]["n"], next++);
  }
  producer.join();
  EXPECT_TRUE(q.empty());
}

TEST(EventQueue, CloseReleasesAWaitingProducerAndDropsLaterEvents) {
  EventQueue q(100);
  q.push("e", std::string("{\"x\":\"") + std::string(200, 'x') + "\"}");  // alone: over the bound
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    q.push("e", "{}");
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  q.close();
  producer.join();
  // close also discards what was queued, here the oversized first event.
  EXPECT_TRUE(q.empty());
  q.push("e", "{}");
  std::string batch;
  EXPECT_FALSE(q.take_batch(batch, 100));
}

}  // namespace
}  // namespace orvanta::shell
