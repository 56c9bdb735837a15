/*
 * Builds a diagnosis of one tool: its installed copies, its prerequisites and a list of findings,
 * many carrying a command that repairs them. diagnose_tool gathers the outside answers in
 * parallel, then continues on its own thread, where the helpers append to one shared Diagnosis.
 * The copies must be found before the helpers run, since those read d.copies. Last, the copy that
 * runs decides which install, uninstall and update methods match.
 */
#include "core/doctor/doctor.hpp"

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
#include "platform/fix_commands.hpp"
#include "platform/npm_layout.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// npm's configured prefix, where it is known: a copy under another one is
// named by its own.
std::string npm_global(const ToolCopy& copy, const std::optional<fs::path>& configured) {
  if (!copy.npm_prefix) return "-g";
  std::error_code ec;
  // equivalent compares the folders on disk, so a link or another spelling of the configured
  // prefix still gets the short form. If the comparison fails it yields false, and the command
  // names the copy's own prefix.
  if (configured && fs::equivalent(*configured, *copy.npm_prefix, ec)) return "-g";
  return "-g --prefix " + platform::shell_word(*copy.npm_prefix);
}

std::string remove_command(const ToolCopy& copy, const std::string& package,
                           const std::optional<fs::path>& configured) {
  // npm can uninstall only by package name, so a copy without one is removed by its path, like a
  // copy from any other source.
  if (copy.source == CopySource::Npm && !package.empty()) {
    return "npm uninstall " + npm_global(copy, configured) + " " + package;
  }
  return platform::remove_file_command(copy.path);
}

std::string shown(const std::optional<std::string>& version) { return version ? *version : "?"; }

}  // namespace

MethodSource method_source_of(CopySource source) {
  switch (source) {
    case CopySource::Npm: return MethodSource::Npm;
    case CopySource::Script: return MethodSource::Script;
    case CopySource::Git: return MethodSource::Git;
    case CopySource::Unknown: return MethodSource::Other;
  }
  return MethodSource::Other;
}

std::optional<std::size_t> matching_method(const std::string& tool_id, bool install, MethodSource source) {
  // A copy of unknown origin matches nothing, even if the facts list a method whose source is
  // Other.
  if (source == MethodSource::Other) return std::nullopt;
  if (source == MethodSource::Npm) return npm_method(tool_id, install, kBuildOs);
  const std::vector<MethodFacts> facts = method_facts(tool_id, install, kBuildOs);
  // The result is a position in the list method_facts returns for the same tool, action and
  // system; the first match wins.
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].source == source) return i;
  }
  return std::nullopt;
}

