#include "core/updates/update_check.hpp"

#include <nlohmann/json.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <string_view>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "base/utc_time.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/inspect/copies.hpp"
#include "core/inspect/inspect.hpp"
#include "core/records/history.hpp"
#include "core/versions/node_range.hpp"
#include "core/updates/install_source.hpp"
#include "core/updates/manifest.hpp"
#include "core/updates/npm_config.hpp"
#include "core/updates/npm_config_files.hpp"
#include "core/updates/registry.hpp"
#include "core/common/side_by_side.hpp"
#include "core/tasks/tasks.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::optional<Version> installed_manifest_version(const fs::path& resolved,
                                                  const std::string& package) {
  if (package.empty()) return std::nullopt;
  const fs::path relative = fs::path("node_modules") / fs::path(package);
  std::vector<fs::path> candidates;
  // POSIX links the command into the package folder: one of its parents.
  for (fs::path p = resolved.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    candidates.push_back(p / "package.json");
  }
  // Windows writes a shim beside the prefix's node_modules folder.
  candidates.push_back(resolved.parent_path() / relative / "package.json");
  for (const fs::path& manifest : candidates) {
    const fs::path folder = manifest.parent_path();
    // Only the package's own folder: …/node_modules/<package>.
    const std::string tail = folder.generic_string();
    const std::string want = relative.generic_string();
    if (tail.size() < want.size() + 1 ||
        tail.compare(tail.size() - want.size(), want.size(), want) != 0 ||
        tail[tail.size() - want.size() - 1] != '/') {
      continue;
    }
    if (auto version = read_manifest_version(manifest, package)) return version;
  }
  return std::nullopt;
}

// What one tool is before the registry is asked: where its command leads and
// the version found there.
struct Presence {
  std::optional<fs::path> found;  // as the PATH names it
  std::optional<fs::path> resolved;
  bool installed = false;
  std::optional<Version> version;
  bool from_manifest = false;        // npm's own package folder: an npm install
  std::optional<Err> error;          // why it could not be told
};

Presence find_presence(const ToolInfo& tool, const std::string& package,
                       const platform::Environment& env, std::chrono::milliseconds probe_limit) {
  Presence p;
  p.resolved = platform::locate_command(tool.cli_binary, env);
  if (p.resolved) {
    for (const fs::path& file : platform::command_files(tool.cli_binary, env)) {
      std::error_code ec;
      if (fs::canonical(file, ec) == *p.resolved) {
        p.found = file;
        break;
      }
    }
    if (!p.found) p.found = p.resolved;
  }
  if (p.resolved) {
    // npm's own record of what it installed: no program to start, so a busy
    // machine cannot make it late.
    if (auto version = installed_manifest_version(*p.resolved, package)) {
      p.installed = true;
      p.version = std::move(version);
      p.from_manifest = true;
      return p;
    }
  }
  const Verification verified = verify_install(tool.id, probe_limit);
  p.installed = verified.installed;
  if (verified.version) p.version = find_version(*verified.version);
  // Not installed is an answer; a probe that could not finish is not.
  if (!p.installed && p.resolved && verified.error) {
    if (verified.timed_out) p.error = Err{ErrorCode::TimedOut, *verified.error};
    if (verified.output_too_large) p.error = Err{ErrorCode::OutputTooLarge, *verified.error};
  }
  return p;
}

bool can_update(const std::string& source) {
  return source == "npm" || source == "script";
}

