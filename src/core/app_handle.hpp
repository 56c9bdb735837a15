// The seam between the back end and whatever shows it (the window, or the
// headless harness): events go out through emit(), shared state is reached
// through install_state(). Task threads hold the handle by shared_ptr.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/state.hpp"

namespace orvanta {

// Counts the threads of running tasks, so a host can wait until every task
// has reported its end and drained its output before it exits.
class TaskThreads {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++live_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return live_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  long live_ = 0;  // guarded by mutex_
};

class AppHandle {
 public:
  // Receives the event name and the payload as compact JSON text. It may be
  // called from any thread and must not block for long.
  using Emitter = std::function<void(const std::string& name, const std::string& payload)>;

  explicit AppHandle(Emitter emitter) : emitter_(std::move(emitter)) {}

  // Fire and forget. A name outside letters, digits, "-", "/", ":" and "_" is
  // not delivered, so a hostile tool id can never shape what the page runs.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);
  // The same with the payload already written as compact JSON text.
  void emit_text(const std::string& name, const std::string& payload);

  InstallState& install_state() { return state_; }
  TaskThreads& task_threads() { return threads_; }

  static bool is_valid_event_name(const std::string& name);

 private:
  Emitter emitter_;
  InstallState state_;
  TaskThreads threads_;
};

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on.
std::string to_text(const nlohmann::json& value);
std::string to_text(const nlohmann::ordered_json& value);

}  // namespace orvanta
