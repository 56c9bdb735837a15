// The JSON of the core's types, as the wire carries them (see contract.md).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/config.hpp"
#include "core/records/history.hpp"
#include "core/inspect/inspect.hpp"
#include "core/records/settings.hpp"
#include "core/updates/background.hpp"
#include "core/doctor/doctor.hpp"
#include "core/updates/plan.hpp"
#include "core/tasks/verdict.hpp"
#include "core/updates/update_check.hpp"
#include "core/updates/version_list.hpp"
#include "core/updates/updates.hpp"
#include "protocol/json_text.hpp"

namespace orvanta {

// A command that answers nothing answers null.
inline nlohmann::json to_json(Unit) { return nullptr; }
// A command that answers a text (a folder's path) answers it as a string.
inline nlohmann::json to_json(const std::string& text) { return text; }

// {"installed", "version", "error", "timed_out"}
nlohmann::ordered_json to_json(const Verification& v);
// [[toolId, verification], …]
nlohmann::ordered_json to_json(const std::vector<std::pair<std::string, Verification>>& all);
// [{"name", "required", "found", "satisfied"}, …]
nlohmann::ordered_json to_json(const std::vector<PrerequisiteCheck>& rows);
// {"os_type", "node_version", "python_version", "git_version"}
nlohmann::ordered_json to_json(const EnvInfo& info);

// {"name", "version", "copyright", "license", "description"}
nlohmann::ordered_json to_json(const AppInfo& info);
// Catalog records: generic objects with members sorted by name.
nlohmann::json to_json(const InstallCommand& method);
nlohmann::json to_json(const Prerequisite& prerequisite);
nlohmann::json to_json(const ToolInfo& tool);
nlohmann::json to_json(const ToolCatalog& catalog);
// Members sorted by name: {"apiKeyEnvVar", "configGuide", "toolId"} and
// {"envVar", "masked", "set", "toolId"}.
nlohmann::json to_json(const ToolConfig& config);
nlohmann::json to_json(const ApiKeyStatus& status);
// {"language": "zh" | "en" | null, "system_language": "zh" | "en"}
nlohmann::ordered_json to_json(const Settings& settings);
nlohmann::ordered_json to_json(const BackgroundChecks& checks);
// {"record_id", "task_id", "tool_id", "kind", "method_index", "script",
// "started_at", "ended_at", "exit_code", "outcome", "pid", "log_complete",
// "from_version", "to_version"}
nlohmann::ordered_json to_json(const HistoryRecord& record);
nlohmann::ordered_json to_json(const std::vector<HistoryRecord>& records);
// {"lines": [{"stream", "line", "time"}…], "next_offset": n or null}
nlohmann::ordered_json to_json(const LogPage& page);
// {"skipVersion", "ignoreUpdates", "minReleaseAgeDays"}
nlohmann::ordered_json to_json(const UpdatePolicy& policy);
// {"tool_id", "installed_version", "source", "latest_version",
// "offered_version", "update_available", "error", "held_back",
// "installed_released_at", "latest_released_at", "offered_released_at",
// "rollback_version"}; "held_back" is null or {"version", "reason", "until"}.
nlohmann::ordered_json to_json(const UpdateCheck& check);
nlohmann::ordered_json to_json(const std::vector<UpdateCheck>& checks);
// [{"version", "published_at", "prerelease", "installed", "engine_ok",
// "engines_node"}, …]
nlohmann::ordered_json to_json(const std::vector<VersionEntry>& versions);
// {"path", "resolved", "version", "source", "runs", "prefix"}
nlohmann::ordered_json to_json(const ToolCopy& copy);
nlohmann::ordered_json to_json(const std::vector<ToolCopy>& copies);
// {"tool_id", "kind", "method_index", "shell", "script", "env", "version",
// "running", "acts_on", "expected", "warnings"}
nlohmann::ordered_json to_json(const Plan& plan);
// {"copies", "prerequisites", "matching_methods", "findings"}
nlohmann::ordered_json to_json(const Diagnosis& diagnosis);

}  // namespace orvanta
