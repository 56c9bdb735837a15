// Applying a bundle: each of its tools planned with the core's own plan
// (install what is missing, change the version where it differs, leave what
// matches, set the policy), so that what a dry run prints is what runs, and
// a second apply finds nothing left to do.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/bundles/bundle.hpp"
#include "core/updates/plan.hpp"

namespace orvanta {

// What a step does to its tool: "install" (it is missing), "change" (its
// version differs), "keep" (it matches, or only its policy differs) or
// "leave" (it differs, and its source cannot be moved to that version here;
// `why` says why).
enum class StepAction { Install, Change, Keep, Leave };
const char* step_action_text(StepAction action);

struct BundleStep {
  BundleTool wanted;
  StepAction action = StepAction::Keep;
  std::optional<std::string> installed_version;  // of the copy that runs now
  std::optional<CopySource> installed_source;
  // Of install and change: the task, planned as any task is. `exact` is
  // false where the method cannot be told a version (a vendor's script
  // installs its newest): the difference is reported after it.
  std::optional<Plan> plan;
  bool exact = false;
  // Of leave, and of install and change whose plan was refused: why.
  std::optional<Err> why;
  bool policy_differs = false;
};

struct BundlePlan {
  std::vector<BundleStep> steps;  // the bundle's order
  // Whether applying it would change anything: a task to run or a policy
  // to set. A second apply of the same bundle has none.
  bool changes() const;
};

// Plans every tool of the bundle; looks only.
BundlePlan plan_bundle(AppHandle& app, const Bundle& bundle,
                       std::chrono::milliseconds limit = kUpdateCheckTimeLimit);
// Plans one tool of the bundle afresh (the window runs the ticked ones one
// after another, each against the machine as the last one left it).
BundleStep plan_bundle_tool(AppHandle& app, const BundleTool& wanted,
                            std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

// Sets the step's policy as the bundle has it, when it differs.
Status apply_step_policy(const BundleStep& step);

// Of a step that installed without an exact version: the version the copy
// that runs has now where it is not the bundle's, else nothing.
std::optional<std::string> step_difference(const BundleStep& step,
                                           const std::vector<ToolCopy>& after);

}  // namespace orvanta
