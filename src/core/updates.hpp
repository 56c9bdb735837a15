// Keeping the tools current: the update policy of each tool, stored in the
// user's settings file (see core/settings.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/version.hpp"

namespace orvanta {

struct UpdatePolicy {
  std::optional<std::string> skip_version;
  bool ignore_updates = false;
  std::uint64_t min_release_age_days = 0;
};

// A change to a policy: an absent member keeps the stored value.
struct PolicyChange {
  std::optional<std::optional<std::string>> skip_version;
  std::optional<bool> ignore_updates;
  std::optional<std::uint64_t> min_release_age_days;
};

// {"skipVersion", "ignoreUpdates", "minReleaseAgeDays"}, in that order.
nlohmann::ordered_json to_json(const UpdatePolicy& policy);

// The stored policy of a tool, defaults when none is stored. A file that
// cannot be read is renamed aside (never deleted), reported once on stderr,
// and counts as empty.
UpdatePolicy read_update_policy(const std::string& tool_id);

// Both answer the tool's policy, or "Tool not found"; setting one writes the
// file atomically, and a failed write is the answer.
Result<nlohmann::ordered_json> get_update_policy(const std::string& tool_id);
Result<nlohmann::ordered_json> set_update_policy(const std::string& tool_id,
                                                 const PolicyChange& change);

// What the registry says of a package: its `latest` dist-tag and when each
// version was published.
struct Release {
  Version version;
  std::chrono::system_clock::time_point published;
};
struct PackageInfo {
  Version latest;
  std::vector<Release> releases;
};

// Reads the answer of `npm view <package> dist-tags time --json`. Entries of
// "time" that are no version ("created", "modified") or carry no readable
// time are left out; a missing or unreadable `latest` is an error.
Result<PackageInfo> read_package_info(std::string_view npm_json);

// "2025-01-02T03:04:05.678Z" (UTC, fraction optional) as a time point.
std::optional<std::chrono::system_clock::time_point> read_utc_time(std::string_view text);

// The version offered to a tool installed at `installed`: the newest release
// without a pre-release tag, not newer than `latest`, newer than
// `installed`, not the skipped one and published at least the policy's days
// before `now`. Nothing when updates are ignored or no release qualifies.
std::optional<Version> offered_version(const Version& installed, const PackageInfo& package,
                                       const UpdatePolicy& policy,
                                       std::chrono::system_clock::time_point now);

}  // namespace orvanta
