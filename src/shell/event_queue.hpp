// Events on their way from any back-end thread to the page. They are taken
// out in batches, in order, each batch one JSON array of [name, payload]
// pairs, so the page receives many events per call but still one event per
// line.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace orvanta::shell {

class EventQueue {
 public:
  // Returns true when the queue was empty, i.e. the caller should schedule a flush.
  bool push(const std::string& name, const std::string& payload);

  // Moves queued events into `batch` as JSON text until about `limit` bytes
  // (at least one event). Returns false, leaving `batch` empty, when nothing is queued.
  bool take_batch(std::string& batch, std::size_t limit);

  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> items_;  // each "[name,payload]"; guarded by mutex_
};

}  // namespace orvanta::shell
