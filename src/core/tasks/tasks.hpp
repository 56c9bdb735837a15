// Install and uninstall tasks: the script runner, its output readers and exit
// watcher, and the task commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/tasks/app_handle.hpp"
#include "core/tasks/state.hpp"
#include "core/tasks/task_events.hpp"

namespace orvanta {

// Tasks that may run at once; a start beyond it is refused. Each task holds a
// process tree and three threads, and no user runs more than a handful.
inline constexpr std::size_t kMaxRunningTasks = 64;

const char* task_kind_text(TaskKind kind);  // "install", "uninstall", "update"

// Starts the script, registers it, tells of its start and starts the task's
// two readers and its exit watcher. Returns once the child runs; a start
// failure is told as the task's failure and returned.
Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind);

// The task commands: the method `method_index` of this OS for the tool, run
// as a task of `kind`; its id.
Result<TaskId> start_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                          const std::string& tool_id, std::uint64_t method_index);
// What a task is for, beyond its script: what its record and its end say.
struct TaskPlan {
  // The catalog method it runs, for the task's record.
  std::optional<std::uint64_t> method_index;
  // The version it installs: a task that exits 0 succeeds only when the tool
  // then answers with that version; its complete end carries it.
  std::optional<std::string> expected_version;
  // An update's verified version before it, for its record.
  std::optional<std::string> from_version;
  // Runs once the task has succeeded, before its end is told; a text it
  // returns is noted in the task's log (something that did not work out).
  std::function<std::optional<std::string>()> after_success;
};

// Runs `script` in `shell` as a new task of `kind`; its id.
Result<TaskId> start_script_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                                 const std::string& tool_id, const std::string& shell,
                                 const std::string& script, TaskPlan plan = {});
Status cancel_install(InstallState& state, TaskId task_id);

}  // namespace orvanta
