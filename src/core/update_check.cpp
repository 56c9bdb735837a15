/*
 * Finds out which tools have a newer version to offer and starts the update task for one of them.
 * check_tool_updates first runs the slow child processes side by side (npm's prefix, each tool's
 * install check, each package query), then goes through the tools one by one and combines the
 * results with the tool's update policy. How a tool was installed decides whether it can be
 * updated here: only copies from npm or a vendor script can. start_update repeats the check for
 * its one tool before it builds a script, so it acts on a fresh offer and not on an earlier
 * answer.
 */
#include "core/update_check.hpp"

#include <functional>
#include <string_view>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "core/app_info.hpp"
#include "core/catalog.hpp"
#include "core/inspect.hpp"
#include "core/side_by_side.hpp"
#include "core/tasks.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

ordered_json version_or_null(const std::optional<Version>& v) {
  return v ? ordered_json(version_text(*v)) : ordered_json(nullptr);
}

// Compared as written after the links are followed; a folder that does not
// exist (yet) is compared as it stands.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  // Resolves the part of the path that exists and keeps the rest as written; with the error code
  // overload a failure falls back to the plain normal form instead of throwing.
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

// Compares whole path pieces, not characters: /home/u/.local2 is not within /home/u/.local, though
// the text starts the same. A folder is within itself.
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
    // Any entry named .git counts, since a linked worktree has a file there and not a folder.
    if (fs::exists(p / ".git", ec)) return true;
    // The parent of a root is the root itself, so without this stop the loop would not end.
    if (p == p.root_path()) break;
  }
  return false;
}

// For "npm warn old", then "npm ERR! code E404", and the mark "ERR", this gives the second line.
// Without a marked line it gives the first that is not blank, and for blank text an empty string.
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

// npm's own words for a network it cannot reach.
bool says_offline(std::string_view err) {
  for (const char* code : {"ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ECONNRESET", "ETIMEDOUT",
                           "ENETUNREACH", "EHOSTUNREACH"}) {
    if (err.find(code) != std::string_view::npos) return true;
  }
  return false;
}

// Any failure gives nothing, and install_source then leaves out its npm test, so a copy npm
// installed is judged by the later tests alone.
std::optional<fs::path> npm_global_prefix() {
  const Result<platform::Captured> run =
      platform::run_captured(platform::command_request("npm", {"prefix", "-g"}), kProbeTimeLimit);
  if (!run || run.value().timed_out || run.value().exit_code != 0) return std::nullopt;
  const std::string out = utf8_lossy(run.value().out);
  const std::string_view line = trim_unicode_whitespace(first_line(out));
  if (line.empty()) return std::nullopt;
  return fs::path(std::string(line));
}

fs::path home_folder(const platform::Environment& env) {
  const auto it = env.find(kBuildOs == OsType::Windows ? "USERPROFILE" : "HOME");
  return it == env.end() ? fs::path() : fs::path(it->second);
}

bool can_update(const std::string& source) { return source == "npm" || source == "script"; }

}  // namespace

// A missing value is written as null, so every key is present. A tool that is not installed shows
// by its null source.
ordered_json to_json(const UpdateCheck& check) {
  ordered_json j = ordered_json::object();
  j["tool_id"] = check.tool_id;
  j["installed_version"] = version_or_null(check.installed_version);
  j["source"] = check.source ? ordered_json(*check.source) : ordered_json(nullptr);
  j["latest_version"] = version_or_null(check.latest);
  j["offered_version"] = version_or_null(check.offered);
  j["update_available"] = check.offered.has_value();
  j["error"] = check.error ? ordered_json(*check.error) : ordered_json(nullptr);
  return j;
}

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
      // The folders are relative to the home folder; make_preferred turns their slashes into the
      // separators of this OS.
      if (is_within(resolved, home / fs::path(folder).make_preferred())) return "script";
    }
  }
  // Asked last: a home folder kept in git would otherwise claim the copies that npm and the
  // scripts put inside it.
  if (in_git_checkout(resolved)) return "git";
  return "unknown";
}

Result<PackageInfo> query_package(const std::string& package, std::chrono::milliseconds limit) {
  const Result<platform::Captured> run = platform::run_captured(
      platform::command_request("npm", {"view", package, "dist-tags", "time", "--json"}), limit);
  if (!run) {
    // Only a missing npm gets its own message here; other start failures carry the system's text
    // along.
    if (run.error() == msg::kProgramNotFound) return Err{msg::kNpmNotFound};
    return Err{msg::kCommandFailed + run.error()};
  }
  const platform::Captured& c = run.value();
  if (c.timed_out) {
    // Whole seconds, rounded down: a limit of 20500 ms is told as 20 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return Err{msg::kNpmTimedOut + std::to_string(seconds) + " s"};
  }
  if (c.exit_code != 0) {
    const std::string err = utf8_lossy(c.err);
    // Asked before the general message, so that a lost network is told as such and not as an npm
    // failure with an exit code.
    if (says_offline(err)) return Err{msg::kRegistryUnreachable};
    // cmd's answer for a command it cannot find.
    if (kBuildOs == OsType::Windows && c.exit_code == 9009) return Err{msg::kNpmNotFound};
    std::string message = msg::kNpmFailed + std::to_string(c.exit_code);
    if (const std::string line = first_line_with(err, "ERR"); !line.empty()) {
      message += ": " + line;
    }
    return Err{message};
  }
  return read_package_info(c.out);
}

