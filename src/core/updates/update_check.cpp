#include "core/updates/update_check.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string_view>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "base/utc_time.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/inspect/inspect.hpp"
#include "core/updates/npm_config.hpp"
#include "core/updates/registry.hpp"
#include "core/common/side_by_side.hpp"
#include "core/tasks/tasks.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
// Compared as written after the links are followed; a folder that does not
// exist (yet) is compared as it stands.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  const fs::path inner = settled(path), outer = settled(folder);
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last piece of a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool in_git_checkout(const fs::path& resolved) {
  std::error_code ec;
  for (fs::path p = resolved.parent_path(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / ".git", ec)) return true;
    if (p == p.root_path()) break;
  }
  return false;
}

std::string first_line_with(std::string_view text, std::string_view mark) {
  std::size_t start = 0;
  std::string fallback;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode_whitespace(text.substr(start, end - start));
    if (!line.empty() && fallback.empty()) fallback = line;
    if (line.find(mark) != std::string_view::npos) return std::string(line);
    start = end + 1;
  }
  return fallback;
}

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

// The npmrc that ships inside npm itself (its lowest-ranked file): beside
// npm's package.json, found from the npm command's resolved path.
std::optional<fs::path> builtin_npmrc(const platform::Environment& env) {
  const auto npm = platform::locate_command("npm", env);
  if (!npm) return std::nullopt;
  std::error_code ec;
  for (fs::path p = npm->parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (p.filename() == "npm" && fs::exists(p / "package.json", ec)) return p / "npmrc";
  }
  return std::nullopt;
}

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
  std::optional<fs::path> resolved;
  bool installed = false;
  std::optional<Version> version;
  bool from_manifest = false;        // npm's own package folder: an npm install
  std::optional<Err> error;          // why it could not be told
};

Presence find_presence(const ToolInfo& tool, const std::string& package,
                       const platform::Environment& env) {
  Presence p;
  p.resolved = platform::locate_command(tool.cli_binary, env);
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
  const Verification verified = verify_install(tool.id);
  p.installed = verified.installed;
  if (verified.version) p.version = find_version(*verified.version);
  // Not installed is an answer; a probe that could not finish is not.
  if (!p.installed && p.resolved && verified.error) {
    if (verified.timed_out) p.error = Err{ErrorCode::TimedOut, *verified.error};
    if (verified.output_too_large) p.error = Err{ErrorCode::OutputTooLarge, *verified.error};
  }
  return p;
}

fs::path home_folder(const platform::Environment& env) {
  const auto it = env.find(kBuildOs == OsType::Windows ? "USERPROFILE" : "HOME");
  return it == env.end() ? fs::path() : fs::path(it->second);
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

std::string install_source(const fs::path& resolved, const std::optional<fs::path>& npm_prefix,
                           const fs::path& home, const std::vector<std::string>& script_folders) {
  // npm first: a user prefix such as ~/.local shares its bin folder with the
  // vendors' scripts, but npm's links lead into its own package folder.
  if (npm_prefix && !npm_prefix->empty()) {
    // POSIX keeps packages in lib/node_modules, Windows in node_modules with
    // the command shims beside it in the prefix itself.
    if (is_within(resolved, *npm_prefix / "lib" / "node_modules") ||
        is_within(resolved, *npm_prefix / "node_modules") ||
        (kBuildOs == OsType::Windows && settled(resolved.parent_path()) == settled(*npm_prefix))) {
      return "npm";
    }
  }
  if (!home.empty()) {
    for (const std::string& folder : script_folders) {
      if (is_within(resolved, home / fs::path(folder).make_preferred())) return "script";
    }
  }
  if (in_git_checkout(resolved)) return "git";
  return "unknown";
}

std::optional<Version> read_manifest_version(const fs::path& manifest, const std::string& package) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxManifestSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxManifestSize) return std::nullopt;
  const nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (!m.is_object() || m.value("name", nlohmann::json()) != package) return std::nullopt;
  const auto version = m.find("version");
  if (version == m.end() || !version->is_string()) return std::nullopt;
  return parse_version(version->get<std::string>());
}

