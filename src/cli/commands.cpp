#include "cli/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/messages.hpp"
#include "base/utc_time.hpp"
#include "cli/texts.hpp"
#include "core/app_info.hpp"
#include "core/catalog.hpp"
#include "core/history.hpp"
#include "core/updates.hpp"

namespace orvanta::cli {
namespace {

using nlohmann::json;

std::string text_or(const json& v, const std::string& fallback) {
  return v.is_string() ? v.get<std::string>() : fallback;
}

// A member's text, read without assuming the member is there.
std::string text_at(const json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : text_or(*it, fallback);
}

json parsed(const Reply& reply) { return reply ? json::parse(reply.value(), nullptr, false) : json(); }

// The tool of that id; when there is none, says which there are.
const ToolInfo* find_or_say(Session& session, const ToolCatalog& catalog, const std::string& id) {
  if (const ToolInfo* tool = find_tool(catalog, id)) return tool;
  std::string known;
  for (const ToolInfo& t : catalog) known += (known.empty() ? "" : ", ") + t.id;
  session.say_error(say(Text::UnknownTool, {id, known}));
  return nullptr;
}

// A failed command's message on stderr; the failure status.
int fail(Session& session, const Reply& reply) {
  session.say_error(worded(reply.err()));
  return kExitFailed;
}

Cell state_cell(bool installed) {
  return installed ? Cell{say(Text::StatusInstalled), Colour::Green}
                   : Cell{say(Text::StatusNotInstalled), Colour::Dim};
}

// What an install or an update's end means: the script exited 0 and the
// tool answers afterwards; anything short of that is a failure.
int report_install(Session& session, const ToolInfo& tool, const TaskEnd& end) {
  if (end.interrupted) {
    session.say_error(say(Text::Cancelled));
    return kExitInterrupted;
  }
  if (!end.error.empty()) {
    session.say_error(say(Text::TaskFailed, {tool.name, end.error}));
    return kExitFailed;
  }
  if (!end.success) {
    session.say_error(
        say(Text::ExitedWith, {tool.name, end.exit_code ? std::to_string(*end.exit_code) : "?"}));
    // What the window says after npm's EACCES, and what to do about it.
    if (end.eacces) session.say_error(say(Text::EaccesHint));
    return kExitFailed;
  }
  if (end.verified.is_object() && end.verified.value("installed", false)) {
    const std::string answer = text_or(end.verified["version"], "");
    if (end.expected_version) {
      const auto want = parse_version(*end.expected_version);
      const auto got = find_version(answer);
      if (!want || !got || compare_versions(*want, *got) != 0) {
        session.say_error(say(Text::WrongVersion,
                              {tool.name, got ? version_text(*got) : answer, *end.expected_version}));
        return kExitFailed;
      }
    }
    session.say_line(say(Text::Installed, {tool.name, answer}), Colour::Green);
    return kExitOk;
  }
  const std::string why = end.verified.is_object() ? text_or(end.verified["error"], "") : "";
  session.say_error(say(Text::InstalledButNotFound, {tool.cli_binary, why}));
  return kExitFailed;
}

int report_uninstall(Session& session, const ToolInfo& tool, const TaskEnd& end) {
  if (end.interrupted || !end.error.empty() || !end.success) return report_install(session, tool, end);
  if (end.verified.is_object() && !end.verified.value("installed", true)) {
    session.say_line(say(Text::Uninstalled, {tool.name}), Colour::Green);
    return kExitOk;
  }
  session.say_error(say(Text::StillInstalled, {tool.name}));
  return kExitFailed;
}

int run_method_task(Session& session, const Options& options, bool install) {
  const ToolCatalog catalog = build_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  const auto methods =
      methods_for_os(install ? tool->install_commands : tool->uninstall_commands, get_os_type());
  const std::string kind = say(install ? Text::KindInstall : Text::KindUninstall);
  if (methods.empty()) {
    session.say_error(say(Text::NoMethods, {tool->name, kind}));
    return kExitUnknown;
  }
  const int number = options.method.value_or(1);
  if (number < 1 || static_cast<std::size_t>(number) > methods.size()) {
    session.say_error(say(Text::UnknownMethod, {tool->name, kind, std::to_string(number),
                                                std::to_string(methods.size())}));
    return kExitUnknown;
  }
  const InstallCommand& method = methods[static_cast<std::size_t>(number - 1)];
  const std::string label = say(install ? Text::Installing : Text::Uninstalling,
                                {tool->name, std::to_string(number), method.description});
  const TaskEnd end = session.run_task(
      install ? "start_install" : "start_uninstall",
      json{{"toolId", tool->id}, {"methodIndex", number - 1}}, install ? "install" : "uninstall",
      tool->id, label);
  return install ? report_install(session, *tool, end) : report_uninstall(session, *tool, end);
}

// Errors of the check itself (the registry or npm), as opposed to what the
// policy or the tool's source rules out.
bool is_check_failure(const std::string& error) {
  const auto starts = [&](const char* prefix) { return error.rfind(prefix, 0) == 0; };
  for (const char* prefix :
       {msg::kNpmNotFound, msg::kNpmMalformed, msg::kNpmTimedOut, msg::kNpmFailed,
        msg::kRegistryUnreachable, msg::kRegistryMalformed, msg::kRegistryTimedOut,
        msg::kRegistryTooLarge, msg::kRegistryNoPackage, msg::kRegistryStatus,
        msg::kRegistryFailed, msg::kVersionUnreadable, msg::kCommandTimedOut,
        msg::kCommandOutputTooLarge}) {
    if (starts(prefix)) return true;
  }
  return false;
}

// The installed tool's own probe could not finish: neither installed nor not.
bool presence_unknown(const std::string& error) {
  return error.rfind(msg::kCommandTimedOut, 0) == 0 || error == msg::kCommandOutputTooLarge;
}

// Why a newer version than the one offered is not offered, when it is not.
void say_held_back(Session& session, const ToolInfo& tool, const json& check) {
  const json& held = check["held_back"];
  if (!held.is_object()) return;
  const std::string reason = text_or(held["reason"], "");
  const std::string version = text_or(held["version"], "?");
  if (reason == "min_release_age") {
    session.say_line(say(Text::HeldBackAge, {tool.name, version, text_or(held["until"], "?")}));
  } else if (reason == "skipped") {
    session.say_line(say(Text::HeldBackSkipped, {tool.name, version}));
  } else if (reason == "ignored") {
    session.say_line(say(Text::HeldBackIgnored, {tool.name, version}));
  } else if (reason == "engine") {
    session.say_line(say(Text::HeldBackEngine, {tool.name, version}));
  }
}

int update_one(Session& session, const ToolInfo& tool, const json& check) {
  const TaskEnd end =
      session.run_task("start_update", json{{"toolId", tool.id}}, "install", tool.id,
                       say(Text::Updating, {tool.name, text_or(check["installed_version"], "?"),
                                            text_or(check["offered_version"], "?")}));
  return report_install(session, tool, end);
}

std::string duration_text(const json& record) {
  const auto started = read_utc_time(text_at(record, "started_at", ""));
  const auto ended = read_utc_time(text_at(record, "ended_at", ""));
  if (!started || !ended) return "-";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*ended - *started).count();
  if (seconds < 60) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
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
  return Cell{outcome};
}

std::string kind_text(const std::string& kind) {
  if (kind == "install") return say(Text::KindInstall);
  if (kind == "uninstall") return say(Text::KindUninstall);
  if (kind == "update") return say(Text::KindUpdate);
  return kind;
}

std::string tool_name(const ToolCatalog& catalog, const std::string& id) {
  const ToolInfo* tool = find_tool(catalog, id);
  return tool ? tool->name : id;
}

}  // namespace

