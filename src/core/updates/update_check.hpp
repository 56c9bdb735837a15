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
};

// Where a command found at `resolved` (links followed) came from: "npm"
// inside npm's global folder, "script" inside one of the vendor script's
// folders (relative to `home`), "git" inside a git checkout, else "unknown".
std::string install_source(const std::filesystem::path& resolved,
                           const std::optional<std::filesystem::path>& npm_prefix,
                           const std::filesystem::path& home,
                           const std::vector<std::string>& script_folders);

// The biggest package.json read for an installed version.
inline constexpr std::size_t kMaxManifestSize = std::size_t{1} << 20;

// The version in an installed package's manifest, when it is the manifest of
// `package`.
std::optional<Version> read_manifest_version(const std::filesystem::path& manifest,
                                             const std::string& package);

// What `npm config ls -l --json` says, or why it says nothing.
Result<NpmConfig> query_npm_config(std::chrono::milliseconds limit);

// The checks of the named tools (each one a catalog id): npm's configuration,
// Node.js's version and each tool's installed version (from npm's manifest
// where npm installed it, else its --version) side by side, then the
// registry, one request per package side by side; each bounded.
std::vector<UpdateCheck> check_tool_updates(const std::vector<std::string>& tool_ids,
                                            std::chrono::milliseconds limit);

// The answer of check_updates: every catalog tool, in catalog order.
std::vector<UpdateCheck> check_updates(std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

// Checks the tool afresh and runs the update its source allows as a task
// with an install's events; its id.
Result<TaskId> start_update(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                            std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

}  // namespace orvanta
