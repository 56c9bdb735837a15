/*
 * Chooses which release of a package a tool may move to, and lets a tool's stored policy be read
 * or changed only under a catalog id. The choice is one pass over the registry's releases: those
 * that could be an update go through the policy and Node.js tests, and the newest that passes and
 * the newest that fails are tracked separately. The current time and the Node.js version come in
 * as arguments, so the choice itself reads no clock and asks the machine nothing.
 */
#include "core/updates/updates.hpp"

#include <algorithm>
#include <chrono>

#include "base/messages.hpp"
#include "core/catalog/catalog.hpp"
#include "core/versions/node_range.hpp"

namespace orvanta {

Result<UpdatePolicy> get_update_policy(const std::string& tool_id) {
  if (find_tool(tool_catalog(), tool_id) == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  return read_update_policy(tool_id);
}

Result<UpdatePolicy> set_update_policy(const std::string& tool_id, const PolicyChange& change) {
  if (find_tool(tool_catalog(), tool_id) == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  return change_update_policy(tool_id, change);
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Why `r` is not offered, or nothing when it may be.
std::optional<HeldBack> hold_of(const Release& r, const UpdatePolicy& policy,
                                const std::optional<Version>& skipped,
                                std::chrono::system_clock::time_point now,
                                const std::optional<Version>& node) {
  // The order of these tests decides which reason is reported when several apply: a release that
  // is both too new and outside its Node.js range is held as "engine", without a date.
  if (policy.ignore_updates) return HeldBack{r.version, "ignored", std::nullopt};
  if (skipped && compare_versions(r.version, *skipped) == 0) {
    return HeldBack{r.version, "skipped", std::nullopt};
  }
  // A range this cannot read is no requirement: npm itself only warns.
  if (node && r.engines_node && node_range_satisfied(*r.engines_node, *node) == false) {
    return HeldBack{r.version, "engine", std::nullopt};
  }
  // Whole days of age, compared without multiplying the policy's days, so
  // any count is safe; a publish time in the future counts as age 0.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - r.published).count();
  // With a minimum of 3 days, a release 259199 seconds old counts as 2 days and is still held; one
  // second later it passes.
  const std::uint64_t age_days = age > 0 ? static_cast<std::uint64_t>(age) / kSecondsPerDay : 0;
  if (age_days >= policy.min_release_age_days) return std::nullopt;
  // When it comes of age, if a time point can say so (a policy of a million
  // years cannot).
  std::optional<std::chrono::system_clock::time_point> until;
  const auto published_s =
      std::chrono::duration_cast<std::chrono::seconds>(r.published.time_since_epoch()).count();
  const auto max_s = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::time_point::max().time_since_epoch())
                         .count();
  // The division comes first so that the product below it fits in 64 bits; subtracting that
  // product from the maximum, rather than adding it to the publish time, keeps the test itself
  // from overflowing.
  if (policy.min_release_age_days <= static_cast<std::uint64_t>(max_s / kSecondsPerDay) &&
      published_s <=
          max_s - static_cast<std::int64_t>(policy.min_release_age_days) * kSecondsPerDay) {
    until =
        r.published + std::chrono::seconds(static_cast<std::int64_t>(policy.min_release_age_days) *
                                           kSecondsPerDay);
  }
  return HeldBack{r.version, "min_release_age", until};
}

}  // namespace

Offer decide_offer(const Version& installed, const PackageInfo& package, const UpdatePolicy& policy,
                   std::chrono::system_clock::time_point now, const std::optional<Version>& node) {
  // A skipped version that does not parse skips nothing.
  const std::optional<Version> skipped =
      policy.skip_version ? parse_version(*policy.skip_version) : std::nullopt;
  Offer offer;
  for (const Release& r : package.releases) {
    // What these three tests drop is not reported as held back either.
    if (!r.version.prerelease.empty()) continue;
    if (compare_versions(r.version, package.latest) > 0) continue;
    if (compare_versions(r.version, installed) <= 0) continue;
    if (std::optional<HeldBack> hold = hold_of(r, policy, skipped, now, node)) {
      if (!offer.held_back || compare_versions(r.version, offer.held_back->version) > 0) {
        offer.held_back = std::move(hold);
      }
    } else if (!offer.offered || compare_versions(r.version, *offer.offered) > 0) {
      offer.offered = r.version;
    }
  }
  // If 1.1.0 is skipped and 1.2.0 is offered, the hold on 1.1.0 is dropped; a hold on 1.3.0 would
  // stay beside the offer.
  if (offer.offered && offer.held_back &&
      compare_versions(offer.held_back->version, *offer.offered) < 0) {
    offer.held_back.reset();
  }
  return offer;
}

std::optional<Version> offered_version(const Version& installed, const PackageInfo& package,
                                       const UpdatePolicy& policy,
                                       std::chrono::system_clock::time_point now) {
  // Without a Node.js version the engine test does not run, so this can name a release that
  // decide_offer would hold as "engine".
  return decide_offer(installed, package, policy, now, std::nullopt).offered;
}

}  // namespace orvanta
