/*
 * Carries out orvanta-cli's commands: it looks up the tool where one is named, calls the back end
 * through the session, and turns the answer into lines and an exit status. Commands that change a
 * tool share one path: plan_of asks for a plan, say_plan prints it for a dry run, or run_plan
 * gives that same plan to a task and report words how it ended. Interruption has a status of its
 * own, which loops over several tools use to stop. Names and texts follow language(), so the
 * language must be set before a command runs.
 */
#include "cli/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <tuple>

#include "base/messages.hpp"
#include "base/utc_time.hpp"
#include "cli/doctor.hpp"
#include "cli/notices.hpp"
#include "cli/texts.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/records/history.hpp"
#include "core/catalog/language.hpp"
#include "core/tasks/verdict.hpp"
#include "core/updates/background.hpp"
#include "core/updates/plan.hpp"
#include "core/updates/updates.hpp"
#include "core/versions/version.hpp"
#include "protocol/events.hpp"

namespace orvanta::cli {
namespace {

std::string text_or(const std::optional<std::string>& v, const std::string& fallback) {
  return v ? *v : fallback;
}

// The tool of that id; when there is none, says which there are.
const ToolInfo* find_or_say(Session& session, const ToolCatalog& catalog, const std::string& id) {
  if (const ToolInfo* tool = find_tool(catalog, id)) return tool;
  // The message lists the known ids, so that a mistyped one can be put right from it. The null
  // result tells the caller to stop with kExitUnknown.
  std::string known;
  for (const ToolInfo& t : catalog) known += (known.empty() ? "" : ", ") + t.id;
  session.say_error(say(Text::UnknownTool, {id, known}));
  return nullptr;
}

// A failed command's message on stderr; the failure status.
int fail(Session& session, const Err& err) {
  session.say_error(worded(err));
  return kExitFailed;
}

Cell state_cell(bool installed) {
  return installed ? Cell{say(Text::StatusInstalled), Colour::Green}
                   : Cell{say(Text::StatusNotInstalled), Colour::Dim};
}

// Errors of the check itself (the registry, npm, the tool's own answer), as
// opposed to what the policy or the tool's source rules out.
bool is_check_failure(const std::optional<Err>& error) {
  if (!error) return false;
  // The codes listed are answers, not faults. A code added to ErrorCode counts as a failure until
  // it is listed here, so that run_list shows "?" for it and not the "-" that means up to date.
  switch (error->code) {
    case ErrorCode::NoUpdateOffered:
    case ErrorCode::SourceNotUpdatable:
    case ErrorCode::ToolNotFound:
      return false;
    default:
      return true;
  }
}

// Why a newer version than the one offered is not offered, when it is not.
void say_held_back(Session& session, const ToolInfo& tool, const UpdateCheck& check) {
  if (!check.held_back) return;
  const HeldBack& held = *check.held_back;
  const std::string& reason = held.reason;
  const std::string version = version_text(held.version);
  // Each known reason has its own text, and a reason that matches none prints nothing. The age
  // text also gives the time in held.until, in UTC, or "?" when there is none.
  if (reason == "min_release_age") {
    session.say_line(say(Text::HeldBackAge,
                         {tool.name, version, held.until ? utc_timestamp(*held.until) : "?"}));
  } else if (reason == "skipped") {
    session.say_line(say(Text::HeldBackSkipped, {tool.name, version}));
  } else if (reason == "ignored") {
    session.say_line(say(Text::HeldBackIgnored, {tool.name, version}));
  } else if (reason == "engine") {
    session.say_line(say(Text::HeldBackEngine, {tool.name, version}));
  }
}

// A tool's --version answer names more than its version ("codex-cli
// 0.170.0", "2.0.14 (Claude Code)"): the version read out of it, or the
// answer as it came when it holds none. A bare number is no version here:
// in an answer with no dotted one it is as likely a count or a code.
std::string version_in(const std::string& answer) {
  // "codex-cli 0.170.0" gives a version of three numbers, which is returned alone. An answer whose
  // version has a single number, or which has none, is returned whole.
  const std::optional<Version> found = find_version(answer);
  return found && found->numbers.size() > 1 ? version_text(*found) : answer;
}

std::string version_or(const std::optional<Version>& v, const std::string& fallback) {
  return v ? version_text(*v) : fallback;
}

// The word of a task's kind, as the history, the labels and the plan use it.
std::string kind_word(TaskKind kind) {
  // There is no default case, which lets a compiler warn when a kind is added to TaskKind and not
  // here. The return after the switch covers a value outside the named ones.
  switch (kind) {
    case TaskKind::Install: return say(Text::KindInstall);
    case TaskKind::Uninstall: return say(Text::KindUninstall);
    case TaskKind::Update: return say(Text::KindUpdate);
    case TaskKind::Downgrade: return say(Text::KindDowngrade);
    case TaskKind::Reinstall: return say(Text::KindReinstall);
    case TaskKind::Rollback: return say(Text::KindRollback);
  }
  return task_kind_text(kind);
}

// The colour sorts the verdicts: green where the task did what was asked, yellow where it was
// cancelled or did not change what runs, red where it went wrong.
struct OutcomeRow {
  Outcome outcome;
  Text text;
  Colour colour;
};
// clang-format off
constexpr OutcomeRow kOutcomes[] = {
    {Outcome::Installed, Text::OutcomeInstalled, Colour::Green},
    {Outcome::Updated, Text::OutcomeUpdated, Colour::Green},
    {Outcome::Downgraded, Text::OutcomeDowngraded, Colour::Green},
    {Outcome::Reinstalled, Text::OutcomeReinstalled, Colour::Green},
    {Outcome::RolledBack, Text::OutcomeRolledBack, Colour::Green},
    {Outcome::Uninstalled, Text::OutcomeUninstalled, Colour::Green},
    {Outcome::Unchanged, Text::OutcomeUnchanged, Colour::Yellow},
    {Outcome::Hidden, Text::OutcomeHidden, Colour::Yellow},
    {Outcome::NotFound, Text::OutcomeNotFound, Colour::Red},
    {Outcome::WrongVersion, Text::OutcomeWrongVersion, Colour::Red},
    {Outcome::Failed, Text::OutcomeFailed, Colour::Red},
    {Outcome::Cancelled, Text::OutcomeCancelled, Colour::Yellow},
};
// clang-format on

const OutcomeRow& outcome_row(Outcome outcome) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.outcome == outcome) return row;
  }
  // Tied to the order of kOutcomes: counted from 0, Installed is 0, WrongVersion is 9 and Failed
  // is 10. A row put in above Failed, or a new order, needs this number changed with it.
  return kOutcomes[10];  // failed
}

// A name the warning does not carry gives an empty string. warning_text relies on that to tell
// whether an engine warning names a chosen version.
std::string value_of(const PlanWarning& w, const std::string& key) {
  for (const auto& [name, value] : w.values) {
    if (name == key) return value;
  }
  return "";
}

// A plan's warning in the user's language, with the choice that would reach
// the copy that runs. A version the plan already takes is no choice left.
std::string warning_text(const PlanWarning& w, const Plan& plan) {
  std::string text;
  if (w.code == "other_copy") {
    text = say(Text::WarningOtherCopy, {value_of(w, "method_source"), value_of(w, "path"), value_of(w, "source")});
  } else if (w.code == "settings_deleted") {
    text = say(Text::WarningSettingsDeleted, {value_of(w, "path")});
  } else if (w.code == "engine_too_old") {
    // With a version already chosen in place of the one that needs a newer Node.js, the text names
    // it; otherwise it tells only what is required and what is there.
    const std::string chosen = value_of(w, "chosen");
    text = chosen.empty() ? say(Text::WarningEngine, {value_of(w, "version"), value_of(w, "required"), value_of(w, "node")})
                          : say(Text::WarningEngineChosen, {value_of(w, "version"), value_of(w, "required"),
                                                            value_of(w, "node"), chosen});
  } else {
    text = w.message;  // a code this orvanta-cli does not know: the core's English
  }
  // Adds at most one suggestion, and a method comes before a version. With the plan on index 0 and
  // the warning on index 2, it names method 3. When both have the same index the plan already
  // takes that method, and the version is looked at instead.
  if (w.method_index && w.method_index != plan.method_index) {
    text += "; " + say(Text::ChoiceMethod, {std::to_string(*w.method_index + 1)});
  } else if (w.version && w.version != plan.version) {
    text += "; " + say(Text::ChoiceVersion, {*w.version});
  }
  return say(Text::WarningLine, {text});
}

