/*
 * Examines one tool on this machine and gathers its copies, their troubles, the prerequisites and
 * the matching install methods into a Diagnosis. Two rounds of jobs run side by side: the first
 * fills the survey, the machine's programs and the API key status, the second starts the copies
 * and needs the survey's npm prefix. Then duplicates are dropped and the copy that runs is marked,
 * and only after that are copy troubles looked for, since that step relies on the mark. The
 * commands in the findings are text to show; nothing here runs them.
 */
#include "core/updates/doctor.hpp"

#include <filesystem>
#include <functional>

#include "base/messages.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/config.hpp"
#include "core/common/side_by_side.hpp"
#include "core/inspect/inspect.hpp"
#include "core/versions/node_range.hpp"
#include "core/versions/version.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

constexpr bool kWindows = kBuildOs == OsType::Windows;

// A path as one word of the user's shell.
std::string quoted(const std::string& path) {
  // A Windows file name cannot hold a double quote, so there is nothing to escape.
  if (kWindows) return "\"" + path + "\"";
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An npm copy is removed through npm, so that its package goes along with the command. Any other
// copy is removed by the path it was found at, not the resolved one, so for a link the link goes
// and its target stays.
std::string remove_command(const ToolCopy& copy, const std::string& package) {
  if (copy.source == "npm" && !package.empty()) return "npm uninstall -g " + package;
  return (kWindows ? "del " : "rm ") + quoted(copy.path);
}

// How the machine gets a missing prerequisite, from the system's own
// package manager; nothing where no one command is right.
std::optional<std::string> install_command(const std::string& name) {
  struct Row {
    const char* name;
    const char* linux_command;
    const char* macos_command;
    const char* windows_command;
  };
  static constexpr Row kRows[] = {
      {"Node.js", "sudo apt-get install nodejs npm", "brew install node", "winget install OpenJS.NodeJS.LTS"},
      {"Python", "sudo apt-get install python3 python3-venv", "brew install python", "winget install Python.Python.3.12"},
      {"Git", "sudo apt-get install git", "brew install git", "winget install Git.Git"},
  };
  for (const Row& row : kRows) {
    // The match is exact, so a prerequisite named differently in the catalog gets no command.
    if (name != row.name) continue;
    switch (kBuildOs) {
      case OsType::Linux: return std::string(row.linux_command);
      case OsType::Macos: return std::string(row.macos_command);
      case OsType::Windows: return std::string(row.windows_command);
    }
  }
  return std::nullopt;
}

std::string shown(const std::optional<std::string>& version) { return version ? *version : "?"; }

// Where a file leads, as written in its link, when the link leads nowhere:
// enough to tell whose it was.
fs::path link_target(const fs::path& path) {
  // read_symlink follows one step and does not need the target to exist, which canonical does. A
  // link /usr/local/bin/x to ../lib/x.js gives /usr/local/lib/x.js; a path that is no link comes
  // back unchanged.
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return path;
  return target.is_absolute() ? target : (path.parent_path() / target).lexically_normal();
}

// Fills in what one file tells about itself. A copy whose path does not resolve is marked broken
// before anything is started; one that starts but gives no readable version is not broken, it only
// has no version. Whether it is the copy that runs is decided later, in diagnose_tool.
ToolCopy look_at(const fs::path& file, const ToolInfo& tool, const ToolSurvey& survey,
                 const fs::path& home, const std::vector<std::string>& script_folders) {
  ToolCopy copy;
  copy.path = file.string();
  std::error_code error;
  const fs::path resolved = fs::canonical(file, error);
  if (!error) copy.resolved = resolved.string();
  copy.source = install_source(error ? link_target(file) : resolved, survey.npm_prefix, home, script_folders);
  if (error) {
    copy.broken = true;
    return copy;
  }
  const Result<platform::Captured> run =
      platform::run_captured(platform::probe_request(file.string(), tool.version_flag), kProbeTimeLimit);
  // A file the system cannot start (a partial download, another machine's
  // binary), or one its interpreter cannot run.
  if (!run || (!run.value().timed_out && (run.value().exit_code == 126 || run.value().exit_code == 127))) {
    copy.broken = true;
    return copy;
  }
  const Verification verified = judge_verification(run);
  if (verified.version) {
    if (const auto v = find_version(*verified.version)) copy.version = version_text(*v);
  }
  return copy;
}

MethodSource method_source_of(const std::string& source) {
  if (source == "npm") return MethodSource::Npm;
  if (source == "script") return MethodSource::Script;
  if (source == "git") return MethodSource::Git;
  return MethodSource::Other;
}

// The answer is a position in the method list for this tool, direction and system, so it means
// nothing against another list. When several methods share the source, the first one is taken.
std::optional<std::size_t> matching_method(const std::string& tool_id, bool install, MethodSource source) {
  if (source == MethodSource::Other) return std::nullopt;
  if (source == MethodSource::Npm) return npm_method(tool_id, install, kBuildOs);
  const std::vector<MethodFacts> facts = method_facts(tool_id, install, kBuildOs);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].source == source) return i;
  }
  return std::nullopt;
}

