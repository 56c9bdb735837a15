#include "core/updates.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/messages.hpp"
#include "core/catalog.hpp"
#include "core/settings.hpp"
#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Members of a wrong type (a hand edit, say) fall back to their defaults.
UpdatePolicy policy_of(const json& store, const std::string& tool_id) {
  UpdatePolicy policy;
  const auto it = store.find(tool_id);
  if (it == store.end() || !it->is_object()) return policy;
  const json& entry = *it;
  if (const auto s = entry.find("skipVersion"); s != entry.end() && s->is_string()) {
    policy.skip_version = s->get<std::string>();
  }
  if (const auto i = entry.find("ignoreUpdates"); i != entry.end() && i->is_boolean()) {
    policy.ignore_updates = i->get<bool>();
  }
  if (const auto d = entry.find("minReleaseAgeDays"); d != entry.end() && d->is_number_unsigned()) {
    policy.min_release_age_days = d->get<std::uint64_t>();
  }
  return policy;
}

}  // namespace

ordered_json to_json(const UpdatePolicy& policy) {
  ordered_json j = ordered_json::object();
  j["skipVersion"] = policy.skip_version ? ordered_json(*policy.skip_version) : ordered_json(nullptr);
  j["ignoreUpdates"] = policy.ignore_updates;
  j["minReleaseAgeDays"] = policy.min_release_age_days;
  return j;
}

UpdatePolicy read_update_policy(const std::string& tool_id) {
  return policy_of(read_settings(), tool_id);
}

Result<ordered_json> get_update_policy(const std::string& tool_id) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{msg::kToolNotFound};
  return to_json(read_update_policy(tool_id));
}

Result<ordered_json> set_update_policy(const std::string& tool_id, const PolicyChange& change) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{msg::kToolNotFound};
  UpdatePolicy policy;
  const Status written = change_settings([&](json& store) {
    policy = policy_of(store, tool_id);
    if (change.skip_version) policy.skip_version = *change.skip_version;
    if (change.ignore_updates) policy.ignore_updates = *change.ignore_updates;
    if (change.min_release_age_days) policy.min_release_age_days = *change.min_release_age_days;
    store[tool_id] = json::parse(to_json(policy).dump());
  });
  if (!written) return Err{written.error()};
  return to_json(policy);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), so no time-zone function of the C library is involved.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> read_utc_time(std::string_view text) {
  unsigned y, mo, d, h, mi, s;
  if (!read_digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' ||
      !read_digits(text, 5, 2, mo) || text[7] != '-' || !read_digits(text, 8, 2, d) ||
      text[10] != 'T' || !read_digits(text, 11, 2, h) || text[13] != ':' ||
      !read_digits(text, 14, 2, mi) || text[16] != ':' || !read_digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const std::int64_t seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

Result<PackageInfo> read_package_info(std::string_view npm_json) {
  const json answer = json::parse(npm_json, nullptr, false);
  const char* malformed = msg::kNpmMalformed;
  if (!answer.is_object()) return Err{malformed};
  const auto tags = answer.find("dist-tags");
  if (tags == answer.end() || !tags->is_object()) return Err{malformed};
  const auto latest_tag = tags->find("latest");
  if (latest_tag == tags->end() || !latest_tag->is_string()) return Err{malformed};
  const auto latest = parse_version(latest_tag->get<std::string>());
  if (!latest) return Err{malformed};
  PackageInfo info{*latest, {}};
  const auto times = answer.find("time");
  if (times != answer.end() && times->is_object()) {
    for (const auto& [name, when] : times->items()) {
      const auto version = parse_version(name);
      if (!version || !when.is_string()) continue;
      const auto published = read_utc_time(when.get<std::string>());
      if (published) info.releases.push_back(Release{*version, *published});
    }
  }
  return info;
}

std::optional<Version> offered_version(const Version& installed, const PackageInfo& package,
                                       const UpdatePolicy& policy,
                                       std::chrono::system_clock::time_point now) {
  if (policy.ignore_updates) return std::nullopt;
  const std::optional<Version> skipped =
      policy.skip_version ? parse_version(*policy.skip_version) : std::nullopt;
  std::optional<Version> best;
  for (const Release& r : package.releases) {
    if (!r.version.prerelease.empty()) continue;
    if (compare_versions(r.version, package.latest) > 0) continue;
    if (compare_versions(r.version, installed) <= 0) continue;
    if (skipped && compare_versions(r.version, *skipped) == 0) continue;
    // Whole days of age, compared without multiplying the policy's days, so
    // any count is safe; a publish time in the future counts as age 0.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - r.published).count();
    const std::uint64_t age_days = age > 0 ? static_cast<std::uint64_t>(age) / 86400 : 0;
    if (age_days < policy.min_release_age_days) continue;
    if (!best || compare_versions(r.version, *best) > 0) best = r.version;
  }
  return best;
}

}  // namespace orvanta
