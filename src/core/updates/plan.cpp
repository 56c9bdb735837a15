/*
 * Turns a request to install, update, roll back or uninstall a tool into a Plan (shell, script,
 * environment, expected outcome, warnings) and can then start it as a task. plan_task gathers a
 * Ground with look, fills in its running copy, and plan_on hands it to the planner for that
 * request. Planners read the Ground and return their own Plan; refusals come back as Err before a
 * script starts. start_planned then turns the Plan into a TaskPlan, so a caller can show the plan
 * first, or go straight through with start_update and start_rollback.
 */
#include "core/updates/plan.hpp"

#include "base/messages.hpp"
#include "core/catalog/catalog.hpp"
#include "core/records/settings.hpp"
#include "core/tasks/tasks.hpp"
#include "core/updates/version_list.hpp"
#include "core/versions/node_range.hpp"
#include "core/versions/version.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::string task_shell() { return kBuildOs == OsType::Windows ? "cmd" : "bash"; }

std::string npm_install_script(const std::string& package, const std::string& version) {
  return "npm install -g " + package + "@" + version;
}

// What the plan sees of the machine before it decides.
struct Ground {
  ToolInfo tool;
  // Empty when the feed names no npm package; plan_version then refuses, and an npm method is run
  // without a survey.
  std::string package;
  fs::path home;
  // Kept beyond the search because plan_task copies it into the plan, and start_planned hands it
  // on to the task.
  CopyQuery query;
  std::vector<ToolCopy> copies;
  // Points at an element of `copies`, so that vector must not be changed or copied away while this
  // is in use. Null when no copy runs; the planners test for that before reading it.
  const ToolCopy* running = nullptr;
};

// Fails only for an id the catalog does not know. `running` is left null here: plan_task sets it
// once the Ground has reached the place it stays in, since a pointer taken here would not survive
// a copy of the vector.
Result<Ground> look(const std::string& tool_id) {
  const ToolCatalog& catalog = tool_catalog(Language::En);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  Ground g;
  g.tool = *tool;
  g.package = update_feed(tool_id).npm_package;
  const platform::Environment env = platform::build_environment();
  g.home = platform::home_folder(env);
  g.query = copy_query(g.tool);
  g.copies = find_copies(g.query, env);
  return g;
}

// Whether the method (with npm acting on the running copy's prefix) removes
// or replaces `copy`.
bool reaches(const MethodFacts& facts, const ToolCopy& copy, const Ground& g) {
  // An npm method is matched by the copy's source, a script by where the copy lies. The resolved
  // path counts too: a link outside the script's places still belongs to the script when its
  // target lies inside them. Git and other methods reach nothing, so with a running copy they lead
  // to the other_copy warning.
  switch (facts.source) {
    case MethodSource::Npm: return copy.source == CopySource::Npm;
    case MethodSource::Script: {
      const std::vector<std::string> places = script_places(g.tool.id, kBuildOs);
      return within_places(copy.path, g.home, places) ||
             (copy.resolved && within_places(*copy.resolved, g.home, places));
    }
    default: return false;
  }
}

CopySource source_of(MethodSource source) {
  switch (source) {
    case MethodSource::Npm: return CopySource::Npm;
    case MethodSource::Script: return CopySource::Script;
    case MethodSource::Git: return CopySource::Git;
    case MethodSource::Other: return CopySource::Unknown;
  }
  // Reached only by a value outside the enumerators.
  return CopySource::Unknown;
}

// The method of `facts` that reaches the copy that runs, preferring one that
// keeps the settings folder; none when none does.
std::optional<std::uint64_t> reaching_method(const std::vector<MethodFacts>& facts, const Ground& g) {
  if (g.running == nullptr) return std::nullopt;
  std::optional<std::uint64_t> found;
  // The first method that reaches the copy and keeps the settings ends the search; `found` holds
  // the first one that removes them as a fallback. If methods 0 and 1 both reach the copy and only
  // 0 removes settings, the answer is 1; if 1 does not reach it, the answer is 0.
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (!reaches(facts[i], *g.running, g)) continue;
    if (!facts[i].removes_settings) return i;
    if (!found) found = i;
  }
  return found;
}

