/*
 * Turns a package's releases into a sorted, marked list, and fetches what that needs for a catalog
 * tool. list_versions turns away tools it cannot list, runs one survey for the package, the
 * installed version and Node.js, and hands all three to version_entries, which does no fetching.
 */
#include "core/updates/version_list.hpp"

#include <algorithm>

#include "base/messages.hpp"
#include "core/catalog/catalog.hpp"
#include "core/versions/node_range.hpp"

namespace orvanta {

std::vector<VersionEntry> version_entries(const PackageInfo& package,
                                          const std::optional<Version>& installed,
                                          const std::optional<Version>& node) {
  std::vector<const Release*> newest_first;
  for (const Release& r : package.releases) newest_first.push_back(&r);
  // Sorting puts equal versions side by side, which the duplicate test below relies on; being
  // stable, it lets the spelling the registry lists first win.
  std::stable_sort(newest_first.begin(), newest_first.end(), [](const Release* a, const Release* b) {
    return compare_versions(a->version, b->version) > 0;
  });
  std::vector<VersionEntry> entries;
  for (const Release* r : newest_first) {
    // Merged duplicates do not count towards the bound, and the oldest versions are the ones cut.
    if (entries.size() == kMaxVersionsListed) break;
    // Two spellings of one version ("1.0.0" and "v1.0.0") are one entry.
    if (!entries.empty() && compare_versions(entries.back().version, r->version) == 0) continue;
    VersionEntry e;
    e.version = r->version;
    e.published = r->published;
    e.prerelease = !r->version.prerelease.empty();
    e.installed = installed && compare_versions(*installed, r->version) == 0;
    e.engines_node = r->engines_node;
    // A range this cannot read is no requirement, as npm itself only warns.
    e.engine_ok = !(node && r->engines_node && node_range_satisfied(*r->engines_node, *node) == false);
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<VersionEntry>> list_versions(const std::string& tool_id,
                                                std::chrono::milliseconds limit) {
  const ToolCatalog& catalog = tool_catalog();
  if (find_tool(catalog, tool_id) == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  // Checked before the survey, so a tool without an npm package costs no registry query.
  if (update_feed(tool_id).npm_package.empty()) {
    return Err{ErrorCode::NoVersionList, msg::kNoVersionList};
  }
  const ToolSurvey found = survey_tool(tool_id, limit);
  if (!found.package) return Err{ErrorCode::NoVersionList, msg::kNoVersionList};
  if (!*found.package) return found.package->err();
  // An unknown installed version marks no entry as installed, and an unknown Node.js leaves every
  // engine_ok true.
  return version_entries(found.package->value(), found.check.installed_version, found.node);
}

}  // namespace orvanta