// The methods a plan's method_index counts among.
std::vector<InstallCommand> plan_methods(const ToolInfo& tool, const Plan& plan) {
  // Just the uninstall kind counts among the uninstall commands; the others, rollback included,
  // count among the install commands. An index therefore means nothing without the kind of its
  // plan.
  return methods_for_os(plan.kind == TaskKind::Uninstall ? tool.uninstall_commands : tool.install_commands,
                        get_os_type());
}

std::string method_description(const ToolInfo& tool, const Plan& plan) {
  const auto methods = plan_methods(tool, plan);
  // An uninstall and an install list can differ in length, so the index is checked against the
  // list this plan's kind selects; past its end the description is empty.
  if (!plan.method_index || *plan.method_index >= methods.size()) return "";
  return methods[*plan.method_index].description;
}

// Takes a null pointer, which is how plan_running and running_copy say that nothing runs, and
// gives "?" for it as for a copy with no known version.
std::string copy_version(const ToolCopy* copy) {
  return copy && copy->version ? *copy->version : "?";
}

// The line a task runs under, with its kind's word.
std::string task_label(const ToolInfo& tool, const Plan& plan, bool chosen_version) {
  // The version before the task is that of the copy that runs now, which need not be the copy the
  // plan acts on.
  const std::string from = copy_version(plan_running(plan));
  const std::string number = plan.method_index ? std::to_string(*plan.method_index + 1) : "?";
  const std::string method = method_description(tool, plan);
  switch (plan.kind) {
    case TaskKind::Uninstall:
      return say(Text::Uninstalling, {tool.name, number, method});
    case TaskKind::Rollback:
      return say(Text::RollingBack, {tool.name, plan.version.value_or("?")});
    case TaskKind::Update:
      // A plan that does not know its version can only be described by the method that will run.
      return plan.version ? say(Text::Updating, {tool.name, from, *plan.version})
                          : say(Text::UpdatingWith, {tool.name, number, method});
    case TaskKind::Downgrade:
      return say(Text::Downgrading, {tool.name, from, plan.version.value_or("?")});
    case TaskKind::Reinstall:
      return plan.version ? say(Text::ReinstallingVersion, {tool.name, *plan.version})
                          : say(Text::Reinstalling, {tool.name, number, method});
    case TaskKind::Install:
      // The flag matters for this kind alone. The user who asked for a version is told that
      // version; one who went by method is told the method's number and description too.
      if (chosen_version) return say(Text::InstallingVersion, {tool.name, plan.version.value_or("?")});
      return plan.version ? say(Text::InstallingWith, {tool.name, *plan.version, number, method})
                          : say(Text::Installing, {tool.name, number, method});
  }
  return tool.name;
}

// A script under its heading, line by line, as it runs.
void say_script(Session& session, const std::string& script) {
  // The bound is <= so that the text after the last line break is printed even when it is empty:
  // "a\n" gives "a" and then an empty line, and an empty script gives one empty line. find returns
  // npos when no break is left, which min turns into the end of the script.
  for (std::size_t start = 0; start <= script.size();) {
    const std::size_t end = std::min(script.find('\n', start), script.size());
    // Split first and passed through visible afterwards, so that the line breaks are found in the
    // script as it is.
    session.say_line("      " + visible(script.substr(start, end - start)));
    start = end + 1;
  }
}

void say_plan(Session& session, const ToolInfo& tool, const Plan& plan) {
  session.say_line(say(Text::PlanHeading, {kind_word(plan.kind), tool.name}), Colour::Bold);
  // Both the copy that runs and the one acted on are told, as they can differ; comparing the two
  // lines shows why a task would not change what runs.
  if (const ToolCopy* running = plan_running(plan)) {
    session.say_line(say(Text::PlanRuns, {running->path, copy_source_text(running->source), copy_version(running)}));
  } else {
    session.say_line(say(Text::PlanRunsNothing));
  }
  const char* source = copy_source_text(plan.acts_on.source);
  session.say_line(plan.acts_on.path ? say(Text::PlanActsOn, {*plan.acts_on.path, source})
                                     : say(Text::PlanActsOnNew, {source}));
  // The prefix concerns npm copies alone. Without one in the plan, the line says that npm's own is
  // used.
  if (plan.acts_on.source == CopySource::Npm) {
    session.say_line(plan.acts_on.prefix ? say(Text::PlanPrefix, {*plan.acts_on.prefix})
                                         : say(Text::PlanPrefixNpmOwn));
  }
  // An uninstall installs no version, so the line is left out instead of saying that the version
  // is unknown.
  if (plan.kind != TaskKind::Uninstall) {
    session.say_line(plan.version ? say(Text::PlanVersion, {*plan.version}) : say(Text::PlanVersionUnknown));
  }
  if (plan.method_index) {
    session.say_line(say(Text::PlanMethod, {std::to_string(*plan.method_index + 1), method_description(tool, plan)}));
  }
  session.say_line(say(Text::PlanScript, {plan.shell}));
  say_script(session, plan.script);
  for (const auto& [name, value] : plan.env) session.say_line(say(Text::PlanEnv, {name, value}));
  session.say_line(say(Text::PlanExpected, {say(outcome_row(plan.expected).text)}));
  for (const PlanWarning& w : plan.warnings) session.say_line(warning_text(w, plan), Colour::Yellow);
}

// What the task's output showed went wrong, and what to do instead.
void say_hints(Session& session, const ToolInfo& tool, const std::vector<Hint>& hints) {
  // Hints come after the verdict and do not change the status that report returns.
  for (const Hint hint : hints) {
    switch (hint) {
      case Hint::VendorUnreachable:
        // Suggests npm only where this tool has an npm method on this system; the index counts
        // from 0 and the hint shows it from 1.
        if (const auto npm = npm_method(tool.id, true, get_os_type())) {
          session.say_error(say(Text::HintVendorUnreachable, {tool.id, std::to_string(*npm + 1)}));
        } else {
          session.say_error(say(Text::HintVendorUnreachableNoNpm));
        }
        break;
      case Hint::NpmEacces: session.say_error(say(Text::EaccesHint)); break;
      case Hint::PipExternallyManaged: session.say_error(say(Text::ExternallyManagedHint)); break;
      case Hint::NpmEbadengine: session.say_error(say(Text::HintEbadengine, {tool.id})); break;
    }
  }
}

// Why no task ran, in the user's language; a version the registry does not
// list, or a method this system lacks, is unknown as an unknown tool is.
int say_refusal(Session& session, const ToolInfo& tool, const Err& err) {
  session.say_error(say(Text::TaskFailed, {tool.name, worded(err)}));
  return err.code == ErrorCode::VersionNotFound || err.code == ErrorCode::MethodNotFound ? kExitUnknown
                                                                                          : kExitFailed;
}