int run_list(Session& session) {
  const auto replies = session.call_all({{"verify_all_tools", json::object()},
                                         {"check_updates", json::object()}});
  if (!replies[0]) return fail(session, replies[0]);
  if (session.json_mode()) return kExitOk;
  const ToolCatalog catalog = build_catalog(language());
  const json pairs = parsed(replies[0]);
  const json updates = parsed(replies[1]);
  std::vector<std::vector<Cell>> rows{{{say(Text::HeaderTool), Colour::Bold},
                                       {say(Text::HeaderName), Colour::Bold},
                                       {say(Text::HeaderStatus), Colour::Bold},
                                       {say(Text::HeaderVersion), Colour::Bold},
                                       {say(Text::HeaderUpdate), Colour::Bold}}};
  // "-" must mean that no update is offered; where the check itself failed
  // (offline, no npm) the column says "?" and the reason follows the table.
  std::vector<std::string> unchecked;
  if (!replies[1]) unchecked.push_back(say(Text::UpdatesUnchecked, {worded(replies[1].err())}));
  for (const json& pair : pairs) {
    const std::string id = pair[0].get<std::string>();
    const json& result = pair[1];
    bool installed = result.value("installed", false);
    std::string version = installed ? text_or(result["version"], "-") : "-";
    // A probe that could not finish says nothing of the tool: not checked.
    bool unknown = result.value("timed_out", false) ||
                   text_or(result["error"], "") == msg::kCommandOutputTooLarge;
    Cell update{replies[1] ? "-" : "?"};
    if (updates.is_array()) {
      for (const json& u : updates) {
        if (u.value("tool_id", "") != id) continue;
        const std::string error = text_or(u["error"], "");
        // The check reads npm's own record, which a busy machine cannot delay.
        if (!installed && u["installed_version"].is_string()) {
          installed = true;
          unknown = false;
          version = u["installed_version"].get<std::string>();
        }
        if (u.value("update_available", false)) {
          update = Cell{text_or(u["offered_version"], "-"), Colour::Yellow};
        } else if ((installed || unknown) && is_check_failure(error)) {
          update = Cell{"?"};
          unchecked.push_back(say(Text::CouldNotCheck, {tool_name(catalog, id), error}));
        }
      }
    }
    if (unknown && !installed) {
      unchecked.push_back(say(Text::CouldNotCheck, {tool_name(catalog, id), text_or(result["error"], "")}));
    }
    const Cell status = unknown && !installed ? Cell{say(Text::StatusUnchecked), Colour::Yellow}
                                              : state_cell(installed);
    rows.push_back({{id}, {tool_name(catalog, id)}, status, {version}, update});
  }
  std::string out = format_table(rows, session.terminal());
  out.pop_back();
  session.say_line(out);
  for (const std::string& line : unchecked) session.say_error(line);
  return kExitOk;
}

