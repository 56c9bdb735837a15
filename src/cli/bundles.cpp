/*
 * Turns the export and apply subcommands into calls on the back end and into lines in English or
 * Chinese. add_bundle_commands registers both on the parser, which fills the shared Options, and
 * run_bundle_command then runs whichever was parsed. Export asks for the bundle and writes it to a
 * file or to standard output. Apply reads the file, has the back end plan the steps and prints
 * them, then stops or carries them out in order, setting a step's policy before running its task.
 * The exit status comes from counts kept along the way.
 */
#include "cli/bundles.hpp"

#include "cli/texts.hpp"
#include "core/bundles/apply.hpp"
#include "core/bundles/bundle.hpp"
#include "core/catalog/catalog.hpp"
#include "protocol/bundle_codec.hpp"

namespace orvanta::cli {
namespace {

// This file's texts: English, then Chinese.
struct Said {
  const char* en;
  const char* zh;
};
// The args fill {1}, {2} and so on by number, so a text may leave one out: "it could not be read
// ({2})" uses only the second.
std::string said(const Said& s, std::initializer_list<std::string_view> args = {}) {
  return say_in(s.en, s.zh, args);
}

// clang-format off
constexpr Said kExportAbout{"Write this machine's tools (id, version, source, update policy) as a bundle file",
                            "把本机的工具（编号、版本、来源、更新策略）写成清单文件"};
constexpr Said kFileOption{"Write the bundle to this file instead of standard output", "把清单写入此文件，而不是标准输出"};
constexpr Said kApplyAbout{"Install what a bundle has and this machine lacks, change versions that differ, set the update policies",
                           "按清单安装本机缺少的工具、更改版本不同的工具、设置更新策略"};
constexpr Said kApplyDryRun{"Print the plan and change nothing", "打印计划，不做任何更改"};
constexpr Said kBundleArgument{"The bundle file (from orvanta-cli export)", "清单文件（由 orvanta-cli export 写出）"};
constexpr Said kWrote{"Wrote {1} tools to {2}", "已将 {1} 个工具写入 {2}"};
constexpr Said kLeftOut{"{1} left out of the bundle: its version could not be read", "{1} 未写入清单：无法读取其版本"};
constexpr Said kRefused{"{1} is not a bundle that can be applied: {2}. Nothing was changed.",
                        "{1} 不是可以应用的清单：{2}。未做任何更改。"};
constexpr Said kPlanFor{"Plan for {1}:", "{1} 的计划："};
constexpr Said kStepInstallExact{"  {1}: install {2} with npm", "  {1}：用 npm 安装 {2}"};
constexpr Said kStepInstallMethod{"  {1}: install with method {2} ({3}), which installs its own version, not {4}",
                                  "  {1}：用方法 {2}（{3}）安装，它安装自己的版本，而不是 {4}"};
constexpr Said kStepChange{"  {1}: {2} {3} → {4}", "  {1}：{2} {3} → {4}"};
constexpr Said kStepKeep{"  {1}: {2} matches, left as it is", "  {1}：{2} 与清单一致，保持不变"};
constexpr Said kStepLeave{"  {1}: {2} left as it is, the bundle has {3}: {4}", "  {1}：{2} 保持不变，清单中为 {3}：{4}"};
constexpr Said kStepRefused{"  {1}: cannot reach {2}: {3}", "  {1}：无法达到 {2}：{3}"};
constexpr Said kStepPolicy{"  {1}: update policy set as the bundle has it", "  {1}：按清单设置更新策略"};
constexpr Said kNothingToChange{"This machine already matches the bundle: nothing to change.",
                                "本机已与清单一致，无需更改。"};
constexpr Said kPolicySet{"{1}: update policy set (skipped version {2}, ignore updates {3}, minimum release age {4} days)",
                          "{1}：已设置更新策略（跳过版本 {2}，忽略更新 {3}，最短发布天数 {4}）"};
constexpr Said kPolicyFailed{"{1}: the update policy could not be set: {2}", "{1}：无法设置更新策略：{2}"};
constexpr Said kNotReached{"{1} failed: {2}", "{1} 失败：{2}"};
constexpr Said kDifference{"{1} is at {2}, not the bundle's {3}: {4} installs only its own version",
                           "{1} 现为 {2}，不是清单中的 {3}：{4} 只安装它自己的版本"};
constexpr Said kSummary{"Applied: {1} changed, {2} failed, {3} left as they are.",
                        "应用完成：更改 {1} 个，失败 {2} 个，保持不变 {3} 个。"};
constexpr Said kNone{"none", "无"};
constexpr Said kYes{"yes", "是"};
constexpr Said kNo{"no", "否"};
constexpr Said kUnknown{"unknown", "未知"};
// clang-format on

// A fault in the user's language: what is wrong, and where in the file.
std::string fault_words(const BundleFault& f) {
  // reason is matched against the fault's code. In words, {1} is the place in the file and {2} the
  // value found there.
  struct Row {
    const char* reason;
    Said words;
  };
  // clang-format off
  static constexpr Row kRows[] = {
      {"too_large", {"it is larger than 64 KB", "文件大于 64 KB"}},
      {"unreadable", {"it could not be read ({2})", "无法读取（{2}）"}},
      {"not_json", {"it is not JSON", "它不是 JSON"}},
      {"wrong_type", {"{1} is not a {2}", "{1} 不是 {2}"}},
      {"missing_member", {"{1} is missing", "缺少 {1}"}},
      {"unknown_member", {"{1} is not a member of a bundle", "{1} 不是清单的成员"}},
      {"duplicate_member", {"a member is given twice", "有成员出现了两次"}},
      {"schema_unsupported", {"its schema {2} is not one this version reads", "此版本不能读取其格式 {2}"}},
      {"not_a_version", {"{1} \"{2}\" is not a version", "{1} “{2}” 不是版本号"}},
      {"unknown_tool", {"{1} \"{2}\" is not a tool this knows", "{1} “{2}” 不是已知的工具"}},
      {"unknown_source", {"{1} \"{2}\" is not npm, script, git or unknown", "{1} “{2}” 不是 npm、script、git 或 unknown"}},
      {"duplicate_tool", {"{1} \"{2}\" names a tool a second time", "{1} “{2}” 重复列出了工具"}},
  };
  // clang-format on
  for (const Row& row : kRows) {
    // Place and value are both passed whatever the row, so a new row can use either without a
    // change here.
    if (f.reason == row.reason) return said(row.words, {f.at, f.value});
  }
  // A reason with no row still gets an explanation, in the words of bundle_fault_message.
  return bundle_fault_message(f);
}

std::string tool_name_of(const ToolCatalog& catalog, const std::string& id) {
  const ToolInfo* tool = find_tool(catalog, id);
  return tool ? tool->name : id;
}

// method_index counts among this system's methods, not the tool's whole list, so the list is
// filtered before it is indexed. No index, or one past the end, gives "?".
std::string method_words(const ToolInfo& tool, const Plan& plan) {
  const auto methods = methods_for_os(tool.install_commands, get_os_type());
  if (!plan.method_index || *plan.method_index >= methods.size()) return "?";
  return methods[*plan.method_index].description;
}

// Any kind other than the three named here reads as an install.
std::string kind_words(TaskKind kind) {
  switch (kind) {
    case TaskKind::Update:
      return say(Text::KindUpdate);
    case TaskKind::Downgrade:
      return say(Text::KindDowngrade);
    case TaskKind::Reinstall:
      return say(Text::KindReinstall);
    default:
      return say(Text::KindInstall);
  }
}

// A step as one line of the plan, and its policy as a second where it changes.
void say_step(Session& session, const ToolInfo& tool, const BundleStep& step) {
  const std::string& want = step.wanted.version;
  const std::string have = step.installed_version.value_or(said(kUnknown));
  // The same rule as refused_step: a reason refuses the step unless its action is Leave, where it
  // explains why the copy stays. It is tested before the actions, so that a refused install or
  // change is not printed as one that will happen.
  const bool refused = step.why && step.action != StepAction::Leave;
  if (refused) {
    session.say_error(said(kStepRefused, {tool.name, want, worded(*step.why)}));
  } else if (step.action == StepAction::Keep) {
    session.say_line(said(kStepKeep, {tool.name, want}));
  } else if (step.action == StepAction::Leave) {
    // A Leave step must carry its reason, which is read here without a test.
    session.say_error(said(kStepLeave, {tool.name, have, want, worded(*step.why)}));
  } else if (step.action == StepAction::Install && step.exact) {
    session.say_line(said(kStepInstallExact, {tool.name, want}));
  } else if (step.action == StepAction::Install) {
    // method_index counts from 0 and users count from 1, so index 0 is shown as method 1.
    const std::string number =
        step.plan->method_index ? std::to_string(*step.plan->method_index + 1) : "?";
    session.say_line(
        said(kStepInstallMethod, {tool.name, number, method_words(tool, *step.plan), want}));
  } else {
    // What is left is a change of version. It reads step.plan directly, so such a step must have
    // one unless it was refused above.
    session.say_line(said(kStepChange, {tool.name, kind_words(step.plan->kind), have, want}));
  }
  // Kept apart from the branches above, because the policy can differ where the version matches or
  // is left alone.
  if (step.policy_differs && !refused) session.say_line(said(kStepPolicy, {tool.name}));
}

bool refused_step(const BundleStep& s) {
  return s.why && s.action != StepAction::Leave;
}

int run_export(Session& session, const Options& options) {
  const ExportedBundle exported = session.call([](Backend& b) { return b.export_bundle(); });
  const ToolCatalog& catalog = tool_catalog(language());
  // A tool whose version could not be read is named, and it also turns the final status into a
  // failure, even when the file is written well.
  for (const std::string& id : exported.left_out)
    session.say_error(said(kLeftOut, {tool_name_of(catalog, id)}));
  if (options.file.empty()) {
    // --json carries the bundle in export_bundle's reply; printed again it
    // would be a second value on a line of its own.
    if (!session.json_mode()) write_out(bundle_text(exported.bundle));
  } else {
    // A failed write returns here, before the line that would claim the tools were written.
    const Status written = write_bundle_file(options.file, exported.bundle);
    if (!written) {
      session.say_error(worded(written.err()));
      return kExitFailed;
    }
    session.say_line(said(kWrote, {std::to_string(exported.bundle.tools.size()), options.file}));
  }
  // A bundle without a tool the machine has is not this machine's.
  return exported.left_out.empty() ? kExitOk : kExitFailed;
}

// Reads, plans, then acts. A file that does not read as a bundle is turned down before the back
// end is asked for anything, and the plan is printed whole before the first step runs, so refusals
// are seen ahead of any change.
int run_apply(Session& session, const Options& options) {
  const BundleRead read = read_bundle_file(options.file);
  if (!read.bundle) {
    session.say_error(said(kRefused, {options.file, fault_words(*read.fault)}));
    return kExitUsage;
  }
  // The callback holds its own copy of the bundle and so does not depend on how long read lives.
  const BundlePlan plan =
      session.call([bundle = *read.bundle](Backend& b) { return b.plan_bundle(bundle); });
  const ToolCatalog& catalog = tool_catalog(language());
  session.say_line(said(kPlanFor, {options.file}), Colour::Bold);
  for (const BundleStep& step : plan.steps) {
    // An id the catalog lacks has no name to print; the loops below pass over such a step as well.
    if (const ToolInfo* tool = find_tool(catalog, step.wanted.id)) say_step(session, *tool, step);
  }
  const bool any_refused = std::any_of(plan.steps.begin(), plan.steps.end(), refused_step);
  // Refusals must be looked at too: a plan with no changes but one refused step does not match the
  // bundle, and the loop below has to report it.
  if (!plan.changes() && !any_refused) {
    session.say_line(said(kNothingToChange));
    return kExitOk;
  }
  if (options.dry_run) {
    for (const BundleStep& step : plan.steps) {
      const ToolInfo* tool = find_tool(catalog, step.wanted.id);
      // Prints the full plan just for steps that would run a task. One with a reason or without a
      // plan has had its line above.
      if (tool != nullptr && step.plan && !step.why) print_plan(session, *tool, *step.plan);
    }
    session.say_line(say(Text::PlanNothingChanged));
    return kExitOk;
  }
  // unknown is kept apart from failed for the exit status, but the summary adds the two: 2 failed
  // and 1 unknown print as 3 failed.
  int changed = 0, failed = 0, unknown = 0, left = 0;
  for (const BundleStep& step : plan.steps) {
    const ToolInfo* tool = find_tool(catalog, step.wanted.id);
    if (tool == nullptr) continue;
    if (refused_step(step)) {
      session.say_error(said(kNotReached, {tool->name, worded(*step.why)}));
      // A version or method that does not exist is counted apart from other refusals, so that the
      // status can tell the two cases from each other.
      const ErrorCode code = step.why->code;
      (code == ErrorCode::VersionNotFound || code == ErrorCode::MethodNotFound ? unknown
                                                                               : failed) += 1;
      continue;
    }
    // The policy goes first, and when it cannot be set the task is not run, so a tool is not moved
    // to the bundle's version without the bundle's policy.
    if (step.policy_differs) {
      const Status set = session.call([step](Backend&) { return apply_step_policy(step); });
      if (!set) {
        session.say_error(said(kPolicyFailed, {tool->name, worded(set.err())}));
        ++failed;
        continue;
      }
      const UpdatePolicy& p = step.wanted.policy;
      session.say_line(said(kPolicySet, {tool->name, p.skip_version.value_or(said(kNone)),
                                         said(p.ignore_updates ? kYes : kNo),
                                         std::to_string(p.min_release_age_days)}));
    }
    if (!step.plan) {
      ++left;
      if (!step.policy_differs && step.action == StepAction::Leave) continue;
      continue;
    }
    TaskEnd end;
    // The flag is true when the step is exact and its plan names a version; an install is then
    // labelled by that version instead of by its method.
    const int status =
        run_planned(session, *tool, *step.plan, step.exact && step.plan->version, &end);
    // An interrupt ends the whole apply, without a summary.
    if (status == kExitInterrupted) return status;  // the rest are not started
    if (status != kExitOk) {
      ++failed;
      continue;
    }
    ++changed;
    if (end.ended) {
      // A task can end well and still leave another version than the bundle's, when its method
      // installs a version of its own. The copies found afterwards show it; the line is a note,
      // and the step still counts as changed.
      if (const auto now = step_difference(step, end.ended->copies_after)) {
        session.say_error(said(
            kDifference, {tool->name, *now, step.wanted.version, method_words(*tool, *step.plan)}));
      }
    }
  }
  session.say_line(said(
      kSummary, {std::to_string(changed), std::to_string(failed + unknown), std::to_string(left)}));
  // A failure outranks an unknown: with one of each, the status is kExitFailed.
  if (failed > 0) return kExitFailed;
  return unknown > 0 ? kExitUnknown : kExitOk;
}

}  // namespace

// The parser keeps references to members of options and writes them while parsing, so options must
// live until then. Both commands put their file in options.file.
BundleCommands add_bundle_commands(CLI::App& app, Options& options) {
  BundleCommands c;
  c.export_bundle = app.add_subcommand("export", said(kExportAbout));
  c.export_bundle->add_option("--file", options.file, said(kFileOption));
  c.apply = app.add_subcommand("apply", said(kApplyAbout));
  // Required here, while export may go without a file: an empty options.file means standard output
  // there.
  c.apply->add_option("file", options.file, said(kBundleArgument))->required();
  c.apply->add_flag("--dry-run", options.dry_run, said(kApplyDryRun));
  return c;
}

// Call it after parsing, since parsed() decides. No value tells the caller to look among its other
// commands.
std::optional<int> run_bundle_command(Session& session, const Options& options,
                                      const BundleCommands& commands) {
  if (commands.export_bundle->parsed()) return run_export(session, options);
  if (commands.apply->parsed()) return run_apply(session, options);
  return std::nullopt;
}

}  // namespace orvanta::cli
