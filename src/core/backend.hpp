// The back end's front door: every command of the window, orvanta-headless
// and orvanta-cli as a typed call. The protocol floor reads the wire's
// arguments into these calls and writes their answers; orvanta-cli calls them
// directly. Failures are values with a code (see base/error_code.hpp).
//
// Threads: any call may come from any thread. Probes and verifications run
// other programs and take up to their time limits; the task starts return
// once the task runs, and what it does afterwards goes to the application's
// task observer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/app/app_handle.hpp"
#include "core/bundles/apply.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/config.hpp"
#include "core/records/history.hpp"
#include "core/inspect/inspect.hpp"
#include "core/catalog/language.hpp"
#include "core/records/settings.hpp"
#include "core/updates/background.hpp"
#include "core/doctor/doctor.hpp"
#include "core/updates/plan.hpp"
#include "core/updates/rollback.hpp"
#include "core/updates/update_check.hpp"
#include "core/updates/version_list.hpp"
#include "core/updates/updates.hpp"

namespace orvanta {

class Backend {
 public:
  // Every probe and verification is bounded by `probe_limit`.
  explicit Backend(std::shared_ptr<AppHandle> app,
                   std::chrono::milliseconds probe_limit = kProbeTimeLimit)
      : app_(std::move(app)), probe_limit_(probe_limit) {}

  AppHandle& app() { return *app_; }
  const std::shared_ptr<AppHandle>& shared_app() const { return app_; }

  // The catalog and what it says of one tool.
  AppInfo app_info(Language language) const { return get_app_info(language); }
  OsType os_type() const { return get_os_type(); }
  ToolCatalog all_tools(Language language) const { return get_all_tools(language); }
  Result<ToolConfig> config(const std::string& tool_id, Language language) const {
    return get_config(tool_id, language);
  }
  Result<ApiKeyStatus> api_key_status(const std::string& tool_id, Language language) const {
    return get_api_key_status(tool_id, language);
  }

  // The machine: each bounded by the probe time limit.
  Verification verify(const std::string& tool_id) const {
    return verify_install(tool_id, probe_limit_);
  }
  std::vector<std::pair<std::string, Verification>> verify_all() const {
    return verify_all_tools(probe_limit_);
  }
  std::vector<PrerequisiteCheck> prerequisites() const { return check_prerequisites(probe_limit_); }
  EnvInfo env_info() const { return get_env_info(probe_limit_); }
  // Which copy of the tool runs, what it hides and needs, what is wrong.
  Result<Diagnosis> diagnose(const std::string& tool_id) const { return diagnose_tool(tool_id); }

  // A task's plan: what it will act on, install and change, and where it
  // will not reach the copy that runs. Looks only.
  Result<Plan> plan(const PlanRequest& request) const;
  // Runs a plan as a task; what every start below does after planning.
  Result<TaskId> start_planned(Plan plan);

  // Tasks: the method `method_index` (of this OS's methods) run as a task;
  // its id. An update runs what the tool's source allows.
  Result<TaskId> start_install(const std::string& tool_id, std::uint64_t method_index);
  Result<TaskId> start_uninstall(const std::string& tool_id, std::uint64_t method_index);
  // Without `version` the offered update; with one, that version (see
  // orvanta::start_update). A roll back goes back to where the last update
  // came from and skips the version it leaves.
  Result<TaskId> start_update(const std::string& tool_id,
                              const std::optional<std::string>& version = std::nullopt);
  Result<TaskId> start_rollback(const std::string& tool_id);
  Status cancel_task(TaskId task_id);

  // Updates and their policies; each row says what a roll back would
  // install.
  std::vector<UpdateCheck> check_updates() const;
  Result<std::vector<VersionEntry>> versions(const std::string& tool_id) const {
    return list_versions(tool_id);
  }
  Result<UpdatePolicy> update_policy(const std::string& tool_id) const {
    return get_update_policy(tool_id);
  }
  Result<UpdatePolicy> change_policy(const std::string& tool_id, const PolicyChange& change) const {
    return set_update_policy(tool_id, change);
  }

  // The history: records newest first, a page of a task's log, its folder
  // (shown in the file manager, or where it is).
  Result<std::vector<HistoryRecord>> history(std::size_t limit) { return app_->history().list(limit); }
  Result<LogPage> read_log(const std::string& record_id, std::size_t offset, std::size_t limit) {
    return app_->history().read_log(record_id, offset, limit);
  }
  Status open_log_folder() { return app_->history().open_folder(); }
  Result<std::string> log_folder() { return app_->history().folder_path(); }

  // Bundles: this machine's tools as a file, and the plan of applying one,
  // of all its tools or of one afresh (see core/bundles/apply.hpp).
  ExportedBundle export_bundle() const { return export_machine(); }
  BundlePlan plan_bundle(const Bundle& bundle) { return orvanta::plan_bundle(*app_, bundle); }
  BundleStep plan_bundle_tool(const BundleTool& tool) { return orvanta::plan_bundle_tool(*app_, tool); }

  // The settings: none follows the system's language again.
  Settings settings() const { return get_settings(); }
  Result<Settings> change_settings(std::optional<Language> language) const {
    return set_settings(language);
  }

  // The check while the window is closed: its schedule (runs systemctl or
  // schtasks, so it takes a moment).
  BackgroundChecks background_checks() const { return get_background_checks(); }
  Result<BackgroundChecks> change_background_checks(bool on, bool at_login) const {
    return set_background_checks(on, at_login);
  }

 private:
  std::shared_ptr<AppHandle> app_;
  std::chrono::milliseconds probe_limit_;
};

}  // namespace orvanta