int run_install(Session& session, const Options& options) {
  return run_method_task(session, options, true);
}

int run_uninstall(Session& session, const Options& options) {
  return run_method_task(session, options, false);
}

int run_update(Session& session, const Options& options) {
  const ToolCatalog catalog = build_catalog(language());
  const ToolInfo* named = nullptr;
  if (!options.all) {
    named = find_or_say(session, catalog, options.tool);
    if (named == nullptr) return kExitUnknown;
  }
  const Reply reply = session.call("check_updates");
  if (!reply) return fail(session, reply);
  const json checks = parsed(reply);
  int updated = 0, failed = 0, other = 0;
  for (const json& check : checks) {
    const std::string id = check.value("tool_id", "");
    const ToolInfo* tool = find_tool(catalog, id);
    if (tool == nullptr || (named != nullptr && tool != named)) continue;
    const std::string error = text_or(check["error"], "");
    const bool installed = check["installed_version"].is_string() ||
                           error.rfind(msg::kVersionUnreadable, 0) == 0 || presence_unknown(error);
    if (check.value("update_available", false)) {
      const int status = update_one(session, *tool, check);
      if (status == kExitInterrupted) return status;  // the rest are not started
      status == kExitOk ? ++updated : ++failed;
      continue;
    }
    if (!installed) {
      if (named != nullptr) {
        session.say_error(say(Text::NotInstalled, {tool->name}));
        return kExitFailed;
      }
      continue;
    }
    if (is_check_failure(error)) {
      session.say_error(say(Text::CouldNotCheck, {tool->name, error}));
      ++failed;
    } else if (!error.empty()) {
      session.say_line(say(Text::Skipped, {tool->name, error}));
      // A named tool whose source this cannot update has not been updated.
      if (named != nullptr && error.rfind(msg::kHeldBack, 0) != 0) ++failed; else ++other;
    } else {
      session.say_line(say(Text::UpToDate, {tool->name, text_or(check["installed_version"], "")}));
      say_held_back(session, *tool, check);
      ++other;
    }
  }
  if (options.all) {
    if (updated == 0 && failed == 0) session.say_line(say(Text::NothingToUpdate));
    session.say_line(say(Text::UpdateSummary, {std::to_string(updated), std::to_string(failed),
                                               std::to_string(other)}));
  }
  return failed > 0 ? kExitFailed : kExitOk;
}