// Words the core's verdict; the status follows from it alone.
int report(Session& session, const ToolInfo& tool, const TaskEnd& end) {
  // Cancellation is looked at before anything else, whether the session was interrupted or the
  // verdict says so. Its own status lets run_update, run_check and the bundle's apply stop instead
  // of starting the next tool.
  if (end.interrupted || (end.ended && end.ended->outcome == Outcome::Cancelled)) {
    session.say_error(say(Text::Cancelled));
    return kExitInterrupted;
  }
  // The code and message of a refused start are put back into an Err, so that it gets the same
  // words and the same status as a refused plan.
  if (end.refused) return say_refusal(session, tool, Err{*end.refused, end.error});
  // Neither refused nor ended means that no verdict came, so the error text is all there is to
  // tell.
  if (!end.ended) {
    session.say_error(say(Text::TaskFailed, {tool.name, end.error}));
    return kExitFailed;
  }
  const TaskEnded& e = *end.ended;
  // Taken from the copies found after the task and not from the plan, so that the version and path
  // printed are those of what runs now. With nothing running, both are "?".
  const ToolCopy* after = running_copy(e.copies_after);
  const std::string version = copy_version(after);
  const std::string path = after ? after->path : "?";
  switch (e.outcome) {
    case Outcome::Installed: {
      // An install shows the version the tool itself answered when it was verified, and the
      // version found with the running copy when there is no such answer.
      const std::string answer = e.verified && e.verified->version ? *e.verified->version : version;
      session.say_line(say(Text::Installed, {tool.name, answer}), Colour::Green);
      break;
    }
    case Outcome::Updated: session.say_line(say(Text::UpdatedTo, {tool.name, version}), Colour::Green); break;
    case Outcome::Downgraded: session.say_line(say(Text::DowngradedTo, {tool.name, version}), Colour::Green); break;
    case Outcome::Reinstalled: session.say_line(say(Text::ReinstalledAt, {tool.name, version}), Colour::Green); break;
    case Outcome::RolledBack: session.say_line(say(Text::RolledBackTo, {tool.name, version}), Colour::Green); break;
    case Outcome::Uninstalled: session.say_line(say(Text::Uninstalled, {tool.name}), Colour::Green); break;
    case Outcome::Unchanged: session.say_error(say(Text::UnchangedCopy, {tool.name, version, path})); break;
    case Outcome::Hidden:
      // One verdict with two texts, because a copy that still runs after an uninstall needs other
      // words than one that runs in place of the copy just installed. The path is that of the copy
      // that runs.
      session.say_error(say(e.kind == TaskKind::Uninstall ? Text::HiddenAfterUninstall : Text::HiddenCopy,
                            {tool.name, path, version}));
      break;
    case Outcome::NotFound:
      session.say_error(say(Text::InstalledButNotFound,
                            {tool.cli_binary, e.verified ? text_or(e.verified->error, "") : ""}));
      break;
    case Outcome::WrongVersion:
      session.say_error(say(Text::WrongVersionRuns, {tool.name, path, version, text_or(e.expected_version, "?")}));
      break;
    case Outcome::Failed:
    // Cancelled has already returned above and is named here only to keep the switch complete. The
    // exit code can be absent and is then "?".
    case Outcome::Cancelled:
      session.say_error(say(Text::ExitedWith, {tool.name, e.exit_code ? std::to_string(*e.exit_code) : "?"}));
      break;
  }
  // In these three cases a copy was found but the result is not the one wanted, which the tool's
  // doctor can look into.
  if (e.outcome == Outcome::Unchanged || e.outcome == Outcome::Hidden || e.outcome == Outcome::WrongVersion) {
    session.say_error(say(Text::SeeDoctor, {tool.id}));
  }
  say_hints(session, tool, e.hints);
  return outcome_success(e.outcome) ? kExitOk : kExitFailed;
}

// What a plan that the task cannot reach the copy that runs with says.
bool cannot_take_effect(const Plan& plan) {
  // Either sign is enough: the plan expects its result to be hidden, or a warning says that
  // another copy is the one that runs. update_as_offered does not start such a plan.
  if (plan.expected == Outcome::Hidden) return true;
  return std::any_of(plan.warnings.begin(), plan.warnings.end(),
                     [](const PlanWarning& w) { return w.code == "other_copy"; });
}

// Runs a plan as a task, with its warnings first: what the dry run printed
// is what runs.
int run_plan(Session& session, const ToolInfo& tool, const Plan& plan, bool chosen_version,
             TaskEnd* out = nullptr) {
  // Warnings go to stderr before the task starts, so they stand ahead of its output.
  for (const PlanWarning& w : plan.warnings) session.say_error(warning_text(w, plan));
  // The callback keeps a copy of the plan, so the task starts from exactly the plan that was given
  // and warned about, and not from a new one made later.
  const TaskEnd end = session.run_task(
      [plan](Backend& backend) { return backend.start_planned(plan); }, tool.id,
      task_label(tool, plan, chosen_version));
  // Handed over before report words it, so the caller has the end of the task whatever the status.
  // Bundle apply reads the copies found afterwards from it.
  if (out != nullptr) *out = end;
  return report(session, tool, end);
}

Result<Plan> plan_of(Session& session, const PlanRequest& request) {
  return session.call([request](Backend& b) { return b.plan(request); });
}

// Runs the update the check offers to `tool` (prints its plan with
// `dry_run`). An update that would leave another copy running is not run:
// run again and again, it would change nothing that runs.
int update_as_offered(Session& session, const ToolInfo& tool, bool dry_run) {
  // Neither a method nor a version is asked for, so the plan settles both.
  const Result<Plan> plan = plan_of(session, PlanRequest{tool.id, PlanAsk::Update, std::nullopt, std::nullopt});
  if (!plan) {
    // say_refusal's status is dropped on purpose: it could be kExitUnknown, but the callers here
    // count an update as done, interrupted or failed, and the tool itself is known.
    say_refusal(session, tool, plan.err());
    return kExitFailed;
  }
  // The plan is printed even when the update is turned down below. Its warnings are part of that
  // print, which is why the refusal lists them only when this is not a dry run.
  if (dry_run) say_plan(session, tool, plan.value());
  if (cannot_take_effect(plan.value())) {
    session.say_error(say(Text::NotRunUnreachable, {tool.name}));
    if (!dry_run) {
      for (const PlanWarning& w : plan.value().warnings) session.say_error(warning_text(w, plan.value()));
    }
    session.say_error(say(Text::SeeDoctor, {tool.id}));
    return kExitFailed;
  }
  if (dry_run) return kExitOk;
  return run_plan(session, tool, plan.value(), false);
}

// Plans the task and prints the plan (--dry-run) or runs it.
int plan_and_run(Session& session, const Options& options, const ToolInfo& tool, const PlanRequest& request) {
  const Result<Plan> plan = plan_of(session, request);
  // A refused plan gives a dry run the same message and status as a real run.
  if (!plan) return say_refusal(session, tool, plan.err());
  if (options.dry_run) {
    say_plan(session, tool, plan.value());
    session.say_line(say(Text::PlanNothingChanged));
    return kExitOk;
  }
  // True only for a version the user named. A version that the plan found by itself does not
  // count, and the label then names the method as well.
  return run_plan(session, tool, plan.value(), request.version.has_value());
}

// A method number the user gave, checked against this system's methods with
// the catalog's own count.
std::optional<int> check_method(Session& session, const ToolInfo& tool, int number, bool install) {
  // Gives nothing when the number can be used; otherwise it has printed why and gives the exit
  // status. Numbers run from 1 to the size of the list: with three methods, 0 and 4 are turned
  // down and 3 becomes index 2.
  const auto methods = methods_for_os(install ? tool.install_commands : tool.uninstall_commands, get_os_type());
  const std::string kind = say(install ? Text::KindInstall : Text::KindUninstall);
  // A system with no method gets its own message, since no number would be right.
  if (methods.empty()) {
    session.say_error(say(Text::NoMethods, {tool.name, kind}));
    return kExitUnknown;
  }
  if (number < 1 || static_cast<std::size_t>(number) > methods.size()) {
    session.say_error(say(Text::UnknownMethod, {tool.name, kind, std::to_string(number),
                                               std::to_string(methods.size())}));
    return kExitUnknown;
  }
  return std::nullopt;
}

int run_method_task(Session& session, const Options& options, bool install) {
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  // Without a number the first method is taken. That happens for installs only, because
  // run_uninstall comes here just when a number was given.
  const int number = options.method.value_or(1);
  if (const auto refused = check_method(session, *tool, number, install)) return *refused;
  // check_method has made sure that number is at least 1, so number - 1 does not wrap when it is
  // cast to an unsigned type.
  return plan_and_run(session, options, *tool,
                      PlanRequest{tool->id, install ? PlanAsk::Install : PlanAsk::Uninstall,
                                  static_cast<std::uint64_t>(number - 1), std::nullopt});
}

std::string duration_text(const HistoryRecord& record) {
  const auto started = read_utc_time(record.started_at);
  // A record without an end gives an empty text here, which is no date-time, so the duration is
  // "-" as it is for a start that cannot be read.
  const auto ended = read_utc_time(text_or(record.ended_at, ""));
  if (!started || !ended) return "-";
  // Cut to whole seconds before the split: 59.9 seconds show as 59 seconds, and 125.9 become 125,
  // shown as 2 minutes and 5 seconds.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*ended - *started).count();
  if (seconds < 60) return say(Text::DurationSeconds, {std::to_string(seconds)});
  return say(Text::DurationMinutes, {std::to_string(seconds / 60), std::to_string(seconds % 60)});
}

