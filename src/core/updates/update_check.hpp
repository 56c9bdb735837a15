// The update check: what each tool is on this machine (installed, its
// version, where it came from) and what its registry offers it under the
// tool's policy.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/tasks/app_handle.hpp"
#include "core/updates/registry.hpp"
#include "core/tasks/state.hpp"
#include "core/updates/updates.hpp"

namespace orvanta {

// How long a registry query may take. npm answers from its cache or over the
// network, where a slow mirror can take several seconds.
inline constexpr std::chrono::seconds kUpdateCheckTimeLimit{20};

struct UpdateCheck {
  std::string tool_id;
  bool installed = false;
  std::optional<Version> installed_version;  // when installed and readable
  std::optional<std::string> source;         // when installed
  std::optional<Version> latest;
  std::optional<Version> offered;
  std::optional<Err> error;
  std::optional<HeldBack> held_back;
  // When the registry says the installed, the latest and the offered version
  // were published, where it lists them.
  std::optional<std::chrono::system_clock::time_point> installed_published;
  std::optional<std::chrono::system_clock::time_point> latest_published;
  std::optional<std::chrono::system_clock::time_point> offered_published;
  // The tool's own command did not answer (it hung or flooded): whether it
  // is installed is not known. `error` says why.
  bool presence_unknown = false;
  // What a roll back would install (see last_rollback), while the tool is
  // installed.
  std::optional<Version> rollback_version;
};

// The checks of the named tools (each one a catalog id): npm's configuration
// (from its files, npm asked only where they cannot settle it) and then the
// registry, one request per package, side by side with Node.js's version and
// each tool's installed version (from npm's manifest where npm installed it,
// else its --version); each bounded.
std::vector<UpdateCheck> check_tool_updates(const std::vector<std::string>& tool_ids,
                                            std::chrono::milliseconds limit);

// One tool's check with what it read on the way: its package's document (or
// why there is none; nothing for a tool not on npm), the machine's Node.js
// and npm's global folder.
struct ToolSurvey {
  UpdateCheck check;
  std::optional<Result<PackageInfo>> package;
  std::optional<Version> node;
  std::optional<std::filesystem::path> npm_prefix;
};
ToolSurvey survey_tool(const std::string& tool_id, std::chrono::milliseconds limit);

// The answer of check_updates: every catalog tool, in catalog order.
std::vector<UpdateCheck> check_updates(std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

}  // namespace orvanta
