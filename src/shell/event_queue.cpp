/*
 * Hands JSON events from producer threads to a consumer within a byte budget: push waits for room,
 * take_batch makes it, and close ends the waiting.
 */
#include "shell/event_queue.hpp"

#include "base/text.hpp"

namespace orvanta::shell {

void EventQueue::push(const std::string& name, const std::string& payload) {
  std::string item = "[";
  append_json_string(item, name);
  item += ',';
  // Inserted as it is, so the payload must already be valid JSON.
  item += payload;
  item += ']';
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] {
    return closed_ || bytes_ == 0 || bytes_ + item.size() <= capacity_;
  });
  if (closed_) return;
  bytes_ += item.size();
  items_.push_back(std::move(item));
}

bool EventQueue::take_batch(std::string& batch, std::size_t limit) {
  batch.clear();
  {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    batch += '[';
    bool first = true;
    // With limit 10 and items of 4 bytes, two fit (1 + 4 + 4 < 10); the comma and closing bracket
    // then bring the batch to 11.
    while (!items_.empty() && (first || batch.size() + items_.front().size() < limit)) {
      if (!first) batch += ',';
      batch += items_.front();
      bytes_ -= items_.front().size();
      items_.pop_front();
      first = false;
    }
    batch += ']';
  }
  room_.notify_all();
  return true;
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    bytes_ = 0;
  }
  room_.notify_all();
}

}  // namespace orvanta::shell