// What an installing task moved from and to, as its record keeps them; an
// uninstall installs nothing, so it has none.
std::string versions_moved(const HistoryRecord& record) {
  // One missing side shows as "-", so a first install of 1.2.0 reads "- → 1.2.0"; a lone "-" means
  // that neither is known.
  if (record.kind == "uninstall" || (!record.from_version && !record.to_version)) return "-";
  return text_or(record.from_version, "-") + " → " + text_or(record.to_version, "-");
}

// "2026-01-02T03:04:05.678Z" as a table shows it: to the second, without the T.
std::string started_text(const HistoryRecord& record) {
  std::string started = record.started_at;
  // The date is characters 0 to 9, the T is at 10 and the time takes the 8 from 11, so the example
  // becomes "2026-01-02 03:04:05". That needs 19 characters; a shorter text is shown as it stands,
  // which keeps both substr calls within it.
  if (started.size() >= 19) started = started.substr(0, 10) + " " + started.substr(11, 8);
  return started;
}

Cell outcome_cell(const std::string& outcome) {
  struct Row {
    const char* outcome;
    Text text;
    Colour colour;
  };
  static constexpr Row kRows[] = {
      {"succeeded", Text::OutcomeSucceeded, Colour::Green},
      {"failed", Text::OutcomeFailed, Colour::Red},
      {"cancelled", Text::OutcomeCancelled, Colour::Yellow},
      {"unverified", Text::OutcomeUnverified, Colour::Red},
      {"running", Text::OutcomeRunning, Colour::Bold},
      {"interrupted", Text::OutcomeInterrupted, Colour::Yellow},
  };
  for (const Row& row : kRows) {
    if (outcome == row.outcome) return Cell{say(row.text), row.colour};
  }
  // An outcome word with no row is shown as the record has it.
  return Cell{outcome};
}

std::string kind_text(const std::string& kind) {
  // A kind that does not parse is shown as recorded, so a row never loses its kind.
  const std::optional<TaskKind> known = task_kind_from_text(kind);
  return known ? kind_word(*known) : kind;
}

// The record's verdict where it has one, else its older outcome.
Cell record_outcome_cell(const HistoryRecord& record) {
  if (record.verdict) {
    // A verdict that does not parse falls through to the outcome below, just as a record without
    // one does.
    if (const std::optional<Outcome> verdict = outcome_from_text(*record.verdict)) {
      const OutcomeRow& row = outcome_row(*verdict);
      return Cell{say(row.text), row.colour};
    }
  }
  return outcome_cell(record.outcome);
}

std::string tool_name(const ToolCatalog& catalog, const std::string& id) {
  const ToolInfo* tool = find_tool(catalog, id);
  return tool ? tool->name : id;
}

}  // namespace

// Lets the bundle commands print a step's plan exactly as a dry run of a single tool does.
void print_plan(Session& session, const ToolInfo& tool, const Plan& plan) { say_plan(session, tool, plan); }

// Lets the bundle commands run a plan the back end has already made, with the same warnings, label
// and report as an install's own, and hands back how the task ended.
int run_planned(Session& session, const ToolInfo& tool, const Plan& plan, bool chosen_version, TaskEnd* end) {
  return run_plan(session, tool, plan, chosen_version, end);
}

int run_list(Session& session) {
  // verified decides which rows there are, and the checks are matched to them by id, so a tool
  // without a check still has its row, with "-" for the update.
  const auto [verified, checks] =
      session.call_both([](Backend& b) { return b.verify_all(); },
                        [](Backend& b) { return b.check_updates(); });
  // In JSON mode the replies are the output, so no table is made.
  if (session.json_mode()) return kExitOk;
  const ToolCatalog& catalog = tool_catalog(language());
  std::vector<std::vector<Cell>> rows{{{say(Text::HeaderTool), Colour::Bold},
                                       {say(Text::HeaderName), Colour::Bold},
                                       {say(Text::HeaderStatus), Colour::Bold},
                                       {say(Text::HeaderVersion), Colour::Bold},
                                       {say(Text::HeaderUpdate), Colour::Bold}}};
  // "-" must mean that the tool is up to date (or absent); where the check
  // itself failed (offline, no npm) the column says "?" and the reason
  // follows the table, and a newer version the policy or Node.js holds back
  // is named with why.
  std::vector<std::string> unchecked;
  std::vector<std::pair<const ToolInfo*, UpdateCheck>> held;
  for (const auto& [id, result] : verified) {
    bool installed = result.installed;
    std::string version = installed && result.version ? version_in(*result.version) : "-";
    // A probe that could not finish says nothing of the tool: not checked.
    bool unknown = result.timed_out || result.output_too_large;
    // "-" stands until a check replaces it. An offer comes first, then a check that failed, then a
    // version that is held back.
    Cell update{"-"};
    for (const UpdateCheck& u : checks) {
      if (u.tool_id != id) continue;
      // The check reads npm's own record, which a busy machine cannot delay.
      if (!installed && u.installed_version) {
        // A version from the check overrules a probe that found nothing or did not finish: unknown
        // is cleared with it, so the row shows that version and no line about the probe follows
        // the table.
        installed = true;
        unknown = false;
        version = version_text(*u.installed_version);
      }
      if (u.offered) {
        update = Cell{version_text(*u.offered), Colour::Yellow};
      } else if ((installed || unknown) && is_check_failure(u.error)) {
        // Reached only for a tool that is installed or may be; a failed check for an absent tool
        // is of no use to the user.
        update = Cell{"?"};
        unchecked.push_back(say(Text::CouldNotCheck, {tool_name(catalog, id), worded(*u.error)}));
      } else if (installed && u.held_back) {
        update = Cell{say(Text::HeldBackCell, {version_text(u.held_back->version)}), Colour::Dim};
      }
      // Tested apart from the cell, because an offer can come together with a still newer version
      // that is held back. The cell then shows the offer, and the line after the table explains
      // the other version.
      if (installed && u.held_back) {
        if (const ToolInfo* tool = find_tool(catalog, id)) held.emplace_back(tool, u);
      }
    }
    if (unknown && !installed) {
      unchecked.push_back(say(Text::CouldNotCheck, {tool_name(catalog, id), text_or(result.error, "")}));
    }
    const Cell status = unknown && !installed ? Cell{say(Text::StatusUnchecked), Colour::Yellow}
                                              : state_cell(installed);
    rows.push_back({{id}, {tool_name(catalog, id)}, status, {version}, update});
  }
  std::string out = format_table(rows, session.terminal());
  out.pop_back();
  session.say_line(out);
  for (const auto& [tool, check] : held) say_held_back(session, *tool, check);
  // These go to stderr, apart from the table, and do not change the status: the list was made even
  // if some tools could not be checked.
  for (const std::string& line : unchecked) session.say_error(line);
  return kExitOk;
}

int run_install(Session& session, const Options& options) {
  // Without a version the install goes by method number. With one, the request names no method and
  // the plan works out how to get that version.
  if (!options.version) return run_method_task(session, options, true);
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  return plan_and_run(session, options, *tool, PlanRequest{tool->id, PlanAsk::Install, std::nullopt, options.version});
}

int run_rollback(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  // The request names only the tool; which version to go back to is settled in the plan.
  const int status =
      plan_and_run(session, options, *tool, PlanRequest{tool->id, PlanAsk::Rollback, std::nullopt, std::nullopt});
  // A roll back that failed or was only shown has no skipped version to explain.
  if (status != kExitOk || options.dry_run) return status;
  // What the back end skipped, and how to have it offered again.
  const Result<UpdatePolicy> policy =
      session.call([id = tool->id](Backend& b) { return b.update_policy(id); });
  // Asked for after the task, because the roll back is what sets the skip. If the policy cannot be
  // read, the line is left out and the roll back's status stands.
  if (policy && policy.value().skip_version) {
    session.say_line(say(Text::RolledBack, {tool->name, *policy.value().skip_version, tool->id}));
  }
  return status;
}

