// Keeping the tools current: the update policy of each tool, stored in the
// user's settings folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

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

// The file of all tools' policies inside the settings folder.
std::filesystem::path policy_file();

// The stored policy of a tool, defaults when none is stored. A file that
// cannot be read is renamed aside (never deleted), reported once on stderr,
// and counts as empty.
UpdatePolicy read_update_policy(const std::string& tool_id);

// Both answer the tool's policy, or "Tool not found"; setting one writes the
// file atomically, and a failed write is the answer.
Result<nlohmann::ordered_json> get_update_policy(const std::string& tool_id);
Result<nlohmann::ordered_json> set_update_policy(const std::string& tool_id,
                                                 const PolicyChange& change);

}  // namespace orvanta
