// Counts pieces of work in flight so that a host can wait until none is left
// (the harness's replies, the window's tasks after it closes).
#pragma once

#include <condition_variable>
#include <mutex>

namespace orvanta {

class WaitGroup {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++live_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0) idle_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return live_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  long live_ = 0;  // guarded by mutex_
};

}  // namespace orvanta