int run_versions(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  const Result<std::vector<VersionEntry>> versions =
      session.call([id = tool->id](Backend& b) { return b.versions(id); });
  if (!versions) return fail(session, versions.err());
  // Returns before the policy is asked for, as that second call serves only the marks in the
  // table.
  if (session.json_mode()) return kExitOk;
  // The version a roll back (or the user) skipped is marked as the policy
  // has it; a policy that cannot be read marks nothing.
  const Result<UpdatePolicy> policy = session.call([id = tool->id](Backend& b) { return b.update_policy(id); });
  // A stored skip that does not parse as a version marks nothing, just as an unreadable policy
  // does.
  const std::optional<Version> skipped =
      policy && policy.value().skip_version ? parse_version(*policy.value().skip_version) : std::nullopt;
  std::vector<std::vector<Cell>> rows{{{say(Text::HeaderVersion), Colour::Bold},
                                       {say(Text::HeaderPublished), Colour::Bold},
                                       {say(Text::HeaderNotes), Colour::Bold}}};
  for (const VersionEntry& v : versions.value()) {
    std::string notes;
    // Joins the marks with commas: an installed prerelease gets both words in one cell.
    const auto note = [&notes](const std::string& text) { notes += (notes.empty() ? "" : ", ") + text; };
    if (v.installed) note(say(Text::MarkInstalled));
    // Compared as versions and not as text, since the policy holds a string and the list holds
    // parsed versions.
    if (skipped && compare_versions(v.version, *skipped) == 0) note(say(Text::MarkSkipped));
    if (v.prerelease) note(say(Text::MarkPrerelease));
    if (!v.engine_ok) note(say(Text::MarkNeedsNode, {v.engines_node.value_or("?")}));
    // The first 10 characters of the timestamp are its date: "2026-12-18T09:30:00.000Z" gives
    // "2026-12-18". Green marks the installed version, and yellow notes mark one whose need for
    // Node.js is not met.
    rows.push_back({v.installed ? Cell{version_text(v.version), Colour::Green} : Cell{version_text(v.version)},
                    {utc_timestamp(v.published).substr(0, 10)},
                    v.engine_ok ? Cell{notes} : Cell{notes, Colour::Yellow}});
  }
  std::string out = format_table(rows, session.terminal());
  out.pop_back();
  session.say_line(out);
  return kExitOk;
}

int run_uninstall(Session& session, const Options& options) {
  // A number the user gives is taken at its word, without the matching done below.
  if (options.method) return run_method_task(session, options, false);
  // The plan takes the method that removes the copy that runs, and one that
  // deletes a settings folder only when that copy goes with it: the first of
  // the list may be another source's (the vendor's script that deletes
  // ~/.codex while an npm copy keeps running).
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  const Result<Plan> planned =
      plan_of(session, PlanRequest{tool->id, PlanAsk::Uninstall, std::nullopt, std::nullopt});
  // This is the one refusal the user can settle by choosing, so the methods are listed with the
  // numbers to choose by, counted from 1. The status is that of a usage error and not of a failed
  // task.
  if (!planned && planned.code() == ErrorCode::NoMatchingMethod) {
    session.say_error(say(Text::NoMatchingMethod, {tool->name}));
    const auto methods = methods_for_os(tool->uninstall_commands, get_os_type());
    for (std::size_t i = 0; i < methods.size(); ++i) {
      session.say_error(say(Text::MethodListLine, {std::to_string(i + 1), methods[i].description}));
    }
    return kExitUsage;
  }
  if (!planned) return say_refusal(session, *tool, planned.err());
  const Plan& plan = planned.value();
  const ToolCopy* running = plan_running(plan);
  // Said before the dry run branches off, so that both ways name the method chosen and the copy it
  // was matched to.
  session.say_line(say(Text::UsingMatchingMethod,
                       {tool->name, std::to_string(plan.method_index.value_or(0) + 1),
                        method_description(*tool, plan), running ? running->path : "?",
                        running ? copy_source_text(running->source) : "?"}));
  if (options.dry_run) {
    say_plan(session, *tool, plan);
    session.say_line(say(Text::PlanNothingChanged));
    return kExitOk;
  }
  return run_plan(session, *tool, plan, false);
}

int run_update(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  // Stays null for --all. The loop reads it both as a filter and as the sign that one tool was
  // asked about, which makes some results failures that --all only counts or passes over.
  const ToolInfo* named = nullptr;
  if (!options.all) {
    named = find_or_say(session, catalog, options.tool);
    if (named == nullptr) return kExitUnknown;
  }
  // The check covers the tools as a whole even when one is named; the loop passes over the rest.
  const std::vector<UpdateCheck> checks =
      session.call([](Backend& b) { return b.check_updates(); });
  int updated = 0, failed = 0, other = 0;
  for (const UpdateCheck& check : checks) {
    const ToolInfo* tool = find_tool(catalog, check.tool_id);
    // Compares addresses, which works because both pointers were found in the same catalog object.
    if (tool == nullptr || (named != nullptr && tool != named)) continue;
    const std::optional<Err>& error = check.error;
    if (check.offered) {
      const int status = update_as_offered(session, *tool, options.dry_run);
      if (status == kExitInterrupted) return status;  // the rest are not started
      // Anything but success counts as one failure and the loop goes on, so a failed update does
      // not keep the next tool from being tried.
      status == kExitOk ? ++updated : ++failed;
      continue;
    }
    // A tool whose presence could not be told is not taken for absent and goes on to the error
    // below. An absent one is a failure when it was named, and is passed over without a word under
    // --all.
    if (!check.installed && !check.presence_unknown) {
      if (named != nullptr) {
        session.say_error(say(Text::NotInstalled, {tool->name}));
        return kExitFailed;
      }
      continue;
    }
    // Three ends for a tool with no offer: the check broke and counts as failed, the check gave a
    // reason and the tool is skipped, or there was no error and the tool is up to date, with any
    // version held back told after it.
    if (is_check_failure(error)) {
      session.say_error(say(Text::CouldNotCheck, {tool->name, worded(*error)}));
      ++failed;
    } else if (error) {
      session.say_line(say(Text::Skipped, {tool->name, worded(*error)}));
      // A named tool whose source this cannot update has not been updated.
      if (named != nullptr && error->code != ErrorCode::NoUpdateOffered) ++failed; else ++other;
    } else {
      session.say_line(say(Text::UpToDate, {tool->name, version_or(check.installed_version, "")}));
      say_held_back(session, *tool, check);
      ++other;
    }
  }
  if (options.dry_run) {
    session.say_line(say(Text::PlanNothingChanged));
    return kExitOk;
  }
  if (options.all) {
    // The summary follows even here, with its zeros: five tools that are up to date give this line
    // and then 0, 0 and 5.
    if (updated == 0 && failed == 0) session.say_line(say(Text::NothingToUpdate));
    session.say_line(say(Text::UpdateSummary, {std::to_string(updated), std::to_string(failed),
                                               std::to_string(other)}));
  }
  return failed > 0 ? kExitFailed : kExitOk;
}

int run_verify(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  std::vector<std::pair<std::string, Verification>> results;
  // A single tool's answer is put into the same list that verify_all gives, so one loop prints
  // both.
  if (!options.tool.empty()) {
    const ToolInfo* tool = find_or_say(session, catalog, options.tool);
    if (tool == nullptr) return kExitUnknown;
    results.emplace_back(tool->id,
                         session.call([id = tool->id](Backend& b) { return b.verify(id); }));
  } else {
    results = session.call([](Backend& b) { return b.verify_all(); });
  }
  bool all_installed = true;
  for (const auto& [id, result] : results) {
    all_installed = all_installed && result.installed;
    if (result.installed) {
      session.say_line(say(Text::VerifyInstalled, {tool_name(catalog, id), text_or(result.version, "")}));
    } else {
      session.say_line(say(Text::VerifyNotInstalled, {tool_name(catalog, id), text_or(result.error, "")}));
    }
  }
  // Asked about one tool, the answer is the status; asked about all, a report.
  return options.tool.empty() || all_installed ? kExitOk : kExitFailed;
}

