// Install and uninstall tasks: the script runner, its output readers and exit
// watcher, and the three task commands.
#pragma once

#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "base/result.hpp"
#include "core/state.hpp"

namespace orvanta {

enum class TaskKind { Install, Uninstall };

const char* task_kind_text(TaskKind kind);  // "install" / "uninstall"

// Starts the script, registers it, emits the start event and starts the
// task's two readers and its exit watcher. Returns once the child runs; a
// start failure is emitted as the task's error event and returned.
Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind);

Result<TaskId> start_install(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                             std::uint64_t method_index);
Result<TaskId> start_uninstall(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                               std::uint64_t method_index);
Status cancel_install(InstallState& state, TaskId task_id);

}  // namespace orvanta