// Needs `runs` to be set and duplicates to be gone, or a file reached by two paths would be
// reported as shadowing itself. `running` points into d.copies, which must not grow or be
// reordered here; only findings are added.
void find_copy_troubles(Diagnosis& d, const std::string& package) {
  const ToolCopy* running = nullptr;
  for (const ToolCopy& c : d.copies) {
    if (c.runs) running = &c;
  }
  for (const ToolCopy& c : d.copies) {
    if (c.broken) {
      // look_at sets `resolved` before it starts the file, so a broken copy without it failed at
      // its path and not at running.
      const bool dangling = !c.resolved;
      d.findings.push_back(Finding{
          "broken_copy", "error",
          dangling ? c.path + " is a link that leads nowhere" : c.path + " cannot run",
          // npm puts back what it installed; anything else is only in the way.
          c.source == "npm" && !package.empty() ? "npm install -g " + package : remove_command(c, package),
          {{"path", c.path}, {"why", dangling ? "dangling" : "cannot_run"}}});
      continue;
    }
    // When the copy found first is itself broken it has its own finding, and the others are not
    // called shadowed by it.
    if (running == nullptr || &c == running || running->broken) continue;
    // The one to keep is the newer: the fix removes the older, whichever runs.
    const auto mine = c.version ? parse_version(*c.version) : std::nullopt;
    const auto theirs = running->version ? parse_version(*running->version) : std::nullopt;
    // With 1.2.0 running and 1.10.0 behind it the comparison is below zero, and the running copy
    // is the one to remove. Equal or unknown versions leave this false, so the copy not in use is
    // removed.
    const bool running_older = mine && theirs && compare_versions(*theirs, *mine) < 0;
    d.findings.push_back(Finding{
        "shadowed_copy", "warning",
        running->path + " (" + shown(running->version) + ") is found first; " + c.path + " (" +
            shown(c.version) + ") is not used",
        remove_command(running_older ? *running : c, package),
        {{"path", running->path},
         {"version", running->version.value_or("")},
         {"other_path", c.path},
         {"other_version", c.version.value_or("")}}});
  }
}

// Adds a row in every case and a finding only when `ok` is false. The caller decides `ok`; `found`
// only chooses between missing, which may come with an install command, and too old, which comes
// with none.
void add_prerequisite(Diagnosis& d, const std::string& tool_name, const std::string& name,
                      const std::string& required, const std::optional<std::string>& found, bool ok) {
  d.prerequisites.push_back(PrerequisiteRow{name, required, found, ok});
  if (ok) return;
  if (!found) {
    d.findings.push_back(Finding{"prerequisite_missing", "error",
                                 name + " is not installed; " + tool_name + " needs " + required,
                                 install_command(name), {{"name", name}, {"required", required}}});
  } else {
    d.findings.push_back(Finding{"prerequisite_too_old", "error",
                                 name + " " + *found + " is older than the " + required + " " + tool_name + " needs",
                                 std::nullopt, {{"name", name}, {"required", required}, {"found", *found}}});
  }
}

// Judges the installed release, since that is the one that has to run, and the latest only when no
// installed version is known. Nothing is answered when the registry's list lacks that version or
// the release states no Node.js range.
std::optional<std::string> engines_of(const PackageInfo& package, const std::optional<Version>& installed) {
  const Version& wanted = installed ? *installed : package.latest;
  for (const Release& r : package.releases) {
    if (compare_versions(r.version, wanted) == 0) return r.engines_node;
  }
  return std::nullopt;
}

// The name goes unquoted into a shell command, so only capitals, digits and underscores pass:
// MY_KEY1 does, my-key does not.
bool is_variable_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