int run_verify(Session& session, const Options& options) {
  const ToolCatalog catalog = build_catalog(language());
  std::vector<std::pair<std::string, json>> results;
  if (!options.tool.empty()) {
    const ToolInfo* tool = find_or_say(session, catalog, options.tool);
    if (tool == nullptr) return kExitUnknown;
    const Reply reply = session.call("verify_install", json{{"toolId", tool->id}});
    if (!reply) return fail(session, reply);
    results.emplace_back(tool->id, parsed(reply));
  } else {
    const Reply reply = session.call("verify_all_tools");
    if (!reply) return fail(session, reply);
    for (const json& pair : parsed(reply)) results.emplace_back(pair[0].get<std::string>(), pair[1]);
  }
  bool all_installed = true;
  for (const auto& [id, result] : results) {
    const bool installed = result.value("installed", false);
    all_installed = all_installed && installed;
    if (installed) {
      session.say_line(
          say(Text::VerifyInstalled, {tool_name(catalog, id), text_or(result["version"], "")}));
    } else {
      session.say_line(
          say(Text::VerifyNotInstalled, {tool_name(catalog, id), text_or(result["error"], "")}));
    }
  }
  // Asked about one tool, the answer is the status; asked about all, a report.
  return options.tool.empty() || all_installed ? kExitOk : kExitFailed;
}