// npm acts on the copy that runs through its environment: the script stays
// as the catalog writes it.
void aim_npm(Plan& plan, const Ground& g, const std::optional<fs::path>& npm_prefix) {
  plan.acts_on.source = CopySource::Npm;
  // The running copy's own prefix wins over the one passed in: without it npm would install under
  // its configured prefix and could leave the running copy as it was.
  if (g.running != nullptr && g.running->source == CopySource::Npm && g.running->npm_prefix) {
    plan.env.emplace_back("npm_config_prefix", *g.running->npm_prefix);
    plan.acts_on.path = g.running->path;
    plan.acts_on.prefix = g.running->npm_prefix;
    return;
  }
  // Only recorded, not put in the environment: with no npm copy running, npm goes by its own
  // configuration.
  if (npm_prefix) plan.acts_on.prefix = npm_prefix->string();
}

// Needs a running copy, as its path and source go into the text; callers come here only when one
// exists and the method does not reach it. `better` is the index of a method that would reach it,
// or nothing.
void warn_other_copy(Plan& plan, const Ground& g, MethodSource method,
                     std::optional<std::uint64_t> better) {
  plan.warnings.push_back(PlanWarning{
      "other_copy",
      std::string("The method works on a ") + copy_source_text(source_of(method)) +
          " copy; the copy that runs is " + g.running->path + " (" +
          copy_source_text(g.running->source) + ")",
      {{"path", g.running->path},
       {"source", copy_source_text(g.running->source)},
       {"method_source", copy_source_text(source_of(method))}},
      better,
      std::nullopt});
}

// The kind and the expected outcome of a task that puts `version` in place
// of the copy that runs (or puts a first one).
void judge_ahead(Plan& plan, const Ground& g, bool reaches_running, TaskKind moving_up) {
  // Either side stays empty when there is no version or its text does not parse; the order below
  // is then 0.
  const auto from = g.running && g.running->version ? parse_version(*g.running->version) : std::nullopt;
  const auto to = plan.version ? parse_version(*plan.version) : std::nullopt;
  if (g.running == nullptr) {
    plan.kind = TaskKind::Install;
    plan.expected = Outcome::Installed;
    return;
  }
  // With 1.2.0 running, a plan for 1.3.0 gives `moving_up`, 1.1.0 gives Downgrade and 1.2.0 gives
  // Reinstall.
  const int order = from && to ? compare_versions(*to, *from) : 0;
  plan.kind = order > 0 ? moving_up : order < 0 ? TaskKind::Downgrade : TaskKind::Reinstall;
  // A vendor's script says no version: it may well move, but nothing says so.
  if (!from || !to) plan.kind = TaskKind::Reinstall;
  // The kind still says what the method does, but another copy stays first, so the result is
  // expected to be hidden behind it.
  if (!reaches_running) {
    plan.expected = Outcome::Hidden;
    return;
  }
  switch (plan.kind) {
    case TaskKind::Update: plan.expected = Outcome::Updated; break;
    case TaskKind::Downgrade: plan.expected = Outcome::Downgraded; break;
    default: plan.expected = Outcome::Reinstalled; break;
  }
}

// Matches by compare_versions rather than by text. The pointer leads into `package` and lasts only
// as long as that does; null when no release matches.
const Release* release_of(const PackageInfo& package, const Version& version) {
  for (const Release& r : package.releases) {
    if (compare_versions(r.version, version) == 0) return &r;
  }
  return nullptr;
}

// Only a definite no counts: with Node.js unknown, or a release that states no range, the release
// is taken to run. A false answer therefore means both values are set, which lets callers
// dereference them for warn_engine.
bool runs_here(const Release& r, const std::optional<Version>& node) {
  return !(node && r.engines_node && node_range_satisfied(*r.engines_node, *node) == false);
}

// `chosen` is the older version installed instead. Without it the message ends after the versions
// and the "chosen" detail is an empty text.
void warn_engine(Plan& plan, const std::string& version, const std::string& required,
                 const Version& node, const std::optional<std::string>& chosen) {
  const std::string node_text = version_text(node);
  std::string message = version + " needs Node.js " + required + " and this machine has " + node_text;
  message += chosen ? ": installing " + *chosen + ", the newest that runs here" : "";
  plan.warnings.push_back(PlanWarning{"engine_too_old",
                                      message,
                                      {{"version", version},
                                       {"required", required},
                                       {"node", node_text},
                                       {"chosen", chosen.value_or("")}},
                                      std::nullopt,
                                      chosen});
}

// A plan that runs a catalog method as it is written.
Plan method_plan(const Ground& g, const InstallCommand& method, const MethodFacts& facts,
                 std::uint64_t index) {
  Plan plan;
  // Kind, expected outcome and versions are left for the caller to fill in.
  plan.tool_id = g.tool.id;
  plan.method_index = index;
  plan.shell = method.shell;
  plan.script = method.script;
  plan.copies = g.copies;
  plan.acts_on.source = source_of(facts.source);
  return plan;
}

