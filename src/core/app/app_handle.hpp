// The seam between the back end and whatever shows it (the window, or the
// headless harness): events go out through emit() and what tasks tell through
// the task observer, shared state is reached
// through install_state(), and the handle owns its tasks, joining them before
// it goes, so a task may use it by reference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include "core/records/history.hpp"
#include "core/records/settings.hpp"
#include "core/tasks/state.hpp"
#include "core/tasks/task_events.hpp"
#include "core/tasks/task_group.hpp"

namespace orvanta {

class AppHandle {
 public:
  // Receives the event name and the payload as compact JSON text. It may be
  // called from any thread and must not block for long.
  using Emitter = std::function<void(const std::string& name, const std::string& payload)>;
  // The task history goes to `history_folder`, by default the user's state
  // folder; an empty one turns it off.
  explicit AppHandle(Emitter emitter, std::optional<std::filesystem::path> history_folder = {});

  // Fire and forget, the payload written as compact JSON text. A name outside
  // letters, digits, "-", "/", ":" and "_" is not delivered, so a hostile
  // tool id can never shape what the page runs.
  void emit_text(const std::string& name, const std::string& payload);
  // What the tasks tell (see task_events.hpp) goes to `observer`; without
  // one it goes nowhere. Set before any task starts.
  void set_task_observer(TaskObserver observer) { task_observer_ = std::move(observer); }
  void tell(const TaskEvent& event) const {
    if (task_observer_) task_observer_(event);
  }
  // The settings, each time they are announced (before they go out as an
  // event), to `observer`; without one, to nobody. Set before any command runs.
  using SettingsObserver = std::function<void(const Settings& settings)>;
  void set_settings_observer(SettingsObserver observer) { settings_observer_ = std::move(observer); }
  void tell(const Settings& settings) const {
    if (settings_observer_) settings_observer_(settings);
  }

  ~AppHandle();

  // Reads the user's environment (see platform::refresh_user_environment)
  // on a thread of its own, so that start-up never waits for it; commands
  // that come before it is done use what was known before.
  void refresh_user_environment_in_background();

  InstallState& install_state() { return state_; }
  TaskGroup& tasks() { return tasks_; }
  History& history() { return history_; }

  static bool is_valid_event_name(const std::string& name);

 private:
  Emitter emitter_;
  TaskObserver task_observer_;
  SettingsObserver settings_observer_;
  InstallState state_;
  History history_;
  std::thread refresher_;
  TaskGroup tasks_;  // last: its tasks use the members above until joined
};


}  // namespace orvanta
