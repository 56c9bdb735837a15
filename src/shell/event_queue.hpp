// Events on their way from any back-end thread to the page. They are taken
// out in batches, in order, each batch one JSON array of [name, payload]
// pairs, so the page receives many events per call but still one event per
// line. The queue holds at most a few megabytes: a producer that outruns the
// page waits for room, so nothing is dropped while the window is open.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace orvanta::shell {

class EventQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 4 * 1024 * 1024;

  explicit EventQueue(std::size_t capacity_bytes = kDefaultCapacity) : capacity_(capacity_bytes) {}

  // Waits while the queue is full (an event larger than the capacity waits
  // for an empty queue). After close() it drops the event and returns at once.
  void push(const std::string& name, const std::string& payload);

  // Moves queued events into `batch` as JSON text until about `limit` bytes
  // (at least one event), making room for waiting producers. Returns false,
  // leaving `batch` empty, when nothing is queued.
  bool take_batch(std::string& batch, std::size_t limit);

  bool empty() const;

  // Nobody will take events any more: drops what is queued, releases every
  // waiting producer, and makes later pushes drop their event.
  void close();

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> items_;  // each "[name,payload]"; guarded by mutex_
  std::size_t bytes_ = 0;          // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
};

}  // namespace orvanta::shell
