// Install and uninstall tasks: the script runner, its output readers and exit
// watcher, and the task commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/state.hpp"

namespace orvanta {

enum class TaskKind { Install, Uninstall, Update };

// Tasks that may run at once; a start beyond it is refused. Each task holds a
// process tree and three threads, and no user runs more than a handful.
inline constexpr std::size_t kMaxRunningTasks = 64;

const char* task_kind_text(TaskKind kind);  // "install", "uninstall", "update"
// The first word of the task's event names: an update reports as an install,
// so whatever shows an install's progress shows an update's.
const char* task_event_prefix(TaskKind kind);
inline constexpr TaskKind kAllTaskKinds[] = {TaskKind::Install, TaskKind::Uninstall,
                                             TaskKind::Update};
// The second word of a task's event names, in the order they come: "start",
// an "output" per line, then "complete"; "error" when it could not start or
// its end could not be read.
inline constexpr const char* kTaskStart = "start";
inline constexpr const char* kTaskOutput = "output";
inline constexpr const char* kTaskComplete = "complete";
inline constexpr const char* kTaskError = "error";
inline constexpr const char* kTaskEvents[] = {kTaskStart, kTaskOutput, kTaskComplete, kTaskError};

// Starts the script, registers it, emits the start event and starts the
// task's two readers and its exit watcher. Returns once the child runs; a
// start failure is emitted as the task's error event and returned.
Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind);

// The task commands: the method `method_index` of this OS for the tool, run
// as a task of `kind`; its id.
Result<TaskId> start_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                          const std::string& tool_id, std::uint64_t method_index);
// Runs `script` in `shell` as a new task of `kind`; its id.
// `method_index`: the catalog method it runs, for the task's record.
// `expected_version`: the version an update installs. An update that exits 0
// succeeds only when the tool then answers with that version; its complete
// event carries it as "expected_version".
Result<TaskId> start_script_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                                 const std::string& tool_id, const std::string& shell,
                                 const std::string& script,
                                 std::optional<std::uint64_t> method_index,
                                 std::optional<std::string> expected_version = std::nullopt);
Status cancel_install(InstallState& state, TaskId task_id);

}  // namespace orvanta