// When `version` was published, as the package's document says.
std::optional<std::chrono::system_clock::time_point> published_of(const PackageInfo& package,
                                                                  const std::optional<Version>& version) {
  if (!version) return std::nullopt;
  for (const Release& release : package.releases) {
    if (compare_versions(release.version, *version) == 0) return release.published;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// What a check found of each tool, with the registry's document of its
// package (or why there is none: npm's configuration or the registry
// failed; nothing for a tool not on npm) and the machine's Node.js.
struct Survey {
  std::vector<UpdateCheck> checks;
  std::vector<std::optional<Result<PackageInfo>>> packages;
  std::optional<Version> node;
  std::optional<fs::path> npm_prefix;
};

Survey survey(const std::vector<std::string>& tool_ids, std::chrono::milliseconds limit) {
  const ToolCatalog& catalog = tool_catalog();
  const platform::Environment env = platform::build_environment();
  const fs::path home = platform::home_folder(env);
  const std::size_t n = tool_ids.size();
  std::vector<const ToolInfo*> tools(n);
  std::vector<UpdateFeed> feeds(n);
  std::vector<std::vector<std::string>> places(n);
  for (std::size_t i = 0; i < n; ++i) {
    tools[i] = find_tool(catalog, tool_ids[i]);
    feeds[i] = update_feed(tool_ids[i]);
    places[i] = script_places(tool_ids[i], kBuildOs);
  }

  // npm's configuration is read from its files, and the registry asked at
  // once, while Node.js and each tool are looked at; only a configuration
  // those files cannot settle starts npm itself (one Node.js program).
  std::optional<Result<NpmConfig>> config;
  std::optional<Version> node;
  std::vector<Presence> presence(n);
  // A check given less time than a probe has bounds its probes by it too.
  const std::chrono::milliseconds probe_limit = std::min<std::chrono::milliseconds>(limit, kProbeTimeLimit);
  std::vector<std::optional<Result<PackageInfo>>> packages(n);
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&] {
    const auto started = std::chrono::steady_clock::now();
    NpmConfigReading read = read_npm_config_files(env);
    if (read.config) {
      config = std::move(*read.config);
    } else {
      config = query_npm_config(limit);
      if (*config) {
        if (const auto npm = find_npm_install(env)) {
          config->value().npmrc_files.push_back(npm->package / "npmrc");
        }
      }
    }
    if (!*config) return;
    // The registry gets what is left of the limit.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const auto left = std::max(limit - spent, std::chrono::milliseconds(1000));
    std::vector<std::size_t> asked;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
      if (tools[i] == nullptr || feeds[i].npm_package.empty()) continue;
      asked.push_back(i);
      names.push_back(feeds[i].npm_package);
    }
    std::vector<Result<PackageInfo>> fetched = fetch_packages(config->value(), names, env, left);
    for (std::size_t k = 0; k < asked.size(); ++k) packages[asked[k]] = std::move(fetched[k]);
  });
  jobs.emplace_back([&node, probe_limit] {
    if (const auto v = probe_version("node", "--version", probe_limit)) node = parse_version(*v);
  });
  for (std::size_t i = 0; i < n; ++i) {
    if (tools[i] == nullptr) continue;
    jobs.emplace_back([&presence, &tools, &feeds, &env, i, probe_limit] {
      presence[i] = find_presence(*tools[i], feeds[i].npm_package, env, probe_limit);
    });
  }
  run_side_by_side(jobs);

  const auto now = std::chrono::system_clock::now();
  const std::optional<fs::path> prefix = *config ? config->value().prefix : std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    if (tools[i] != nullptr && !feeds[i].npm_package.empty() && !*config) packages[i] = config->err();
  }
  std::vector<UpdateCheck> checks(n);
  for (std::size_t i = 0; i < n; ++i) {
    UpdateCheck& c = checks[i];
    c.tool_id = tool_ids[i];
    if (tools[i] == nullptr) {
      c.error = Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
      continue;
    }
    const Presence& p = presence[i];
    if (p.error) {
      c.error = p.error;
      c.presence_unknown = true;
      continue;
    }
    c.installed = p.installed;
    if (c.installed) {
      c.installed_version = p.version;
      // A command that leads into npm's package folder of the tool is npm's,
      // whichever prefix holds it and even when npm's own could not be read.
      c.source = p.from_manifest ? std::string("npm")
                 : p.resolved ? install_source(*p.found, *p.resolved, feeds[i].npm_package, home, places[i])
                              : std::string("unknown");
    }
    if (feeds[i].npm_package.empty()) {
      c.error = Err{ErrorCode::SourceNotUpdatable, msg::kNoUpdateSource};
      continue;
    }
    if (!*config) {
      c.error = config->err();
      continue;
    }
    const Result<PackageInfo>& package = *packages[i];
    if (!package) {
      c.error = package.err();
      continue;
    }
    c.latest = package.value().latest;
    c.latest_published = published_of(package.value(), c.latest);
    if (!c.installed) continue;
    c.installed_published = published_of(package.value(), c.installed_version);
    if (!can_update(*c.source)) {
      c.error = Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
      continue;
    }
    if (!c.installed_version) {
      c.error = Err{ErrorCode::VersionUnreadable, msg::kVersionUnreadable};
      continue;
    }
    Offer offer = decide_offer(*c.installed_version, package.value(), read_update_policy(c.tool_id),
                               now, node);
    c.offered = std::move(offer.offered);
    c.held_back = std::move(offer.held_back);
    // The vendor's script takes no version: it installs the newest or nothing.
    if (*c.source == "script" && c.offered && compare_versions(*c.offered, *c.latest) != 0) {
      c.offered.reset();
      c.error = Err{ErrorCode::NoUpdateOffered, msg::kHeldBack + version_text(*c.latest) + ")"};
    }
    c.offered_published = published_of(package.value(), c.offered);
  }
  return Survey{std::move(checks), std::move(packages), node, prefix};
}

}  // namespace

ToolSurvey survey_tool(const std::string& tool_id, std::chrono::milliseconds limit) {
  Survey found = survey({tool_id}, limit);
  return ToolSurvey{std::move(found.checks.front()), std::move(found.packages.front()), found.node,
                    std::move(found.npm_prefix)};
}

std::vector<UpdateCheck> check_tool_updates(const std::vector<std::string>& tool_ids,
                                            std::chrono::milliseconds limit) {
  return survey(tool_ids, limit).checks;
}

std::vector<UpdateCheck> check_updates(std::chrono::milliseconds limit) {
  std::vector<std::string> ids;
  for (const ToolInfo& tool : tool_catalog()) ids.push_back(tool.id);
  std::vector<UpdateCheck> checks = check_tool_updates(ids, limit);
#ifdef __GLIBC__
  // The registry's documents, the TLS context and the probes' buffers are
  // freed by now: the heap they grew goes back to the system instead of
  // staying with the app until its next check.
  ::malloc_trim(0);
#endif
  return checks;
}

}  // namespace orvanta
