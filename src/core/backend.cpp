#include "core/backend.hpp"

#include "core/tasks/tasks.hpp"

namespace orvanta {

Result<TaskId> Backend::start_install(const std::string& tool_id, std::uint64_t method_index) {
  return start_task(app_, TaskKind::Install, tool_id, method_index);
}

Result<TaskId> Backend::start_uninstall(const std::string& tool_id, std::uint64_t method_index) {
  return start_task(app_, TaskKind::Uninstall, tool_id, method_index);
}

Result<TaskId> Backend::start_update(const std::string& tool_id,
                                     const std::optional<std::string>& version) {
  return orvanta::start_update(app_, tool_id, version);
}

Result<TaskId> Backend::start_rollback(const std::string& tool_id) {
  return orvanta::start_rollback(app_, tool_id);
}

Status Backend::cancel_task(TaskId task_id) { return cancel_install(app_->install_state(), task_id); }

std::vector<UpdateCheck> Backend::check_updates() const {
  std::vector<UpdateCheck> checks = orvanta::check_updates();
  // One reading of the history serves every tool.
  const auto records = app_->history().list(kHistoryMaxTasks);
  if (!records) return checks;
  for (UpdateCheck& check : checks) {
    if (!check.installed) continue;
    if (const auto back = rollback_in(records.value(), check.tool_id)) check.rollback_version = back->back_to;
  }
  return checks;
}

}  // namespace orvanta