int run_doctor(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  if (!options.tool.empty()) {
    const ToolInfo* tool = find_or_say(session, catalog, options.tool);
    if (tool == nullptr) return kExitUnknown;
    const Result<Diagnosis> d = session.call([id = tool->id](Backend& b) { return b.diagnose(id); });
    if (!d) return fail(session, d.err());
    if (!session.json_mode()) print_diagnosis(session, *tool, d.value());
    // Only severity "error" makes the status a failure; a tool with nothing but warnings ends
    // well. The loop is outside the print, so the status is the same in JSON mode.
    for (const Finding& f : d.value().findings) {
      if (f.severity == "error") return kExitFailed;
    }
    return kExitOk;
  }
  // Without a tool, the doctor looks at the machine as a whole. Unmet prerequisites alone decide
  // the status; problems found in single tools are counted in the last section and leave it as it
  // is.
  const auto [rows, env] = session.call_both([](Backend& b) { return b.prerequisites(); },
                                             [](Backend& b) { return b.env_info(); });
  bool unmet = false;
  std::vector<std::vector<Cell>> prerequisites;
  for (const PrerequisiteCheck& row : rows) {
    unmet = unmet || !row.satisfied;
    // Not satisfied has two words: something was found and is too old, or nothing was found and it
    // is missing.
    prerequisites.push_back(
        {{"  " + row.name},
         {say(Text::Required, {row.required})},
         {row.found ? *row.found : say(Text::NotFound), row.found ? Colour::None : Colour::Dim},
         row.satisfied ? Cell{say(Text::PrerequisiteOk), Colour::Green}
                       : Cell{say(row.found ? Text::PrerequisiteTooOld : Text::PrerequisiteMissing),
                              Colour::Red}});
  }
  const auto version_cell = [](const std::optional<std::string>& version) {
    return version ? Cell{*version} : Cell{say(Text::NotFound), Colour::Dim};
  };
  const std::vector<std::vector<Cell>> environment{
      {{"  " + say(Text::SystemLabel)}, {os_json_text(env.os)}},
      {{"  Node.js"}, version_cell(env.node_version)},
      {{"  Python"}, version_cell(env.python_version)},
      {{"  Git"}, version_cell(env.git_version)}};
  std::vector<std::vector<Cell>> keys;
  for (const ToolInfo& tool : catalog) {
    const Result<ApiKeyStatus> status = session.call(
        [id = tool.id](Backend& b) { return b.api_key_status(id, language()); });
    // A tool whose key status cannot be read gets no row, and the others are still listed.
    if (!status) continue;
    const ApiKeyStatus& key = status.value();
    keys.push_back({{"  " + tool.name},
                    {key.env_var},
                    key.set ? Cell{say(Text::KeySet) + " (" + key.masked + ")", Colour::Green}
                            : Cell{say(Text::KeyNotSet), Colour::Dim}});
  }
  if (!session.json_mode()) {
    const Terminal& t = session.terminal();
    std::string out = t.paint(say(Text::SectionPrerequisites), Colour::Bold) + "\n" +
                      format_table(prerequisites, t) + "\n" +
                      t.paint(say(Text::SectionEnvironment), Colour::Bold) + "\n" +
                      format_table(environment, t) + "\n" +
                      t.paint(say(Text::SectionApiKeys), Colour::Bold) + "\n" + format_table(keys, t);
    out.pop_back();
    session.say_line(out);
  }
  // One line for each tool a terminal finds, from its own doctor.
  std::vector<std::string> summaries;
  for (const ToolInfo& tool : catalog) {
    const Result<Diagnosis> d = session.call([id = tool.id](Backend& b) { return b.diagnose(id); });
    // A tool with no copy on this machine has no line, and neither has one whose diagnosis failed.
    if (!d || d.value().copies.empty()) continue;
    // The chain below picks one counter for each finding; any severity other than "error" and
    // "warning" counts as a note. One "warning" and one "info" give 0, 1 and 1.
    int errors = 0, warnings = 0, notes = 0;
    for (const Finding& f : d.value().findings) {
      (f.severity == "error" ? errors : f.severity == "warning" ? warnings : notes) += 1;
    }
    // Only the kinds found, each counted in its own word.
    std::string counts;
    // Worst first, each with its singular and plural text. Counts of 0, 1 and 2 give one warning
    // and two notes, with no word of errors; when all are 0 the string stays empty and the tool is
    // said to have no problems.
    for (const auto& [n, one, many] : {std::tuple{errors, Text::CountErrorOne, Text::CountErrors},
                                       std::tuple{warnings, Text::CountWarningOne, Text::CountWarnings},
                                       std::tuple{notes, Text::CountNoteOne, Text::CountNotes}}) {
      if (n == 0) continue;
      counts += (counts.empty() ? "" : say(Text::CountSeparator)) + say_count(static_cast<std::size_t>(n), one, many);
    }
    summaries.push_back(counts.empty() ? "  " + say(Text::NoProblems, {tool.name})
                                       : "  " + say(Text::ProblemsFound, {tool.name, counts, tool.id}));
  }
  if (!summaries.empty()) {
    session.say_line(session.terminal().paint(say(Text::SectionTools), Colour::Bold));
    for (const std::string& line : summaries) session.say_line(line);
  }
  return unmet ? kExitFailed : kExitOk;
}

namespace {

// Where the logs are, shown in the file manager; when it cannot be shown,
// the path, so that the user can go there by hand.
int open_log_folder(Session& session) {
  // The path is asked for together with the opening, so that it is at hand if the folder cannot be
  // shown.
  const auto [opened, folder] = session.call_both([](Backend& b) { return b.open_log_folder(); },
                                                  [](Backend& b) { return b.log_folder(); });
  if (opened) {
    session.say_line(say(Text::OpenedLogFolder, {folder ? folder.value() : "?"}));
    return kExitOk;
  }
  session.say_error(worded(opened.err()));
  // Printing the path helps but does not make this a success, and the line is left out when the
  // path could not be had either.
  if (folder) session.say_error(say(Text::LogFolderIs, {folder.value()}));
  return kExitFailed;
}

}  // namespace

int run_history(Session& session, const Options& options) {
  // Opening the folder is another job under the same command, settled before any record is read.
  if (options.open_folder) return open_log_folder(session);
  const auto records =
      session.call([limit = options.limit](Backend& b) { return b.history(limit); });
  if (!records) return fail(session, records.err());
  if (session.json_mode()) return kExitOk;
  // An empty history is an answer and not a failure, and it gets a sentence instead of a table
  // with no rows.
  if (records.value().empty()) {
    session.say_line(say(Text::NoHistory));
    return kExitOk;
  }
  const ToolCatalog& catalog = tool_catalog(language());
  std::vector<std::vector<Cell>> rows{{{say(Text::HeaderStarted), Colour::Bold},
                                       {say(Text::HeaderTool), Colour::Bold},
                                       {say(Text::HeaderKind), Colour::Bold},
                                       {say(Text::HeaderVersions), Colour::Bold},
                                       {say(Text::HeaderOutcome), Colour::Bold},
                                       {say(Text::HeaderDuration), Colour::Bold},
                                       {say(Text::HeaderRecord), Colour::Bold}}};
  for (const HistoryRecord& record : records.value()) {
    // The helpers accept records that lack parts: a task with no end shows "-" for its duration,
    // and a kind or tool that is not known shows as its recorded text.
    rows.push_back({{started_text(record)},
                    {tool_name(catalog, record.tool_id)},
                    {kind_text(record.kind)},
                    {versions_moved(record)},
                    record_outcome_cell(record),
                    {duration_text(record)},
                    {record.record_id, Colour::Dim}});
  }
  std::string out = format_table(rows, session.terminal());
  out.pop_back();
  session.say_line(out);
  return kExitOk;
}

