/*
 * Carries the typed calls over to the namespace's planning, task and update functions. An install
 * or uninstall is first planned and then started from that plan, so when planning fails its error
 * goes back and no task starts. Updates and roll backs hand the shared handle straight to their
 * own functions.
 */
#include "core/backend.hpp"

#include "core/tasks/tasks.hpp"
#include "core/updates/plan.hpp"

namespace orvanta {

Result<Plan> Backend::plan(const PlanRequest& request) const { return plan_task(*app_, request); }

Result<TaskId> Backend::start_planned(Plan plan) { return orvanta::start_planned(app_, std::move(plan)); }

Result<TaskId> Backend::start_install(const std::string& tool_id, std::uint64_t method_index) {
  Result<Plan> planned = plan(PlanRequest{tool_id, PlanAsk::Install, method_index, std::nullopt});
  if (!planned) return planned.err();
  return start_planned(std::move(planned.value()));
}

Result<TaskId> Backend::start_uninstall(const std::string& tool_id, std::uint64_t method_index) {
  Result<Plan> planned = plan(PlanRequest{tool_id, PlanAsk::Uninstall, method_index, std::nullopt});
  if (!planned) return planned.err();
  return start_planned(std::move(planned.value()));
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
  // The qualifier matters: inside the class the bare name finds this member first and would call
  // itself without end.
  std::vector<UpdateCheck> checks = orvanta::check_updates();
  // One reading of the history serves every tool.
  const auto records = app_->history().list(kHistoryMaxTasks);
  // A history that cannot be read costs only the roll back versions; the update rows are returned
  // all the same.
  if (!records) return checks;
  for (UpdateCheck& check : checks) {
    if (!check.installed) continue;
    if (const auto back = rollback_in(records.value(), check.tool_id)) check.rollback_version = back->back_to;
  }
  return checks;
}

}  // namespace orvanta
