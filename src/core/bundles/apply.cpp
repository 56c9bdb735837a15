/*
 * Compares each tool of a bundle with the copy that runs on this machine and turns the difference
 * into a step. plan_bundle_tool() picks the action, request_for() words the request, and
 * plan_task() yields either the step's plan or the reason there is none. Policies are only
 * compared while planning; apply_step_policy() writes them later. Once a step has run,
 * step_difference() tells from a fresh list of copies whether an inexact one missed the wanted
 * version.
 */
#include "core/bundles/apply.hpp"

#include "base/messages.hpp"
#include "core/catalog/catalog.hpp"
#include "core/doctor/doctor.hpp"
#include "core/updates/updates.hpp"
#include "core/versions/version.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

// The place of this OS's install method of that source, if it has one.
std::optional<std::uint64_t> method_of(const std::string& tool_id, CopySource source) {
  const std::optional<std::size_t> found = matching_method(tool_id, true, method_source_of(source));
  return found ? std::optional<std::uint64_t>(*found) : std::nullopt;
}

// Skipped versions are compared in parsed form, so two spellings of one version are equal, and
// text that does not parse counts the same as no skipped version.
bool same_policy(const UpdatePolicy& a, const UpdatePolicy& b) {
  const auto skipped = [](const UpdatePolicy& p) -> std::optional<std::string> {
    if (!p.skip_version) return std::nullopt;
    const auto v = parse_version(*p.skip_version);
    return v ? std::optional<std::string>(version_text(*v)) : std::nullopt;
  };
  return skipped(a) == skipped(b) && a.ignore_updates == b.ignore_updates &&
         a.min_release_age_days == b.min_release_age_days;
}

// The request that puts the bundle's version in place: npm for an exact
// version, else the method of the bundle's source, which installs what it
// installs.
PlanRequest request_for(BundleStep& step, const ToolInfo& tool) {
  const BundleTool& w = step.wanted;
  const bool on_npm = !update_feed(tool.id).npm_package.empty();
  const PlanAsk ask = step.action == StepAction::Install ? PlanAsk::Install : PlanAsk::Update;
  // A Change step always ends here with an exact version and no method index. So does an Install
  // whose source is unknown, provided the tool has an npm package: wanted at 1.4.0, it asks for
  // 1.4.0 itself.
  if (step.action == StepAction::Change || w.source == CopySource::Npm ||
      (w.source == CopySource::Unknown && on_npm)) {
    step.exact = true;
    return PlanRequest{tool.id, ask, std::nullopt, w.version};
  }
  const std::optional<std::uint64_t> method = method_of(tool.id, w.source);
  if (!method && on_npm) {
    step.exact = true;
    return PlanRequest{tool.id, ask, std::nullopt, w.version};
  }
  // Only Install steps get this far. The request names no version, so the result may differ from
  // the bundle's, and clearing `exact` is what makes step_difference() look at it.
  step.exact = false;
  return PlanRequest{tool.id, PlanAsk::Install, method.value_or(0), std::nullopt};
}

}  // namespace

const char* step_action_text(StepAction action) {
  switch (action) {
    case StepAction::Install:
      return "install";
    case StepAction::Change:
      return "change";
    case StepAction::Keep:
      return "keep";
    case StepAction::Leave:
      return "leave";
  }
  return "keep";
}

bool BundlePlan::changes() const {
  for (const BundleStep& s : steps) {
    // A differing policy counts even on a step that keeps or leaves the tool, since it is applied
    // apart from any plan.
    if (s.policy_differs || (s.plan && !s.why)) return true;
  }
  return false;
}

