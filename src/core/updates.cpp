/*
 * Reads and writes each tool's update policy in the settings and decides which release of a
 * package may be offered under it. policy_of is the one reader of the stored form; both the plain
 * read and the answer after a change go through it, so they agree on odd values. decide_offer
 * walks the releases and asks hold_of about each candidate, keeping the newest that may be offered
 * and the newest that is held back. Nothing about an offer is stored: it follows from the
 * arguments alone.
 */
#include "core/updates.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/messages.hpp"
#include "core/catalog.hpp"
#include "core/node_range.hpp"
#include "core/settings.hpp"
#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void report_wrong_type(const std::string& tool_id, const char* member, const json& value) {
  static std::mutex said_mutex;
  static std::set<std::string> said;
  const std::string key = tool_id + "." + member;
  {
    // The lock covers the set only; the message is printed after it is released. Each tool and
    // member pair is told once per process.
    std::lock_guard lock(said_mutex);
    if (!said.insert(key).second) return;
  }
  std::fprintf(stderr,
               "orvanta: the update policy of %s has %s = %s, which is not a value it can have; "
               "it is read as holding updates back and kept as written until it is set again\n",
               tool_id.c_str(), member, value.dump().c_str());
}

// Members of a wrong type (a hand edit, say) are read as the safer choice,
// never as the default that offers more: a number written as 7.0 is 7, any
// other wrong value holds the tool's updates back. Said once on stderr.
UpdatePolicy policy_of(const json& store, const std::string& tool_id) {
  UpdatePolicy policy;
  const auto it = store.find(tool_id);
  if (it == store.end() || !it->is_object()) return policy;
  const json& entry = *it;
  // Null counts as no skipped version; set_update_policy writes it when the skip is cleared.
  if (const auto s = entry.find("skipVersion"); s != entry.end() && !s->is_null()) {
    if (s->is_string()) {
      policy.skip_version = s->get<std::string>();
    } else {
      report_wrong_type(tool_id, "skipVersion", *s);
      policy.ignore_updates = true;
    }
  }
  if (const auto i = entry.find("ignoreUpdates"); i != entry.end()) {
    if (i->is_boolean()) {
      // Keeps a hold already set by a bad skipVersion, which a stored false would otherwise undo.
      policy.ignore_updates = policy.ignore_updates || i->get<bool>();
    } else {
      report_wrong_type(tool_id, "ignoreUpdates", *i);
      policy.ignore_updates = true;
    }
  }
  if (const auto d = entry.find("minReleaseAgeDays"); d != entry.end()) {
    // 7 and 7.0 pass; -1, 7.5 and "7" do not. Below 1e15 a double holds whole numbers exactly, so
    // the cast further down neither overflows nor rounds.
    const bool whole = d->is_number_unsigned() ||
                       (d->is_number_float() && d->get<double>() >= 0 &&
                        d->get<double>() < 1e15 && std::floor(d->get<double>()) == d->get<double>());
    if (whole) {
      policy.min_release_age_days = d->is_number_unsigned()
                                        ? d->get<std::uint64_t>()
                                        : static_cast<std::uint64_t>(d->get<double>());
    } else {
      report_wrong_type(tool_id, "minReleaseAgeDays", *d);
      policy.ignore_updates = true;
    }
  }
  return policy;
}

}  // namespace

UpdatePolicy read_update_policy(const std::string& tool_id) {
  return policy_of(read_settings(), tool_id);
}

// Unlike read_update_policy, this refuses a tool the catalog does not have instead of answering
// with the defaults.
Result<UpdatePolicy> get_update_policy(const std::string& tool_id) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  return read_update_policy(tool_id);
}

Result<UpdatePolicy> set_update_policy(const std::string& tool_id, const PolicyChange& change) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  UpdatePolicy policy;
  const Status written = change_settings([&](json& store) {
    // Only the members set are written: one the user did not touch stays
    // as it was written, even a value this cannot read.
    json& entry = store[tool_id];
    if (!entry.is_object()) entry = json::object();
    // Two levels of optional: an empty outer one leaves the member alone, an empty inner one
    // clears the skip.
    if (change.skip_version) {
      entry["skipVersion"] = *change.skip_version ? json(**change.skip_version) : json(nullptr);
    }
    if (change.ignore_updates) entry["ignoreUpdates"] = *change.ignore_updates;
    if (change.min_release_age_days) entry["minReleaseAgeDays"] = *change.min_release_age_days;
    // Read back from the changed store, so the caller gets what the next read would give,
    // including a hold caused by a member this change did not touch.
    policy = policy_of(store, tool_id);
  });
  if (!written) return Err{ErrorCode::SettingsUnavailable, written.error()};
  return policy;
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Why `r` is not offered, or nothing when it may be.
std::optional<HeldBack> hold_of(const Release& r, const UpdatePolicy& policy,
                                const std::optional<Version>& skipped,
                                std::chrono::system_clock::time_point now,
                                const std::optional<Version>& node) {
  // The first reason that applies is the one told, so ignored updates hide a skip, an engine or an
  // age.
  if (policy.ignore_updates) return HeldBack{r.version, "ignored", std::nullopt};
  // Holds back this one version only: with 1.3.0 skipped, 1.3.1 can still be offered.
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
  // A release 6 days and 23 hours old has 601200 s, which divides to 6 days, so a policy of 7
  // still holds it.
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
  // The first test keeps the multiplication within range, the second the sum; their order matters.
  // With a clock of 64-bit nanoseconds the limit is 106751 days, and beyond it the release is held
  // back without a date.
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

// With 1.0.0 installed, a policy of 7 days, 1.1.0 out for 10 days and the latest 1.2.0 for 2, the
// offer is 1.1.0 and 1.2.0 is told as held back.
Offer decide_offer(const Version& installed, const PackageInfo& package, const UpdatePolicy& policy,
                   std::chrono::system_clock::time_point now, const std::optional<Version>& node) {
  // A skipped version that cannot be parsed skips nothing.
  const std::optional<Version> skipped =
      policy.skip_version ? parse_version(*policy.skip_version) : std::nullopt;
  Offer offer;
  for (const Release& r : package.releases) {
    if (!r.version.prerelease.empty()) continue;
    // Releases above the package's latest are not candidates: with latest 2.0.0, a published 3.0.0
    // is passed over and not told as held back.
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
  // A held release older than the offer no longer matters to the user, who would move past it
  // anyway.
  if (offer.offered && offer.held_back &&
      compare_versions(offer.held_back->version, *offer.offered) < 0) {
    offer.held_back.reset();
  }
  return offer;
}

// Passes no Node version, so a release is not held back here for its engine range.
std::optional<Version> offered_version(const Version& installed, const PackageInfo& package,
                                       const UpdatePolicy& policy,
                                       std::chrono::system_clock::time_point now) {
  return decide_offer(installed, package, policy, now, std::nullopt).offered;
}

}  // namespace orvanta
