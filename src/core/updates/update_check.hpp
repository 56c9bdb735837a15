// Keeping the tools current: where each installed tool came from, what its
// registry offers under the tool's policy, and the update task.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>


#include "base/result.hpp"
#include "core/tasks/app_handle.hpp"
#include "core/records/history.hpp"
#include "core/updates/npm_config.hpp"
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

// Where a command found as `path` and resolved to `resolved` came from, as
// classify_copy says: "npm", "script", "git" or "unknown".
std::string install_source(const std::filesystem::path& path, const std::filesystem::path& resolved,
                           const std::string& package, const std::filesystem::path& home,
                           const std::vector<std::string>& places);

// The biggest package.json read for an installed version.
inline constexpr std::size_t kMaxManifestSize = std::size_t{1} << 20;

// The version in an installed package's manifest, when it is the manifest of
// `package`.
std::optional<Version> read_manifest_version(const std::filesystem::path& manifest,
                                             const std::string& package);

// What `npm config ls -l --json` says, or why it says nothing.
Result<NpmConfig> query_npm_config(std::chrono::milliseconds limit);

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

// One version of a tool's npm package, as the version list shows it.
struct VersionEntry {
  Version version;
  std::chrono::system_clock::time_point published;
  bool prerelease = false;
  bool installed = false;   // the version installed now
  bool engine_ok = true;    // false: the machine's Node.js is outside `engines_node`
  std::optional<std::string> engines_node;
};

// The longest version list: every version the registry has, within a bound
// that keeps a hostile document from filling the answer (the tools publish a
// version every few days; a decade of that is well under it).
inline constexpr std::size_t kMaxVersionsListed = 20000;

// The package's versions, newest first, at most kMaxVersionsListed, marked
// against what is installed and the machine's Node.js (`node`, when known).
std::vector<VersionEntry> version_entries(const PackageInfo& package,
                                          const std::optional<Version>& installed,
                                          const std::optional<Version>& node);

// The tool's versions as the registry lists them, asked as the update check
// asks it; "No version list for this tool" for a tool not on npm.
Result<std::vector<VersionEntry>> list_versions(const std::string& tool_id,
                                                std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

// What undoing the tool's last succeeded update that changed its version
// means: going back to the version it updated from.
struct Rollback {
  Version back_to;  // the update's from_version
  Version undone;   // the update's to_version
};
std::optional<Rollback> last_rollback(History& history, const std::string& tool_id);
// The same, from records newest first.
std::optional<Rollback> rollback_in(const std::vector<HistoryRecord>& newest_first,
                                    const std::string& tool_id);

}  // namespace orvanta