Result<Diagnosis> diagnose_tool(const std::string& tool_id, std::chrono::milliseconds limit) {
  const ToolCatalog catalog = build_catalog(Language::En);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  const UpdateFeed feed = update_feed(tool_id);
  const platform::Environment env = platform::build_environment();
  const auto home_it = env.find(kWindows ? "USERPROFILE" : "HOME");
  const fs::path home = home_it == env.end() ? fs::path() : fs::path(home_it->second);

  // The registry and npm's configuration, the machine's programs and the
  // copies' own answers, all at once.
  std::optional<ToolSurvey> survey;
  std::vector<PrerequisiteCheck> machine;
  std::optional<ApiKeyStatus> key;
  std::vector<std::function<void()>> jobs;
  // Each job writes a variable of its own, so no lock is needed. They hold references to locals,
  // and the survey is read right after, so run_side_by_side has to finish them all before it
  // returns.
  jobs.emplace_back([&] { survey = survey_tool(tool_id, limit); });
  // Node.js, Python and Git are asked only of a tool that needs one.
  if (!tool->prerequisites.empty()) jobs.emplace_back([&] { machine = check_prerequisites(); });
  jobs.emplace_back([&] {
    // A failed status leaves `key` empty, and the API key finding is then skipped.
    if (auto status = get_api_key_status(tool_id, Language::En)) key = std::move(status.value());
  });
  run_side_by_side(jobs);

  Diagnosis d;
  const std::vector<fs::path> files = platform::command_files(tool->cli_binary, env);
  // Sized before the jobs start, so that each writes its own slot and no slot moves. The order
  // stays that of `files`, whichever job ends first.
  d.copies.resize(files.size());
  // Without this the second round would run the first round's jobs again.
  jobs.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The index is captured by value because the loop goes on changing it.
    jobs.emplace_back([&, i] { d.copies[i] = look_at(files[i], *tool, *survey, home, feed.script_folders); });
  }
  run_side_by_side(jobs);
  // Two PATH folders that are one (/bin and /usr/bin on a merged system)
  // name one copy twice.
  std::vector<ToolCopy> distinct;
  for (ToolCopy& c : d.copies) {
    bool seen = false;
    // Copies without a resolved path are not treated as equal, so two dangling links stay two
    // findings. Of a pair, the one earlier in the list is kept.
    for (const ToolCopy& kept : distinct) seen = seen || (c.resolved && kept.resolved == c.resolved);
    if (!seen) distinct.push_back(std::move(c));
  }
  d.copies = std::move(distinct);
  // A terminal runs the first file that is there and may be started.
  const std::optional<fs::path> first = platform::locate_command(tool->cli_binary, env);
  for (ToolCopy& c : d.copies) {
    // Resolved paths are compared, so a copy reached through a link matches as well. The loop
    // stops at the first match, which leaves at most one copy marked.
    if (first && c.resolved && fs::path(*c.resolved) == *first) {
      c.runs = true;
      break;
    }
  }
  find_copy_troubles(d, feed.npm_package);

  for (const Prerequisite& p : tool->prerequisites) {
    const PrerequisiteCheck* row = nullptr;
    for (const PrerequisiteCheck& m : machine) {
      if (m.name == p.name) row = &m;
    }
    // A prerequisite without a row counts as not found. Being satisfied takes two readable
    // versions: 20.1.0 passes a minimum of 18.0.0.
    const std::optional<std::string> found = row ? row->found : std::nullopt;
    const auto have = found ? find_version(*found) : std::nullopt;
    const auto need = parse_version(p.min_version);
    add_prerequisite(d, tool->name, p.name, p.min_version + "+", found,
                     have && need && compare_versions(*have, *need) >= 0);
  }
  // The package has to be both asked for and answered; without the registry's answer there is no
  // range to check.
  if (survey->package && *survey->package) {
    if (const auto range = engines_of(survey->package->value(), survey->check.installed_version)) {
      const std::optional<std::string> found =
          survey->node ? std::optional<std::string>(version_text(*survey->node)) : std::nullopt;
      // Only an explicit false from the range check counts against the Node.js found.
      add_prerequisite(d, tool->name, "Node.js", *range, found,
                       survey->node && node_range_satisfied(*range, *survey->node) != false);
    }
  }

  if (!feed.npm_package.empty() && survey->npm_prefix && !survey->npm_prefix->empty()) {
    const fs::path modules = kWindows ? *survey->npm_prefix : *survey->npm_prefix / "lib" / "node_modules";
    std::error_code error;
    // A new prefix may have no lib/node_modules yet; npm would create it there, so the prefix
    // itself is tested instead. When neither is a folder there is no finding.
    const fs::path checked = fs::is_directory(modules, error) ? modules : *survey->npm_prefix;
    if (fs::is_directory(checked, error) && !platform::folder_writable(checked)) {
      d.findings.push_back(Finding{
          "npm_prefix_not_writable", "warning",
          "npm's global folder " + checked.string() + " cannot be written by this user",
          kWindows ? std::nullopt : std::optional<std::string>("npm config set prefix ~/.local"),
          {{"prefix", checked.string()}}});
    }
  }

  if (key && !key->set && is_variable_name(key->env_var)) {
    d.findings.push_back(Finding{
        "api_key_missing", "info", key->env_var + " is not set",
        kWindows ? "setx " + key->env_var + " \"<your key>\"" : "export " + key->env_var + "=<your key>",
        {{"variable", key->env_var}}});
  }

  for (const ToolCopy& c : d.copies) {
    // Without a running copy `matching` keeps its defaults. A git copy can get install and
    // uninstall methods but no update source.
    if (!c.runs) continue;
    const MethodSource source = method_source_of(c.source);
    d.matching.install = matching_method(tool_id, true, source);
    d.matching.uninstall = matching_method(tool_id, false, source);
    if (c.source == "npm" || c.source == "script") d.matching.update = c.source;
  }
  return d;
}

}  // namespace orvanta