Result<Plan> plan_uninstall(const Ground& g, const PlanRequest& request) {
  // `methods` and `facts` are read with the same index, and only the size of `methods` is checked,
  // so the two lists must keep the same order and length.
  const auto methods = methods_for_os(g.tool.uninstall_commands, kBuildOs);
  const std::vector<MethodFacts> facts = method_facts(g.tool.id, false, kBuildOs);
  // Worked out even when the request names a method, because the warnings below offer it as the
  // better choice.
  const std::optional<std::uint64_t> best = reaching_method(facts, g);
  std::uint64_t index = 0;
  if (request.method_index) {
    if (*request.method_index >= methods.size()) {
      return Err{ErrorCode::MethodNotFound, msg::kUninstallMethodNotFound};
    }
    index = *request.method_index;
  } else {
    // A settings folder is never deleted for the user unless the copy that
    // runs goes with it.
    if (!best) return Err{ErrorCode::NoMatchingMethod, msg::kNoMatchingUninstall};
    index = *best;
  }
  Plan plan = method_plan(g, methods[index], facts[index], index);
  plan.kind = TaskKind::Uninstall;
  const MethodFacts& method = facts[index];
  const bool removes_running = g.running != nullptr && reaches(method, *g.running, g);
  if (method.source == MethodSource::Npm) aim_npm(plan, g, std::nullopt);
  // Fills the path only if aim_npm has not already set it to the running copy; otherwise the first
  // copy the method reaches is named.
  for (const ToolCopy& c : g.copies) {
    if (!plan.acts_on.path && reaches(method, c, g)) plan.acts_on.path = c.path;
  }
  if (g.running != nullptr && !removes_running) {
    warn_other_copy(plan, g, method.source, best);
    if (method.removes_settings) {
      plan.warnings.push_back(PlanWarning{
          "settings_deleted",
          "The method deletes the tool's settings folder while " + g.running->path + " stays",
          {{"path", g.running->path}},
          best,
          std::nullopt});
    }
  }
  // What runs after: nothing, or the first copy the method leaves.
  plan.expected = Outcome::Uninstalled;
  for (const ToolCopy& c : g.copies) {
    // A broken copy left behind does not count, as it cannot take over when the others are gone.
    if (!c.broken && !reaches(method, c, g)) plan.expected = Outcome::Hidden;
  }
  if (g.running == nullptr) plan.expected = Outcome::Uninstalled;
  return plan;
}

Result<Plan> plan_method_install(const Ground& g, const PlanRequest& request,
                                 std::chrono::milliseconds limit) {
  const auto methods = methods_for_os(g.tool.install_commands, kBuildOs);
  const std::vector<MethodFacts> facts = method_facts(g.tool.id, true, kBuildOs);
  const std::uint64_t index = request.method_index.value_or(0);
  if (index >= methods.size()) return Err{ErrorCode::MethodNotFound, msg::kInstallMethodNotFound};
  Plan plan = method_plan(g, methods[index], facts[index], index);
  const MethodFacts& method = facts[index];
  // No running copy counts as reached: there is nothing to stay in front of the new one, and
  // warn_other_copy must not be called without one.
  const bool reaches_running = g.running == nullptr || reaches(method, *g.running, g);
  if (method.source == MethodSource::Npm && !g.package.empty()) {
    // The newest version this machine's Node.js runs, not the newest there is.
    const ToolSurvey survey = survey_tool(g.tool.id, limit);
    aim_npm(plan, g, survey.npm_prefix);
    if (survey.package && *survey.package) {
      const PackageInfo& package = survey.package->value();
      plan.version = version_text(package.latest);
      // Null when the latest version is not among the listed releases; the engine check is then
      // skipped and the catalog's script stays.
      const Release* latest = release_of(package, package.latest);
      if (latest && survey.node && !runs_here(*latest, survey.node)) {
        std::optional<Version> chosen;
        // Stops at the first match, so the entries have to come newest first. Say latest 3.0.0
        // needs Node.js 20 and the machine has 18: 3.0.0 fails the engine test, 2.9.0-beta.1 is a
        // prerelease, and 2.8.0 is chosen if its engine fits.
        for (const VersionEntry& e : version_entries(package, std::nullopt, survey.node)) {
          if (e.engine_ok && !e.prerelease && compare_versions(e.version, package.latest) < 0) {
            chosen = e.version;
            break;
          }
        }
        const std::optional<std::string> chosen_text =
            chosen ? std::optional<std::string>(version_text(*chosen)) : std::nullopt;
        warn_engine(plan, *plan.version, *latest->engines_node, *survey.node, chosen_text);
        // Only a replacement changes the script. When no release fits, the catalog's own command
        // and the latest version stay, with the warning alone.
        if (chosen_text) {
          plan.version = chosen_text;
          plan.script = npm_install_script(g.package, *chosen_text);
          plan.shell = task_shell();
        }
      }
      plan.expected_version = plan.version;
    }
  } else if (method.source == MethodSource::Script) {
    for (const ToolCopy& c : g.copies) {
      if (!plan.acts_on.path && reaches(method, c, g)) plan.acts_on.path = c.path;
    }
  }
  if (!reaches_running) {
    warn_other_copy(plan, g, method.source,
                    reaching_method(facts, g));
  }
  judge_ahead(plan, g, reaches_running, TaskKind::Update);
  return plan;
}

