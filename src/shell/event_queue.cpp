#include "shell/event_queue.hpp"

#include "base/text.hpp"

namespace orvanta::shell {

bool EventQueue::push(const std::string& name, const std::string& payload) {
  std::string item = "[";
  append_json_string(item, name);
  item += ',';
  item += payload;
  item += ']';
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
  return items_.size() == 1;
}

bool EventQueue::take_batch(std::string& batch, std::size_t limit) {
  batch.clear();
  std::lock_guard lock(mutex_);
  if (items_.empty()) return false;
  batch += '[';
  bool first = true;
  while (!items_.empty() && (first || batch.size() + items_.front().size() < limit)) {
    if (!first) batch += ',';
    batch += items_.front();
    items_.pop_front();
    first = false;
  }
  batch += ']';
  return true;
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

}  // namespace orvanta::shell
