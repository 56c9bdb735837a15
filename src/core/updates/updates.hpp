// Keeping the tools current: what is offered to each tool under its update
// policy (stored with the settings, see core/records/settings.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>


#include "base/result.hpp"
#include "core/updates/registry.hpp"
#include "core/records/settings.hpp"
#include "core/versions/version.hpp"

namespace orvanta {

// Both answer the tool's policy, or "Tool not found"; setting one writes the
// file atomically, and a failed write is the answer.
Result<UpdatePolicy> get_update_policy(const std::string& tool_id);
Result<UpdatePolicy> set_update_policy(const std::string& tool_id, const PolicyChange& change);

// The newest version that the policy or the machine's Node.js holds back,
// and why: "min_release_age" (with `until`, when it becomes old enough),
// "skipped", "ignored" or "engine".
struct HeldBack {
  Version version;
  std::string reason;
  std::optional<std::chrono::system_clock::time_point> until;
};

struct Offer {
  std::optional<Version> offered;
  std::optional<HeldBack> held_back;  // only one newer than `offered`
};

// What is offered to a tool installed at `installed`: the newest release
// without a pre-release tag, not newer than `latest`, newer than
// `installed`, not the skipped one, published at least the policy's days
// before `now`, and whose `engines.node` the machine's Node.js (`node`, when
// known) satisfies. Nothing when updates are ignored or no release
// qualifies; then, or when a newer release does not qualify, the newest such
// release is the one held back.
Offer decide_offer(const Version& installed, const PackageInfo& package, const UpdatePolicy& policy,
                   std::chrono::system_clock::time_point now, const std::optional<Version>& node);

// The offered version alone, with the machine's Node.js left out.
std::optional<Version> offered_version(const Version& installed, const PackageInfo& package,
                                       const UpdatePolicy& policy,
                                       std::chrono::system_clock::time_point now);

}  // namespace orvanta