// A version of the tool through npm, whatever its policy says.
Result<Plan> plan_version(const Ground& g, const std::string& wanted, bool rollback,
                          std::chrono::milliseconds limit) {
  // What can be refused from the Ground alone is refused before the survey, which may take up to
  // `limit`.
  if (g.package.empty()) return Err{ErrorCode::NoVersionList, msg::kNoVersionList};
  if (rollback && g.running == nullptr) return Err{ErrorCode::NoRollback, msg::kNoRollback};
  const ToolSurvey survey = survey_tool(g.tool.id, limit);
  // Two different failures: the survey brought no package answer at all, or it brought one that is
  // itself an error, which is passed on as it stands.
  if (!survey.package) return Err{ErrorCode::NoVersionList, msg::kNoVersionList};
  if (!*survey.package) return survey.package->err();
  const PackageInfo& package = survey.package->value();
  // Text that does not parse ends in the same error as a version the package does not list.
  const std::optional<Version> asked = parse_version(wanted);
  const Release* release = asked ? release_of(package, *asked) : nullptr;
  if (release == nullptr) return Err{ErrorCode::VersionNotFound, msg::kVersionNotFound};
  // A copy that another source put there would stay first, or stay beside
  // the one npm adds: npm installs only over its own.
  if (survey.check.presence_unknown) {
    return survey.check.error ? Err(*survey.check.error) : Err{ErrorCode::NoUpdateOffered, msg::kNoUpdateOffered};
  }
  if (g.running != nullptr && g.running->source != CopySource::Npm) {
    return Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
  }
  Plan plan;
  plan.tool_id = g.tool.id;
  plan.copies = g.copies;
  plan.version = version_text(release->version);
  plan.expected_version = plan.version;
  if (const auto index = npm_method(g.tool.id, true, kBuildOs)) plan.method_index = *index;
  plan.shell = task_shell();
  plan.script = npm_install_script(g.package, *plan.version);
  aim_npm(plan, g, survey.npm_prefix);
  // A chosen version is the user's own choice: installed as chosen, with the
  // warning.
  if (survey.node && !runs_here(*release, survey.node)) {
    warn_engine(plan, *plan.version, *release->engines_node, *survey.node, std::nullopt);
  }
  // True holds here: after the checks above, the running copy is either absent or npm's own.
  judge_ahead(plan, g, true, TaskKind::Update);
  // Must follow judge_ahead, which would otherwise overwrite both with Downgrade or the like. The
  // running copy is known to exist from the check at the top; its version is the one being left.
  if (rollback) {
    plan.kind = TaskKind::Rollback;
    plan.expected = Outcome::RolledBack;
    if (g.running->version) plan.skip_after = g.running->version;
  }
  return plan;
}

Result<Plan> plan_update(const Ground& g, std::chrono::milliseconds limit) {
  // One id is asked for, and its single answer is taken from the front.
  const UpdateCheck check = check_tool_updates({g.tool.id}, limit).front();
  if (check.installed && check.source && *check.source != "npm" && *check.source != "script") {
    return Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
  }
  if (!check.offered) return Err{ErrorCode::NoUpdateOffered, msg::kNoUpdateOffered};
  Plan plan;
  plan.tool_id = g.tool.id;
  plan.copies = g.copies;
  plan.kind = TaskKind::Update;
  plan.expected = Outcome::Updated;
  plan.version = version_text(*check.offered);
  plan.expected_version = plan.version;
  if (*check.source == "npm") {
    // Recorded as the catalog's npm method, which this runs pinned to the offer.
    if (const auto index = npm_method(g.tool.id, true, kBuildOs)) plan.method_index = *index;
    plan.shell = task_shell();
    plan.script = npm_install_script(g.package, *plan.version);
    // No survey was made here, so only the running copy's prefix can aim npm.
    aim_npm(plan, g, std::nullopt);
    return plan;
  }
  const auto methods = methods_for_os(g.tool.install_commands, kBuildOs);
  if (methods.empty()) return Err{ErrorCode::SourceNotUpdatable, msg::kSourceNotUpdatable};
  // The catalog's first install method runs as written. The script is not pinned, so the offered
  // version is carried only as what to expect afterwards.
  plan.method_index = 0;
  plan.shell = methods.front().shell;
  plan.script = methods.front().script;
  plan.acts_on.source = CopySource::Script;
  if (g.running != nullptr) plan.acts_on.path = g.running->path;
  return plan;
}

}  // namespace