// Gives one check for each id, in the order of tool_ids; a problem with one tool goes into its
// error and does not stop the others.
std::vector<UpdateCheck> check_tool_updates(const std::vector<std::string>& tool_ids,
                                            std::chrono::milliseconds limit) {
  const ToolCatalog catalog = build_catalog();
  const std::size_t n = tool_ids.size();
  std::vector<ordered_json> verified(n);
  // An empty optional means the tool has no npm package to ask about; a Result with an error means
  // the query was made and failed.
  std::vector<std::optional<Result<PackageInfo>>> packages(n);
  std::vector<UpdateFeed> feeds(n);
  std::optional<fs::path> prefix;

  // Everything that waits on a child at once, so the whole check takes about
  // as long as its slowest query.
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&prefix] { prefix = npm_global_prefix(); });
  // Each job writes only the slot of its own index, so the jobs need no lock. The vectors have
  // their full size already and must not grow while the jobs hold references to them.
  for (std::size_t i = 0; i < n; ++i) {
    feeds[i] = update_feed(tool_ids[i]);
    jobs.emplace_back([&verified, &tool_ids, i] { verified[i] = verify_install(tool_ids[i]); });
    if (!feeds[i].npm_package.empty()) {
      jobs.emplace_back([&packages, &feeds, i, limit] {
        packages[i] = query_package(feeds[i].npm_package, limit);
      });
    }
  }
  run_side_by_side(jobs);

  const platform::Environment env = platform::build_environment();
  const fs::path home = home_folder(env);
  // Taken once, so the age of every release in this check is measured against the same moment.
  const auto now = std::chrono::system_clock::now();
  std::vector<UpdateCheck> checks(n);
  for (std::size_t i = 0; i < n; ++i) {
    UpdateCheck& c = checks[i];
    c.tool_id = tool_ids[i];
    const ToolInfo* tool = find_tool(catalog, tool_ids[i]);
    if (tool == nullptr) {
      c.error = msg::kToolNotFound;
      continue;
    }
    c.installed = verified[i].value("installed", false);
    if (c.installed) {
      if (verified[i]["version"].is_string()) {
        c.installed_version = find_version(verified[i]["version"].get<std::string>());
      }
      const auto located = platform::locate_command(tool->cli_binary, env);
      c.source = located ? install_source(*located, prefix, home, feeds[i].script_folders)
                         : std::string("unknown");
    }
    if (!packages[i]) {
      c.error = msg::kNoUpdateSource;
      continue;
    }
    const Result<PackageInfo>& package = *packages[i];
    if (!package) {
      c.error = package.error();
      continue;
    }
    // Set before the test for an installed copy, so a tool that is not installed still shows its
    // latest version, without an error.
    c.latest = package.value().latest;
    if (!c.installed) continue;
    // source has a value here, because it is set for every installed tool above.
    if (!can_update(*c.source)) {
      c.error = msg::kSourceNotUpdatable;
      continue;
    }
    if (!c.installed_version) {
      c.error = msg::kVersionUnreadable;
      continue;
    }
    c.offered = offered_version(*c.installed_version, package.value(),
                                read_update_policy(c.tool_id), now);
    // The vendor's script takes no version: it installs the newest or nothing.
    if (*c.source == "script" && c.offered && compare_versions(*c.offered, *c.latest) != 0) {
      c.offered.reset();
      c.error = msg::kHeldBack + version_text(*c.latest) + ")";
    }
  }
  return checks;
}

ordered_json check_updates(std::chrono::milliseconds limit) {
  std::vector<std::string> ids;
  for (const ToolInfo& tool : build_catalog()) ids.push_back(tool.id);
  ordered_json list = ordered_json::array();
  for (const UpdateCheck& check : check_tool_updates(ids, limit)) list.push_back(to_json(check));
  return list;
}

Result<TaskId> start_update(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                            std::chrono::milliseconds limit) {
  const ToolCatalog catalog = build_catalog();
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{msg::kToolNotFound};
  const UpdateCheck check = check_tool_updates({tool_id}, limit).front();
  if (check.installed && !can_update(*check.source)) return Err{msg::kSourceNotUpdatable};
  // Also the answer when the tool is not installed or its query failed; the check's own error text
  // is not passed on.
  if (!check.offered) return Err{msg::kNoUpdateOffered};
  if (*check.source == "npm") {
    // Names the exact version, as in "@1.4.2", because the policy may have chosen one older than
    // the latest.
    const std::string script =
        "npm install -g " + update_feed(tool_id).npm_package + "@" + version_text(*check.offered);
    return start_script_task(app, TaskKind::Update, tool_id,
                             kBuildOs == OsType::Windows ? "cmd" : "bash", script);
  }
  // The first method for this OS is run. It needs no version, since a script offer stands only
  // when it equals the latest.
  const auto methods = methods_for_os(tool->install_commands, kBuildOs);
  if (methods.empty()) return Err{msg::kSourceNotUpdatable};
  return start_script_task(app, TaskKind::Update, tool_id, methods.front().shell,
                           methods.front().script);
}

}  // namespace orvanta
