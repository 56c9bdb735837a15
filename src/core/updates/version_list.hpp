// A tool's versions as the version list shows them: every version its
// registry has, newest first, each marked against what is installed and the
// machine's Node.js.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/updates/registry.hpp"
#include "core/updates/update_check.hpp"
#include "core/versions/version.hpp"

namespace orvanta {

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

}  // namespace orvanta
