// The seam between the back end and whatever shows it (the window, or the
// headless harness): events go out through emit(), shared state is reached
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

#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/json_text.hpp"
#include "core/state.hpp"
#include "core/task_group.hpp"

namespace orvanta {

// Many events of one name, in order. Event i's payload is `head`, then the
// i-th line of `lines` (each line ends with LF; compact JSON text never holds
// one), then `tail`. A task's output lines share everything but the line
// itself, so each line is written once, for the log and the events alike.
struct EventBatch {
  const std::string* name = nullptr;
  std::string head, tail;
  std::string lines;
  std::vector<std::uint32_t> ends;  // where each line's LF is

  void add(std::string_view line) {
    lines += line;
    end_line();
  }
  // Ends a line written straight into `lines`.
  void end_line() {
    ends.push_back(static_cast<std::uint32_t>(lines.size()));
    lines += '\n';
  }
  bool empty() const { return lines.empty(); }
  std::size_t count() const { return ends.size(); }
  // Calls f(std::string_view line) for each line, without its LF.
  template <class F>
  void for_each_line(F&& f) const {
    std::size_t start = 0;
    for (const std::uint32_t end : ends) {
      f(std::string_view(lines).substr(start, end - start));
      start = end + 1;
    }
  }
};

class AppHandle {
 public:
  // Receives the event name and the payload as compact JSON text. It may be
  // called from any thread and must not block for long.
  using Emitter = std::function<void(const std::string& name, const std::string& payload)>;
  // Receives many events of one name at once, in order (see EventBatch). For
  // a receiver that writes them out, one hand-over per batch rather than per
  // line.
  using BatchEmitter = std::function<void(const EventBatch& batch)>;

  // The task history goes to `history_folder`, by default the user's state
  // folder; an empty one turns it off.
  explicit AppHandle(Emitter emitter, std::optional<std::filesystem::path> history_folder = {});

  // Fire and forget. A name outside letters, digits, "-", "/", ":" and "_" is
  // not delivered, so a hostile tool id can never shape what the page runs.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);
  // The same with the payload already written as compact JSON text.
  void emit_text(const std::string& name, const std::string& payload);
  // To the batch emitter if there is one, else one by one to the emitter.
  void emit_batch(const EventBatch& batch);
  // Set before any task starts.
  void set_batch_emitter(BatchEmitter emitter) { batch_emitter_ = std::move(emitter); }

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
  BatchEmitter batch_emitter_;
  InstallState state_;
  History history_;
  std::thread refresher_;
  TaskGroup tasks_;  // last: its tasks use the members above until joined
};


}  // namespace orvanta