namespace {

// The record `log` names: "last" for the newest, a whole id, or the start
// of exactly one id. An id that starts none is passed on as it is, so that
// the back end answers for it as for any other id; the start of several is
// a usage error that lists them, as an uninstall that cannot choose its
// method lists the methods.
struct NamedRecord {
  std::string id;
  // Empty when no history record matched. run_log then reads the log by id alone, with no header
  // and no word on whether it is complete.
  std::optional<HistoryRecord> record;
  std::optional<int> refused;  // the exit status when no record is meant
};

NamedRecord name_record(Session& session, const std::string& asked) {
  // Asks for kHistoryMaxTasks records and not for the number the history command was told to show,
  // so that an id is not missed because of that limit.
  const auto records = session.call([](Backend& b) { return b.history(kHistoryMaxTasks); });
  if (!records) return {asked, std::nullopt, fail(session, records.err())};
  const std::vector<HistoryRecord>& all = records.value();
  if (asked == "last") {
    if (all.empty()) {
      session.say_error(say(Text::NoHistory));
      return {asked, std::nullopt, kExitFailed};
    }
    // front() is the newest, so this relies on the history coming newest first.
    return {all.front().record_id, all.front(), std::nullopt};
  }
  // Points into the list that records owns, so records must live until the chosen entry has been
  // copied into the result.
  std::vector<const HistoryRecord*> starting;
  for (const HistoryRecord& record : all) {
    // A whole id wins at once, even when it is also the start of a longer id that was already
    // collected.
    if (record.record_id == asked) return {asked, record, std::nullopt};
    // Compares only the first asked.size() characters: "ab" matches "abc" and not "acb".
    if (record.record_id.compare(0, asked.size(), asked) == 0) starting.push_back(&record);
  }
  if (starting.empty()) return {asked, std::nullopt, std::nullopt};
  if (starting.size() == 1) return {starting[0]->record_id, *starting[0], std::nullopt};
  session.say_error(say(Text::AmbiguousRecord, {asked, std::to_string(starting.size())}));
  const ToolCatalog& catalog = tool_catalog(language());
  constexpr std::size_t kListed = 10;  // enough to see how the ids differ
  for (std::size_t i = 0; i < starting.size() && i < kListed; ++i) {
    const HistoryRecord& r = *starting[i];
    session.say_error(say(Text::AmbiguousRecordLine,
                          {r.record_id, started_text(r), tool_name(catalog, r.tool_id), kind_text(r.kind)}));
  }
  // With 12 matches, the first 10 are listed and this line counts the other 2.
  if (starting.size() > kListed) {
    session.say_error(say(Text::AmbiguousRecordMore, {std::to_string(starting.size() - kListed)}));
  }
  return {asked, std::nullopt, kExitUsage};
}

// What ran and how it ended, before its lines: the tool, the kind, the
// method and the exact script, when, how long, the exit code and the verdict.
void say_log_header(Session& session, const HistoryRecord& record) {
  const ToolCatalog& catalog = tool_catalog(language());
  session.say_line(say(Text::LogHeading, {kind_text(record.kind), tool_name(catalog, record.tool_id)}), Colour::Bold);
  session.say_line(say(Text::LogRecord, {record.record_id}));
  // The record keeps just the index, so the description is looked up in the catalog, in the list
  // for the record's kind and this system. If the tool or the index is not found there, the number
  // is shown with no description.
  if (record.method_index) {
    std::string description;
    if (const ToolInfo* tool = find_tool(catalog, record.tool_id)) {
      const auto methods = methods_for_os(
          record.kind == "uninstall" ? tool->uninstall_commands : tool->install_commands, get_os_type());
      if (*record.method_index < methods.size()) description = methods[*record.method_index].description;
    }
    session.say_line(say(Text::LogMethod, {std::to_string(*record.method_index + 1), description}));
  } else {
    session.say_line(say(Text::LogMethodNpm));
  }
  session.say_line(say(Text::LogScript));
  say_script(session, record.script);
  session.say_line(say(Text::LogStarted, {started_text(record)}));
  session.say_line(say(Text::LogDuration, {duration_text(record)}));
  session.say_line(say(Text::LogExitCode, {record.exit_code ? std::to_string(*record.exit_code) : "-"}));
  const Cell outcome = record_outcome_cell(record);
  session.say_line(say(Text::LogOutcome, {outcome.text}));
  // Left out for an uninstall, for which versions_moved would give only "-".
  if (record.kind != "uninstall") session.say_line(say(Text::LogVersions, {versions_moved(record)}));
  session.say_line(say(Text::LogOutput), Colour::Bold);
}

}  // namespace

int run_log(Session& session, const Options& options) {
  const NamedRecord named = name_record(session, options.record);
  // The reason has already been printed by name_record, so its status is passed on with no further
  // message.
  if (named.refused) return *named.refused;
  if (named.record && !session.json_mode()) say_log_header(session, *named.record);
  std::size_t offset = 0, lines = 0;
  // Reads page by page until no next_offset is given. The next offset is the back end's own and is
  // not worked out from the lines counted here, which serve only the message about a cancelled
  // task.
  for (;;) {
    const auto page = session.call([&id = named.id, offset](Backend& b) { return b.read_log(id, offset, 1000); });
    // A page that fails ends the command as a failure, even though the pages before it have been
    // printed.
    if (!page) return fail(session, page.err());
    if (!session.json_mode()) {
      std::string out;
      // A page is put together as one string and written at once; each line keeps its stream,
      // which output_line is given along with the terminal.
      for (const LogLine& line : page.value().lines) {
        out += output_line(session.terminal(), line.stream, line.line);
      }
      write_out(out);
    }
    lines += page.value().lines.size();
    if (!page.value().next_offset) break;
    offset = *page.value().next_offset;
  }
  // What was printed is all there is only when the record says so.
  if (const std::optional<HistoryRecord>& record = named.record) {
    // A cancelled task's log may well be empty: say what it is rather than nothing.
    if (record->outcome == "cancelled") {
      // The count tells a log that is empty from one that merely stops early.
      session.say_error(say(Text::LogCancelled, {say_count(lines, Text::CountLineOne, Text::CountLines)}));
    }
    // Turns the status into a failure although each page was read, so that a script can tell a
    // partial log from a whole one.
    if (record->log_complete == false) {
      session.say_error(say(Text::LogIncomplete));
      return kExitFailed;
    }
  }
  return kExitOk;
}

int run_show(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  // Looked up first in the local catalog, so that an unknown id is answered with the known ones
  // before the back end is asked.
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  // What the window's detail view reads, so --json gives the catalog's own
  // record and the scripts shown are the ones a task runs.
  const ToolCatalog tools = session.call([](Backend& b) { return b.all_tools(language()); });
  // The same id, now in the back end's own list; the lines below are taken from this entry.
  const ToolInfo* shown = find_tool(tools, tool->id);
  if (shown == nullptr) return kExitUnknown;
  session.say_line(shown->name + " (" + tool->id + ")", Colour::Bold);
  session.say_line(shown->description);
  session.say_line(say(Text::ShowHomepage, {shown->homepage}));
  session.say_line(say(Text::ShowCommand, {shown->cli_binary + " " + shown->version_flag}));
  if (!shown->api_key_env_var.empty()) {
    session.say_line(say(Text::ShowApiKey, {shown->api_key_env_var}));
  }
  const OsType os = get_os_type();
  // Runs the same print over the install list and then the uninstall list, with a heading for each
  // kind; number starts again from 0 for the second.
  for (const auto& [methods, heading] :
       {std::pair{&shown->install_commands, Text::ShowInstallMethod},
        std::pair{&shown->uninstall_commands, Text::ShowUninstallMethod}}) {
    int number = 0;
    for (const InstallCommand& method : *methods) {
      // Passed over before the number goes up, so the numbers count this system's methods only, as
      // check_method and the suggestions do. On Windows, a list of one Linux method and two
      // Windows methods shows 1 and 2.
      if (method.os != os) continue;
      session.say_line("");
      session.say_line(
          say(heading, {std::to_string(++number), method.description, method.shell}),
          Colour::Bold);
      const std::string& script = method.script;
      // Walks the lines as say_script does, so a script that ends in a line break shows an empty
      // last line.
      for (std::size_t start = 0; start <= script.size();) {
        const std::size_t end = std::min(script.find('\n', start), script.size());
        session.say_line("    " + script.substr(start, end - start));
        start = end + 1;
      }
    }
  }
  return kExitOk;
}

namespace {

void say_background_checks(Session& session, const BackgroundChecks& now) {
  // Any word other than "daily" and "at_login" is shown as off.
  const Text how = now.how == "daily" ? Text::BackgroundDaily : now.how == "at_login" ? Text::BackgroundAtLogin
                                                                                     : Text::BackgroundOff;
  session.say_line(say(Text::BackgroundLine, {say(how)}));
  // Nothing is offered when the check at login is already in use, since that is the very thing the
  // second line proposes.
  if (!now.daily_available && now.how != "at_login") {
    session.say_line(say(Text::BackgroundUnavailable, {now.unavailable_reason}));
    session.say_line(say(Text::OfferAtLogin));
  }
}

// The daily check on or off, as the window's settings turn it.
int change_background_checks(Session& session, bool on, bool at_login) {
  const Result<BackgroundChecks> changed =
      session.call([on, at_login](Backend& b) { return b.change_background_checks(on, at_login); });
  if (!changed) {
    session.say_error(worded(changed.err()));
    // No user systemd: the login entry is what this system can do.
    if (changed.code() == ErrorCode::NoScheduler) session.say_error(say(Text::OfferAtLogin));
    return kExitFailed;
  }
  // Shows the state the back end gave back, not the one asked for.
  say_background_checks(session, changed.value());
  return kExitOk;
}

}  // namespace