Result<NpmConfig> query_npm_config(std::chrono::milliseconds limit) {
  const Result<platform::Captured> run = platform::run_captured(
      platform::command_request("npm", {"config", "ls", "-l", "--json"}), limit);
  if (!run) {
    if (run.error() == msg::kProgramNotFound) return Err{ErrorCode::NpmNotFound, msg::kNpmNotFound};
    return Err{ErrorCode::CommandFailed, msg::kCommandFailed + run.error()};
  }
  const platform::Captured& c = run.value();
  if (c.timed_out) return Err{ErrorCode::TimedOut, msg::kNpmTimedOut + seconds_text(limit)};
  if (c.too_large) return Err{ErrorCode::NpmMalformed, msg::kNpmMalformed};
  if (c.exit_code != 0) {
    // cmd's answer for a command it cannot find.
    if (kBuildOs == OsType::Windows && c.exit_code == 9009) return Err{ErrorCode::NpmNotFound, msg::kNpmNotFound};
    std::string message = msg::kNpmFailed + std::to_string(c.exit_code);
    if (const std::string line = first_line_with(utf8_lossy(c.err), "ERR"); !line.empty()) {
      message += ": " + line;
    }
    return Err{ErrorCode::NpmFailed, message};
  }
  return read_npm_config(c.out);
}

std::vector<UpdateCheck> check_tool_updates(const std::vector<std::string>& tool_ids,
                                            std::chrono::milliseconds limit) {
  const ToolCatalog catalog = build_catalog();
  const platform::Environment env = platform::build_environment();
  const fs::path home = home_folder(env);
  const std::size_t n = tool_ids.size();
  std::vector<const ToolInfo*> tools(n);
  std::vector<UpdateFeed> feeds(n);
  for (std::size_t i = 0; i < n; ++i) {
    tools[i] = find_tool(catalog, tool_ids[i]);
    feeds[i] = update_feed(tool_ids[i]);
  }

  // First what this machine has (npm's configuration, Node.js, each tool),
  // all at once; then the registry, one request per package, all at once.
  // npm's configuration is the one Node.js program a check starts.
  std::optional<Result<NpmConfig>> config;
  std::optional<Version> node;
  std::vector<Presence> presence(n);
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&config, limit] { config = query_npm_config(limit); });
  jobs.emplace_back([&node] {
    if (const auto v = probe_version("node", "--version")) node = parse_version(*v);
  });
  for (std::size_t i = 0; i < n; ++i) {
    if (tools[i] == nullptr) continue;
    jobs.emplace_back([&presence, &tools, &feeds, &env, i] {
      presence[i] = find_presence(*tools[i], feeds[i].npm_package, env);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  run_side_by_side(jobs);

  std::vector<std::optional<Result<PackageInfo>>> packages(n);
  if (*config) {
    NpmConfig& npm = config->value();
    if (auto builtin = builtin_npmrc(env)) npm.npmrc_files.push_back(std::move(*builtin));
    // The registry gets what is left of the limit.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const auto left = std::max(limit - spent, std::chrono::milliseconds(1000));
    jobs.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (tools[i] == nullptr || feeds[i].npm_package.empty()) continue;
      jobs.emplace_back([&packages, &feeds, &npm, &env, i, left] {
        packages[i] = fetch_package(npm, feeds[i].npm_package, env, left);
      });
    }
    run_side_by_side(jobs);
  }

  const auto now = std::chrono::system_clock::now();
  const std::optional<fs::path> prefix = *config ? config->value().prefix : std::nullopt;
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
      // even when npm's prefix could not be read.
      c.source = p.from_manifest ? std::string("npm")
                 : p.resolved ? install_source(*p.resolved, prefix, home, feeds[i].script_folders)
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
  return checks;
}

std::vector<UpdateCheck> check_updates(std::chrono::milliseconds limit) {
  std::vector<std::string> ids;
  for (const ToolInfo& tool : build_catalog()) ids.push_back(tool.id);
  return check_tool_updates(ids, limit);
}

Result<TaskId> start_update(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                            std::chrono::milliseconds limit) {
  const ToolCatalog catalog = build_catalog();
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  const UpdateCheck check = check_tool_updates({tool_id}, limit).front();
  if (check.installed && !can_update(*check.source)) return Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
  if (!check.offered) return Err{ErrorCode::NoUpdateOffered, msg::kNoUpdateOffered};
  const auto methods = methods_for_os(tool->install_commands, kBuildOs);
  if (*check.source == "npm") {
    const std::string package = update_feed(tool_id).npm_package;
    // Recorded as the catalog's npm method, which this runs pinned to the offer.
    std::optional<std::uint64_t> index;
    for (std::size_t i = 0; i < methods.size(); ++i) {
      if (methods[i].script.rfind("npm install -g " + package + "@", 0) == 0) index = i;
    }
    return start_script_task(app, TaskKind::Update, tool_id,
                             kBuildOs == OsType::Windows ? "cmd" : "bash",
                             "npm install -g " + package + "@" + version_text(*check.offered),
                             index, version_text(*check.offered));
  }
  if (methods.empty()) return Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
  return start_script_task(app, TaskKind::Update, tool_id, methods.front().shell,
                           methods.front().script, 0, version_text(*check.offered));
}

}  // namespace orvanta