namespace {

void find_copy_troubles(Diagnosis& d, const std::string& package,
                        const std::optional<fs::path>& configured) {
  // Stays null when no copy runs, and then no copy is reported as shadowed.
  const ToolCopy* running = nullptr;
  for (const ToolCopy& c : d.copies) {
    if (c.runs) running = &c;
  }
  for (const ToolCopy& c : d.copies) {
    if (c.broken) {
      const bool dangling = !c.resolved;
      d.findings.push_back(Finding{
          "broken_copy", "error",
          dangling ? c.path + " is a link that leads nowhere" : c.path + " cannot run",
          // npm puts back what it installed; anything else is only in the way.
          c.source == CopySource::Npm && !package.empty()
              ? "npm install " + npm_global(c, configured) + " " + package
              : remove_command(c, package, configured),
          {{"path", c.path}, {"why", dangling ? "dangling" : "cannot_run"}}});
      // A broken copy gets this one finding and is not also compared as a shadowed one.
      continue;
    }
    // With a broken copy in front, a working one behind it is not called surplus: advising its
    // removal could leave the user with nothing that runs.
    if (running == nullptr || &c == running || running->broken) continue;
    // The one to keep is the newer: the fix removes the older, whichever runs.
    const auto mine = c.version ? parse_version(*c.version) : std::nullopt;
    const auto theirs = running->version ? parse_version(*running->version) : std::nullopt;
    // With 1.2.0 running and 1.10.0 behind it the comparison is negative, so the command removes
    // the running copy. Equal versions, or one that is missing or unreadable, give false, and the
    // unused copy is the one to remove.
    const bool running_older = mine && theirs && compare_versions(*theirs, *mine) < 0;
    d.findings.push_back(Finding{
        "shadowed_copy", "warning",
        running->path + " (" + shown(running->version) + ") is found first; " + c.path + " (" +
            shown(c.version) + ") is not used",
        remove_command(running_older ? *running : c, package, configured),
        {{"path", running->path},
         {"version", running->version.value_or("")},
         {"other_path", c.path},
         {"other_version", c.version.value_or("")}}});
  }
}

// The copy that runs, and the folders that hold it, as only this user (or
// the system) may change them: anything else may put other code in its
// place before the next start.
void find_unsafe_copy(Diagnosis& d) {
  for (const ToolCopy& c : d.copies) {
    if (!c.runs || !c.resolved) continue;
    // Checked in order: the real file, its folder, then the folder of the path it was found under,
    // if that differs. A link /usr/local/bin/x to /opt/x/bin/x therefore gives three places.
    std::vector<fs::path> places{fs::path(*c.resolved), fs::path(*c.resolved).parent_path()};
    if (fs::path(c.path).parent_path() != places.back()) places.push_back(fs::path(c.path).parent_path());
    for (const fs::path& place : places) {
      const auto exposure = platform::write_exposure(place);
      if (!exposure || (!exposure->anyone && !exposure->other_owner)) continue;
      // When both conditions hold, write access for anyone decides the wording and the command.
      const bool anyone = exposure->anyone;
      d.findings.push_back(Finding{
          "unsafe_copy", "warning",
          place.string() + (anyone ? " can be changed by anyone" : " belongs to another user") + "; " +
              c.path + " runs from there",
          platform::keep_to_user_command(place.string(), anyone),
          {{"path", c.path}, {"place", place.string()}, {"why", anyone ? "anyone_writes" : "other_owner"}}});
      // One finding per copy: the first exposed place ends the search.
      break;
    }
  }
}

void add_prerequisite(Diagnosis& d, const std::string& tool_name, const std::string& name,
                      const std::string& required, const std::optional<std::string>& found, bool ok) {
  // The row is recorded even when the requirement is met; findings are added only when it is not.
  d.prerequisites.push_back(PrerequisiteRow{name, required, found, ok});
  if (ok) return;
  if (!found) {
    d.findings.push_back(Finding{"prerequisite_missing", "error",
                                 name + " is not installed; " + tool_name + " needs " + required,
                                 platform::install_prerequisite_command(name), {{"name", name}, {"required", required}}});
  } else {
    d.findings.push_back(Finding{"prerequisite_too_old", "error",
                                 name + " " + *found + " is older than the " + required + " " + tool_name + " needs",
                                 std::nullopt, {{"name", name}, {"required", required}, {"found", *found}}});
  }
}

std::optional<std::string> engines_of(const PackageInfo& package, const std::optional<Version>& installed) {
  // Without an installed version, the latest release stands in, as the one an install would bring.
  // If the release list lacks the wanted version, no range is returned and the caller adds no
  // Node.js row from it.
  const Version& wanted = installed ? *installed : package.latest;
  for (const Release& r : package.releases) {
    if (compare_versions(r.version, wanted) == 0) return r.engines_node;
  }
  return std::nullopt;
}

// Accepts only capitals, digits and underscores, so "API_KEY" passes while an empty text or "A or
// B" does not and never reaches a shell command.
bool is_variable_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

Result<Diagnosis> diagnose_tool(const std::string& tool_id, std::chrono::milliseconds limit) {
  const ToolCatalog& catalog = tool_catalog(Language::En);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  const UpdateFeed feed = update_feed(tool_id);
  const platform::Environment env = platform::build_environment();

  // The registry and npm's configuration, the machine's programs and the
  // copies' own answers, all at once.
  std::optional<ToolSurvey> survey;
  std::vector<PrerequisiteCheck> machine;
  std::optional<ApiKeyStatus> key;
  // Each job writes to a different local variable, so they need no lock between them.
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&] { survey = survey_tool(tool_id, limit); });
  // Node.js, Python and Git are asked only of a tool that needs one.
  if (!tool->prerequisites.empty()) jobs.emplace_back([&] { machine = check_prerequisites(); });
  jobs.emplace_back([&] {
    if (auto status = get_api_key_status(tool_id, Language::En)) key = std::move(status.value());
  });
  // Returns only after all jobs have ended, so the references they captured stay valid and survey
  // is filled before it is dereferenced below.
  run_side_by_side(jobs);

  Diagnosis d;
  d.copies = find_copies(copy_query(*tool), env);
  find_copy_troubles(d, feed.npm_package, survey->npm_prefix);
  find_unsafe_copy(d);

  for (const Prerequisite& p : tool->prerequisites) {
    const PrerequisiteCheck* row = nullptr;
    for (const PrerequisiteCheck& m : machine) {
      if (m.name == p.name) row = &m;
    }
    // A prerequisite with no row in the machine's answers is treated as not installed.
    const std::optional<std::string> found = row ? row->found : std::nullopt;
    const auto have = found ? find_version(*found) : std::nullopt;
    const auto need = parse_version(p.min_version);
    add_prerequisite(d, tool->name, p.name, p.min_version + "+", found,
                     have && need && compare_versions(*have, *need) >= 0);
  }
  // The first test asks whether there is a registry answer at all, the second whether it
  // succeeded.
  if (survey->package && *survey->package) {
    if (const auto range = engines_of(survey->package->value(), survey->check.installed_version)) {
      const std::optional<std::string> found =
          survey->node ? std::optional<std::string>(version_text(*survey->node)) : std::nullopt;
      // A missing Node.js fails; otherwise only a definite false from the range check does, so a
      // range that could not be judged raises no finding.
      add_prerequisite(d, tool->name, "Node.js", *range, found,
                       survey->node && node_range_satisfied(*range, *survey->node) != false);
    }
  }

  if (!feed.npm_package.empty() && survey->npm_prefix && !survey->npm_prefix->empty()) {
    const fs::path modules = platform::npm_install_folder(*survey->npm_prefix);
    std::error_code error;
    // A new prefix may not have its modules folder yet, so the prefix itself is tested instead. If
    // neither is a folder, nothing is reported.
    const fs::path checked = fs::is_directory(modules, error) ? modules : *survey->npm_prefix;
    if (fs::is_directory(checked, error) && !platform::folder_writable(checked)) {
      d.findings.push_back(Finding{
          "npm_prefix_not_writable", "warning",
          "npm's global folder " + checked.string() + " cannot be written by this user",
          platform::user_npm_prefix_command(),
          {{"prefix", checked.string()}}});
    }
  }

  // A tool whose key variable is empty or is not a plain name gets no advice to set it.
  if (key && !key->set && is_variable_name(key->env_var)) {
    d.findings.push_back(Finding{
        "api_key_missing", "info", key->env_var + " is not set",
        platform::set_variable_command(key->env_var),
        {{"variable", key->env_var}}});
  }

  for (const ToolCopy& c : d.copies) {
    if (!c.runs) continue;
    const MethodSource source = method_source_of(c.source);
    d.matching.install = matching_method(tool_id, true, source);
    d.matching.uninstall = matching_method(tool_id, false, source);
    // The update method is named only for npm and script copies; for others it keeps its default.
    if (c.source == CopySource::Npm || c.source == CopySource::Script) d.matching.update = copy_source_text(c.source);
  }
  return d;
}

}  // namespace orvanta