int run_settings(Session& session, const Options& options) {
  // Stays empty for "system" as well as for no language at all. The test of options.language below
  // keeps the two apart: with "system" the empty value is passed on to change_settings, and with
  // no language nothing is changed.
  std::optional<Language> chosen;
  if (!options.language.empty() && options.language != "system") {
    chosen = parse_language_code(options.language);
  }
  // With neither option given, both settings are shown; a command that changes one prints only
  // that one.
  const bool show_all = options.language.empty() && !options.background_checks;
  if (show_all || !options.language.empty()) {
    // Both arms of the choice must have one type. A plain read has no error to give, so its
    // settings are wrapped in a Result like those of a change.
    const Result<Settings> settings =
        options.language.empty()
            ? session.call([](Backend& b) { return Result<Settings>(b.settings()); })
            : session.call([chosen](Backend& b) {
                Result<Settings> changed = b.change_settings(chosen);
                // Whoever shows the window hears of it, as after the window's own change.
                if (changed) announce_settings(b.app(), changed.value());
                return changed;
              });
    if (!settings) return fail(session, settings.err());
    const Settings& now = settings.value();
    // With no language stored, the system's is followed, and the line names the one that comes to.
    session.say_line(say(Text::LanguageLine,
                         {now.language ? language_code(*now.language)
                                       : say(Text::LanguageFollowsSystem,
                                             {language_code(now.system_language)})}));
  }
  // Comes after the language, so one command can change both; if the language could not be
  // changed, this line is not reached and the background checks stay as they were.
  if (options.background_checks) return change_background_checks(session, *options.background_checks, options.at_login);
  if (show_all) say_background_checks(session, session.call([](Backend& b) { return b.background_checks(); }));
  return kExitOk;
}

int run_policy(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  PolicyChange change;
  // skip_version has three states: not set leaves the stored skip alone, set to an empty optional
  // clears it, and set to a text replaces it. clear_skip is applied second and so wins when both
  // are given.
  if (options.skip_version) change.skip_version = std::optional<std::string>(*options.skip_version);
  if (options.clear_skip) change.skip_version = std::optional<std::string>();
  if (options.ignore_updates) change.ignore_updates = *options.ignore_updates;
  if (options.min_age_days) change.min_release_age_days = *options.min_age_days;
  if (options.auto_update) change.auto_update = *options.auto_update;
  // Tests whether a member was set and not what it holds: turning ignore_updates to false, or
  // clearing the skip, is a change too. With nothing set, the command only reads.
  const bool changes =
      change.skip_version || change.ignore_updates || change.min_release_age_days || change.auto_update;
  const Result<UpdatePolicy> policy = session.call([id = tool->id, change, changes](Backend& b) {
    // Either call gives back the policy as it now stands, so the lines below serve both a change
    // and a read.
    return changes ? b.change_policy(id, change) : b.update_policy(id);
  });
  if (!policy) return fail(session, policy.err());
  session.say_line(tool->name);
  session.say_line("  " + say(Text::PolicySkip, {text_or(policy.value().skip_version, say(Text::None))}));
  session.say_line("  " + say(Text::PolicyIgnore,
                              {say(policy.value().ignore_updates ? Text::Yes : Text::No)}));
  session.say_line("  " + say(Text::PolicyMinAge,
                              {std::to_string(policy.value().min_release_age_days)}));
  session.say_line("  " + say(Text::PolicyAuto, {say(policy.value().auto_update ? Text::Yes : Text::No)}));
  return kExitOk;
}

}  // namespace orvanta::cli

namespace orvanta::cli {

int run_check(Session& session, const Options& options) {
  const ToolCatalog& catalog = tool_catalog(language());
  const std::vector<UpdateCheck> checks = session.call([](Backend& b) { return b.check_updates(); });
  int status = kExitOk;
  std::vector<UpdateCheck> offered;
  for (const UpdateCheck& check : checks) {
    const ToolInfo* tool = find_tool(catalog, check.tool_id);
    if (tool == nullptr) continue;
    if (check.offered) {
      offered.push_back(check);
      session.say_line(say(Text::OfferLine, {tool->name, version_or(check.installed_version, "?"),
                                            version_text(*check.offered)}),
                       Colour::Yellow);
    } else if ((check.installed || check.presence_unknown) && is_check_failure(check.error)) {
      // What could not be checked may have an update: no answer is no "none".
      session.say_error(say(Text::CouldNotCheck, {tool->name, worded(*check.error)}));
      // The loop goes on, so one tool that cannot be checked does not hide the offers for the
      // others.
      status = kExitFailed;
    }
  }
  if (offered.empty()) session.say_line(say(Text::NothingOffered));

  std::vector<NoticeLine> updated;
  // The offers this run did not install: all of them without options.apply, otherwise those whose
  // automatic update is off or whose update failed. The notice at the end is made from this list.
  std::vector<UpdateCheck> left;
  for (const UpdateCheck& check : offered) {
    // Not tested for null: an entry got into offered only after its tool was found in this same
    // catalog.
    const ToolInfo* tool = find_tool(catalog, check.tool_id);
    if (!options.apply) {
      left.push_back(check);
      continue;
    }
    const Result<UpdatePolicy> policy = session.call([id = tool->id](Backend& b) { return b.update_policy(id); });
    // A policy that cannot be read counts as automatic updates being off, so nothing is installed
    // unless the policy was read and says so.
    if (!policy || !policy.value().auto_update) {
      if (!policy) session.say_error(worded(policy.err()));
      session.say_line(say(Text::AutoUpdateOff, {tool->name, tool->id}));
      left.push_back(check);
      continue;
    }
    // The offer is already what the policy allows (its cooldown, its skip);
    // the task is an update like any other, and recorded as one.
    const int done = update_as_offered(session, *tool, false);
    // Returns before any notice is sent, including one for updates already done in this run.
    if (done == kExitInterrupted) return done;
    if (done == kExitOk) {
      // Both versions come from the check made before the update: what was installed then, empty
      // if unknown, and what was offered.
      updated.push_back({tool->name, version_or(check.installed_version, ""), version_text(*check.offered)});
    } else {
      status = kExitFailed;
      left.push_back(check);
    }
  }

  // What changed is always told: it happened without the user.
  if (!updated.empty()) {
    // Sent even when options.notify is off, so a failure to send it is always told but changes the
    // status only when notices were asked for.
    if (const Status sent = notify_desktop(session, updated_notice(updated), false); !sent) {
      session.say_error(say(Text::NoticeFailed, {worded(sent.err())}));
      if (options.notify) status = kExitFailed;
    }
  }
  if (!options.notify) return status;
  const std::vector<OfferedUpdate> offers = offers_in(left);
  if (offers.empty()) return status;
  // The offers are compared with those stored after the last notice, so that a check run again and
  // again does not show the same ones each time.
  if (!has_news(offers, read_announced_offers())) {
    session.say_line(say(Text::NoticeKnown));
    return status;
  }
  std::vector<NoticeLine> lines;
  // Uses the same offers that shown stores, so what is displayed and what is remembered cannot
  // differ.
  for (const OfferedUpdate& o : offers) lines.push_back({tool_name(catalog, o.tool_id), o.installed, o.offered});
  // Written as announced once the notice is up (and only then: a notice
  // that failed is tried again by the next check), before the wait for the
  // user's answer, which another check may overlap.
  const auto shown = [&session, &offers] {
    // Captures session and offers by reference, so it must be called before this function returns.
    session.say_line(say(Text::NoticeSent));
    // Failing to store them does not change the status, since the notice itself is up; the offers
    // then still count as news for the next check.
    if (const Status kept = write_announced_offers(offers); !kept) session.say_error(kept.error());
  };
  if (const Status sent = notify_desktop(session, offers_notice(lines), true, shown); !sent) {
    session.say_error(say(Text::NoticeFailed, {worded(sent.err())}));
    return kExitFailed;
  }
  return status;
}

}  // namespace orvanta::cli