int run_doctor(Session& session) {
  const ToolCatalog catalog = build_catalog(language());
  std::vector<std::pair<std::string, json>> calls{{"check_prerequisites", json::object()},
                                                  {"get_env_info", json::object()}};
  for (const ToolInfo& tool : catalog) calls.emplace_back("get_api_key_status",
                                                      json{{"toolId", tool.id}, {"lang", language_code(language())}});
  const auto replies = session.call_all(calls);
  if (!replies[0]) return fail(session, replies[0]);
  if (!replies[1]) return fail(session, replies[1]);
  bool unmet = false;
  std::vector<std::vector<Cell>> prerequisites;
  for (const json& row : parsed(replies[0])) {
    const bool satisfied = row.value("satisfied", false);
    const bool found = row["found"].is_string();
    unmet = unmet || !satisfied;
    prerequisites.push_back(
        {{"  " + text_or(row["name"], "")},
         {say(Text::Required, {text_or(row["required"], "")})},
         {found ? row["found"].get<std::string>() : say(Text::NotFound), found ? Colour::None : Colour::Dim},
         satisfied ? Cell{say(Text::PrerequisiteOk), Colour::Green}
                   : Cell{say(found ? Text::PrerequisiteTooOld : Text::PrerequisiteMissing),
                          Colour::Red}});
  }
  const json env = parsed(replies[1]);
  const auto version_cell = [&](const char* key) {
    return env[key].is_string() ? Cell{env[key].get<std::string>()}
                                : Cell{say(Text::NotFound), Colour::Dim};
  };
  const std::vector<std::vector<Cell>> environment{
      {{"  " + say(Text::SystemLabel)}, {text_or(env["os_type"], "")}},
      {{"  Node.js"}, version_cell("node_version")},
      {{"  Python"}, version_cell("python_version")},
      {{"  Git"}, version_cell("git_version")}};
  std::vector<std::vector<Cell>> keys;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const json status = parsed(replies[2 + i]);
    if (!status.is_object()) continue;
    const bool set = status.value("set", false);
    keys.push_back({{"  " + catalog[i].name},
                    {text_or(status["envVar"], "")},
                    set ? Cell{say(Text::KeySet) + " (" + text_or(status["masked"], "") + ")",
                               Colour::Green}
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
  return unmet ? kExitFailed : kExitOk;
}

int run_history(Session& session, const Options& options) {
  const Reply reply = session.call("get_history", json{{"limit", options.limit}});
  if (!reply) return fail(session, reply);
  if (session.json_mode()) return kExitOk;
  const json records = parsed(reply);
  if (records.empty()) {
    session.say_line(say(Text::NoHistory));
    return kExitOk;
  }
  const ToolCatalog catalog = build_catalog(language());
  std::vector<std::vector<Cell>> rows{{{say(Text::HeaderStarted), Colour::Bold},
                                       {say(Text::HeaderTool), Colour::Bold},
                                       {say(Text::HeaderKind), Colour::Bold},
                                       {say(Text::HeaderOutcome), Colour::Bold},
                                       {say(Text::HeaderDuration), Colour::Bold},
                                       {say(Text::HeaderRecord), Colour::Bold}}};
  for (const json& record : records) {
    std::string started = text_at(record, "started_at", "");
    if (started.size() >= 19) started = started.substr(0, 10) + " " + started.substr(11, 8);
    rows.push_back({{started},
                    {tool_name(catalog, text_at(record, "tool_id", ""))},
                    {kind_text(text_at(record, "kind", ""))},
                    outcome_cell(text_at(record, "outcome", "")),
                    {duration_text(record)},
                    {text_at(record, "record_id", ""), Colour::Dim}});
  }
  std::string out = format_table(rows, session.terminal());
  out.pop_back();
  session.say_line(out);
  return kExitOk;
}

int run_log(Session& session, const Options& options) {
  std::uint64_t offset = 0, lines = 0;
  for (;;) {
    const Reply reply = session.call(
        "read_task_log", json{{"recordId", options.record}, {"offset", offset}, {"limit", 1000}});
    if (!reply) return fail(session, reply);
    const json page = parsed(reply);
    if (!session.json_mode()) {
      std::string out;
      for (const json& line : page["lines"]) {
        out += output_line(session.terminal(), line.value("stream", ""), text_or(line["line"], ""));
      }
      write_out(out);
    }
    lines += page["lines"].size();
    if (!page["next_offset"].is_number_unsigned()) break;
    offset = page["next_offset"].get<std::uint64_t>();
  }
  // What was printed is all there is only when the record says so.
  const Reply history = session.call("get_history", json{{"limit", kHistoryMaxTasks}});
  if (!history) return fail(session, history);
  for (const json& record : parsed(history)) {
    if (text_at(record, "record_id", "") != options.record) continue;
    // A cancelled task's log may well be empty: say what it is rather than nothing.
    if (text_at(record, "outcome", "") == "cancelled") {
      session.say_error(say(Text::LogCancelled, {std::to_string(lines)}));
    }
    const auto complete = record.find("log_complete");
    if (complete != record.end() && complete->is_boolean() && !complete->get<bool>()) {
      session.say_error(say(Text::LogIncomplete));
      return kExitFailed;
    }
  }
  return kExitOk;
}

int run_show(Session& session, const Options& options) {
  const ToolCatalog catalog = build_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  // What the window's detail view reads, so --json gives the catalog's own
  // record and the scripts shown are the ones a task runs.
  const Reply reply = session.call("get_all_tools", json{{"lang", language_code(language())}});
  if (!reply) return fail(session, reply);
  json shown;
  for (const json& t : parsed(reply)) {
    if (t.value("id", "") == tool->id) shown = t;
  }
  if (!shown.is_object()) return kExitUnknown;
  session.say_line(text_or(shown["name"], tool->name) + " (" + tool->id + ")", Colour::Bold);
  session.say_line(text_or(shown["description"], ""));
  session.say_line(say(Text::ShowHomepage, {text_or(shown["homepage"], "")}));
  session.say_line(say(Text::ShowCommand, {text_or(shown["cli_binary"], "") + " " +
                                           text_or(shown["version_flag"], "")}));
  if (const std::string key = text_or(shown["api_key_env_var"], ""); !key.empty()) {
    session.say_line(say(Text::ShowApiKey, {key}));
  }
  const std::string os = os_json_text(get_os_type());
  for (const auto& [member, heading] : {std::pair{"install_commands", Text::ShowInstallMethod},
                                        std::pair{"uninstall_commands", Text::ShowUninstallMethod}}) {
    int number = 0;
    for (const json& method : shown[member]) {
      if (method.value("os", "") != os) continue;
      session.say_line("");
      session.say_line(say(heading, {std::to_string(++number),
                                              text_or(method["description"], ""),
                                              text_or(method["shell"], "")}),
                       Colour::Bold);
      std::string script = text_or(method["script"], "");
      for (std::size_t start = 0; start <= script.size();) {
        const std::size_t end = std::min(script.find('\n', start), script.size());
        session.say_line("    " + script.substr(start, end - start));
        start = end + 1;
      }
    }
  }
  return kExitOk;
}

int run_settings(Session& session, const Options& options) {
  Reply reply = options.language.empty()
                    ? session.call("get_settings")
                    : session.call("set_settings",
                                   json{{"language", options.language == "system"
                                                         ? json(nullptr)
                                                         : json(options.language)}});
  if (!reply) return fail(session, reply);
  const json settings = parsed(reply);
  const std::string chosen = text_or(settings["language"], "");
  session.say_line(say(Text::LanguageLine,
                       {chosen.empty() ? say(Text::LanguageFollowsSystem,
                                             {text_or(settings["system_language"], "")})
                                       : chosen}));
  return kExitOk;
}

int run_policy(Session& session, const Options& options) {
  const ToolCatalog catalog = build_catalog(language());
  const ToolInfo* tool = find_or_say(session, catalog, options.tool);
  if (tool == nullptr) return kExitUnknown;
  json change{{"toolId", tool->id}};
  if (options.skip_version) change["skipVersion"] = *options.skip_version;
  if (options.clear_skip) change["skipVersion"] = nullptr;
  if (options.ignore_updates) change["ignoreUpdates"] = *options.ignore_updates;
  if (options.min_age_days) change["minReleaseAgeDays"] = *options.min_age_days;
  const Reply reply = change.size() > 1 ? session.call("set_update_policy", change)
                                        : session.call("get_update_policy", change);
  if (!reply) return fail(session, reply);
  const json policy = parsed(reply);
  session.say_line(tool->name);
  session.say_line("  " + say(Text::PolicySkip, {text_or(policy["skipVersion"], say(Text::None))}));
  session.say_line("  " + say(Text::PolicyIgnore, {say(policy.value("ignoreUpdates", false)
                                                           ? Text::Yes
                                                           : Text::No)}));
  session.say_line("  " + say(Text::PolicyMinAge,
                              {std::to_string(policy.value("minReleaseAgeDays", 0))}));
  return kExitOk;
}

}  // namespace orvanta::cli