BundleStep plan_bundle_tool(AppHandle& app, const BundleTool& wanted,
                            std::chrono::milliseconds limit) {
  BundleStep step;
  step.wanted = wanted;
  const ToolCatalog& catalog = tool_catalog(Language::En);
  const ToolInfo* tool = find_tool(catalog, wanted.id);
  if (tool == nullptr) {
    step.action = StepAction::Leave;
    step.why = Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
    return step;
  }
  const Result<UpdatePolicy> policy = get_update_policy(tool->id);
  // A policy that cannot be read counts as different, so applying the step will try to write the
  // wanted one.
  step.policy_differs = !policy || !same_policy(policy.value(), wanted.policy);

  const std::vector<ToolCopy> copies =
      find_copies(copy_query(*tool), platform::build_environment());
  const ToolCopy* running = running_copy(copies);
  const std::optional<Version> want = parse_version(wanted.version);
  std::optional<Version> have;
  if (running != nullptr) {
    step.installed_source = running->source;
    if (running->version) {
      step.installed_version = running->version;
      have = parse_version(*running->version);
    }
  }
  // The order of these branches decides. Equal versions are kept whatever the source, before the
  // source is looked at. An npm copy may then move up or down, even from an unreadable version. A
  // script copy at 1.2.0 is changed when 1.3.0 is wanted but left when 1.1.0 is.
  if (running == nullptr) {
    step.action = StepAction::Install;
  } else if (have && want && compare_versions(*have, *want) == 0) {
    step.action = StepAction::Keep;
    return step;
  } else if (running->source == CopySource::Npm) {
    step.action = StepAction::Change;
  } else if (running->source == CopySource::Script && have && want &&
             compare_versions(*want, *have) > 0) {
    // The vendor's script moves a copy only to its newest version: asked for
    // a newer one, it may reach it; asked for an older one, it cannot.
    step.action = StepAction::Change;
  } else {
    step.action = StepAction::Leave;
    // A script copy with a readable version shares its error code with other sources and differs
    // only in the message; an unreadable version takes precedence over both.
    const bool script = running->source == CopySource::Script && have;
    const ErrorCode code = have ? ErrorCode::SourceNotUpdatable : ErrorCode::VersionUnreadable;
    const char* why = script ? msg::kScriptNewestOnly
                      : have ? msg::kSourceNotUpdatable
                             : msg::kVersionUnreadable;
    step.why.emplace(Err{code, why});
    return step;
  }
  PlanRequest request = request_for(step, *tool);
  // request_for() has just asked for an exact version, as for every Change. A script copy is
  // instead updated by running its script method again, which takes no version, so both the
  // request and `exact` are replaced.
  if (step.action == StepAction::Change && running->source == CopySource::Script) {
    step.exact = false;
    request = PlanRequest{tool->id, PlanAsk::Install,
                          method_of(tool->id, CopySource::Script).value_or(0), std::nullopt};
  }
  Result<Plan> plan = plan_task(app, request, limit);
  if (plan) {
    step.plan = std::move(plan.value());
  } else {
    // A failed plan stays with its own step, so plan_bundle() still goes on to the remaining
    // tools.
    step.why = plan.err();
  }
  return step;
}

BundlePlan plan_bundle(AppHandle& app, const Bundle& bundle, std::chrono::milliseconds limit) {
  BundlePlan plan;
  for (const BundleTool& wanted : bundle.tools)
    plan.steps.push_back(plan_bundle_tool(app, wanted, limit));
  return plan;
}

Status apply_step_policy(const BundleStep& step) {
  if (!step.policy_differs) return ok_status();
  const UpdatePolicy& p = step.wanted.policy;
  // The outer optional is always filled, so a policy without a skipped version passes an explicit
  // "none" instead of leaving that field out of the change.
  const Result<UpdatePolicy> set = set_update_policy(
      step.wanted.id, PolicyChange{std::optional<std::optional<std::string>>(p.skip_version),
                                   p.ignore_updates, p.min_release_age_days});
  if (!set) return set.err();
  return ok_status();
}

std::optional<std::string> step_difference(const BundleStep& step,
                                           const std::vector<ToolCopy>& after) {
  // An exact step or one without a plan is never reported. Otherwise, with 1.4.0 wanted and 1.5.0
  // now running, the result is "1.5.0"; with no running copy or no readable version it is "?".
  if (step.exact || !step.plan) return std::nullopt;
  const ToolCopy* running = running_copy(after);
  const std::optional<Version> now =
      running && running->version ? parse_version(*running->version) : std::nullopt;
  const std::optional<Version> want = parse_version(step.wanted.version);
  if (now && want && compare_versions(*now, *want) == 0) return std::nullopt;
  return now ? version_text(*now) : std::string("?");
}

}  // namespace orvanta