namespace {

Result<Plan> plan_on(AppHandle& app, const Ground& g, const PlanRequest& request,
                     std::chrono::milliseconds limit) {
  switch (request.ask) {
    case PlanAsk::Uninstall:
      return plan_uninstall(g, request);
    case PlanAsk::Install:
      // A requested version takes precedence: method_index is then not looked at and the install
      // goes through npm.
      if (request.version) return plan_version(g, *request.version, false, limit);
      return plan_method_install(g, request, limit);
    case PlanAsk::Update:
      if (request.version) return plan_version(g, *request.version, false, limit);
      return plan_update(g, limit);
    case PlanAsk::Rollback: {
      // The version to return to comes from the recorded history, not from the request.
      const std::optional<Rollback> back = last_rollback(app.history(), request.tool_id);
      if (!back) return Err{ErrorCode::NoRollback, msg::kNoRollback};
      return plan_version(g, version_text(back->back_to), true, limit);
    }
  }
  return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
}

}  // namespace

Result<Plan> plan_task(AppHandle& app, const PlanRequest& request, std::chrono::milliseconds limit) {
  Result<Ground> ground = look(request.tool_id);
  if (!ground) return ground.err();
  Ground& g = ground.value();
  // Set before plan_on, since the planners take a null pointer to mean that no copy runs.
  g.running = running_copy(g.copies);
  Result<Plan> plan = plan_on(app, g, request, limit);
  if (plan) plan.value().copy_query = g.query;
  return plan;
}

Result<TaskId> start_planned(const std::shared_ptr<AppHandle>& app, Plan plan) {
  TaskPlan task;
  task.method_index = plan.method_index;
  task.expected_version = plan.expected_version;
  // Looked up again from the plan, which holds its own list of copies; the Ground and its pointer
  // are gone by now.
  const ToolCopy* running = plan_running(plan);
  if (plan.kind != TaskKind::Uninstall && running && running->version) {
    task.from_version = running->version;
  }
  task.copies = plan.copy_query;
  task.copies_before = plan.copies;
  task.env = plan.env;
  // The version a roll back leaves is skipped only once the roll back has
  // succeeded.
  if (plan.skip_after) {
    // Captures copies of the id and the version because the plan no longer exists when this runs.
    // Nothing returned means the skip was kept; otherwise the text says why it was not.
    task.after_success = [tool_id = plan.tool_id, left = *plan.skip_after]() -> std::optional<std::string> {
      const Result<UpdatePolicy> changed =
          change_update_policy(tool_id, PolicyChange{std::optional<std::string>(left), std::nullopt, std::nullopt, std::nullopt});
      if (changed) return std::nullopt;
      return std::string(msg::kSkipNotKept) + changed.error();
    };
  }
  return start_script_task(app, plan.kind, plan.tool_id, plan.shell, plan.script, std::move(task));
}

// Without `version` the offered update is planned, with one exactly that version. Planning runs in
// the caller's thread, so a refusal is returned before any task exists.
Result<TaskId> start_update(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                            const std::optional<std::string>& version, std::chrono::milliseconds limit) {
  Result<Plan> plan = plan_task(*app, PlanRequest{tool_id, PlanAsk::Update, std::nullopt, version}, limit);
  if (!plan) return plan.err();
  return start_planned(app, std::move(plan.value()));
}

// Takes no version: plan_on finds it in the history, and NoRollback comes back when there is none.
Result<TaskId> start_rollback(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                              std::chrono::milliseconds limit) {
  Result<Plan> plan = plan_task(*app, PlanRequest{tool_id, PlanAsk::Rollback, std::nullopt, std::nullopt}, limit);
  if (!plan) return plan.err();
  return start_planned(app, std::move(plan.value()));
}

}  // namespace orvanta
