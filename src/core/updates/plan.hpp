// A task's plan, read before it runs and kept by it: the copy of the tool
// that runs now, the copy the method will act on, the version it installs,
// the outcome it is expected to have, and warnings where it will not reach
// the copy that runs, each with the choice that would. The window's
// confirmations, orvanta-cli's --dry-run and the Ansible collection's check
// mode read it; every task starts from one, so what they read is what runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/inspect/copies.hpp"
#include "core/app/app_handle.hpp"
#include "core/tasks/task_events.hpp"
#include "core/updates/rollback.hpp"
#include "core/updates/update_check.hpp"

namespace orvanta {

// What is asked for: an install (a method, or a version through npm), an
// uninstall (a method, or the one that removes the copy that runs), the
// offered update (or a version), or a roll back.
enum class PlanAsk { Install, Uninstall, Update, Rollback };

struct PlanRequest {
  std::string tool_id;
  PlanAsk ask = PlanAsk::Install;
  std::optional<std::uint64_t> method_index;
  std::optional<std::string> version;
};

// The copy a task acts on: the method's source, the copy it changes (none:
// it puts a new one in place) and, for npm, the prefix it installs into
// (none: npm's own).
struct PlanTarget {
  CopySource source = CopySource::Unknown;
  std::optional<std::string> path;
  std::optional<std::string> prefix;
};

// A fixed code, an English sentence, the values it is made of (for wording
// it in another language) and the choice that would reach the copy that
// runs: another method, or another version.
struct PlanWarning {
  std::string code;
  std::string message;
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<std::uint64_t> method_index;
  std::optional<std::string> version;
};

struct Plan {
  std::string tool_id;
  TaskKind kind = TaskKind::Install;
  std::optional<std::uint64_t> method_index;  // among this OS's methods of its kind
  std::string shell, script;                  // exactly what runs
  std::vector<std::pair<std::string, std::string>> env;  // set besides the user's own
  std::optional<std::string> version;         // what it installs, where known
  std::vector<ToolCopy> copies;               // as they are now
  CopyQuery copy_query;                       // how they were found, to find them again after
  PlanTarget acts_on;
  Outcome expected = Outcome::Installed;
  std::vector<PlanWarning> warnings;
  // For the task: the version it must leave running (none: any), and the
  // version a roll back leaves behind, skipped once it has succeeded.
  std::optional<std::string> expected_version;
  std::optional<std::string> skip_after;
};

// Looks only; "Tool not found", the method's and the update's refusals as
// the task commands give them. The registry is bounded by `limit`.
Result<Plan> plan_task(AppHandle& app, const PlanRequest& request,
                       std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

// Runs the plan as a task; its id.
Result<TaskId> start_planned(const std::shared_ptr<AppHandle>& app, Plan plan);

// Without `version`: the offered update; with one, that version (any the
// version list lists) through npm, past the update policy. A roll back goes
// back to the version the last update came from and then skips the one it
// left. Each planned and run as above.
Result<TaskId> start_update(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                            const std::optional<std::string>& version = std::nullopt,
                            std::chrono::milliseconds limit = kUpdateCheckTimeLimit);
Result<TaskId> start_rollback(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                              std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

// The copy that runs in a plan, or null.
inline const ToolCopy* plan_running(const Plan& plan) { return running_copy(plan.copies); }

}  // namespace orvanta
