// Install and uninstall tasks: the script runner, its output readers and exit
// watcher, and the task commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/app/app_handle.hpp"
#include "core/tasks/state.hpp"
#include "core/tasks/task_events.hpp"
#include "core/tasks/verdict.hpp"

namespace orvanta {

// Tasks that may run at once; a start beyond it is refused. Each task holds a
// process tree and three threads, and no user runs more than a handful.
inline constexpr std::size_t kMaxRunningTasks = 64;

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
  // How to find the tool's copies, for the verdict; none: the tool's
  // catalog record says (nothing for a tool the catalog does not have).
  std::optional<CopyQuery> copies;
  // The copies before the task, as its plan saw them; none: read at its
  // start.
  std::optional<std::vector<ToolCopy>> copies_before;
  // Variables the task's environment sets besides the user's own (npm's
  // prefix of the copy the task acts on).
  std::vector<std::pair<std::string, std::string>> env;
};

// Runs `script` in `shell` as a new task of `kind`; its id.
Result<TaskId> start_script_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                                 const std::string& tool_id, const std::string& shell,
                                 const std::string& script, TaskPlan plan = {});
Status cancel_install(InstallState& state, TaskId task_id);

// Which tools have a task running, across every process of the user: held
// while a task runs, so a second task for the tool is refused.
class ToolLock {
 public:
  ToolLock() = default;
  ToolLock(ToolLock&& other) noexcept { *this = std::move(other); }
  ToolLock& operator=(ToolLock&& other) noexcept;
  ToolLock(const ToolLock&) = delete;
  ToolLock& operator=(const ToolLock&) = delete;
  ~ToolLock() { release(); }

 private:
  void release();

  friend Result<ToolLock> hold_tool(AppHandle& app, const std::string& tool_id);
  std::string tool_id_;
  AppHandle* app_ = nullptr;
  std::shared_ptr<void> file_;
};
// "A task for this tool is already running" (tool_busy) while one runs.
Result<ToolLock> hold_tool(AppHandle& app, const std::string& tool_id);

}  // namespace orvanta
