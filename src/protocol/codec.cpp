/*
 * Turns the core's result types into JSON values, with one to_json overload per type; those for
 * larger types call the overloads of the parts they hold. The functions share no state and only
 * read their argument. Two JSON types are in use: ordered_json keeps members in the order they are
 * first assigned, so the order of statements is the order on the wire, while nlohmann::json sorts
 * members by name. An absent optional is written as null rather than left out, so a reader finds
 * the same members each time.
 */
#include "protocol/codec.hpp"

#include "base/utc_time.hpp"

namespace orvanta {
namespace {

using nlohmann::ordered_json;

// Both arms are spelled as ordered_json because a string and nullptr have no common type. A text
// that is present but empty stays "" and does not become null.
ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? ordered_json(*s) : ordered_json(nullptr);
}

ordered_json version_or_null(const std::optional<Version>& v) {
  return v ? ordered_json(version_text(*v)) : ordered_json(nullptr);
}

// The list builder for the types that use nlohmann::json. The call to to_json is resolved for each
// T when the template is instantiated, so a new element type needs its own overload, declared in
// the type's namespace.
template <class T>
nlohmann::json array_of(const std::vector<T>& items) {
  // array() makes an empty vector come out as []; a default-constructed value would come out as
  // null.
  nlohmann::json a = nlohmann::json::array();
  for (const T& item : items) a.push_back(to_json(item));
  return a;
}

}  // namespace

ordered_json to_json(const Verification& v) {
  // A default-constructed value is null and turns into an object at the first member assigned,
  // which always happens here.
  ordered_json j;
  j["installed"] = v.installed;
  j["version"] = text_or_null(v.version);
  j["error"] = text_or_null(v.error);
  j["timed_out"] = v.timed_out;
  return j;
}

ordered_json to_json(const std::vector<std::pair<std::string, Verification>>& all) {
  ordered_json pairs = ordered_json::array();
  // Pairs in an array keep the input's order and any repeated id, which an object keyed by id
  // would not.
  for (const auto& [id, v] : all) pairs.push_back(ordered_json::array({id, to_json(v)}));
  return pairs;
}

ordered_json to_json(const std::vector<PrerequisiteCheck>& rows) {
  ordered_json out = ordered_json::array();
  for (const PrerequisiteCheck& p : rows) {
    ordered_json row;
    row["name"] = p.name;
    row["required"] = p.required;
    row["found"] = text_or_null(p.found);
    row["satisfied"] = p.satisfied;
    // The move hands over the finished row without copying its members. `row` is declared anew on
    // each turn, so the moved-from value is not used again.
    out.push_back(std::move(row));
  }
  return out;
}

ordered_json to_json(const EnvInfo& info) {
  ordered_json j;
  // os_json_text also spells "os" in the install commands, so the two texts can be compared as
  // they stand.
  j["os_type"] = os_json_text(info.os);
  j["node_version"] = text_or_null(info.node_version);
  j["python_version"] = text_or_null(info.python_version);
  j["git_version"] = text_or_null(info.git_version);
  return j;
}

ordered_json to_json(const AppInfo& info) {
  ordered_json j;
  j["name"] = info.name;
  j["version"] = info.version;
  j["copyright"] = info.copyright;
  j["license"] = info.license;
  j["description"] = info.description;
  return j;
}

nlohmann::json to_json(const InstallCommand& method) {
  // The library reads a braced list as an object when each element is a pair that starts with a
  // string. An element of any other shape would turn the whole result into an array.
  return nlohmann::json{{"os", os_json_text(method.os)},
                        {"shell", method.shell},
                        {"script", method.script},
                        {"description", method.description}};
}

nlohmann::json to_json(const Prerequisite& prerequisite) {
  return nlohmann::json{{"name", prerequisite.name}, {"min_version", prerequisite.min_version}};
}

// The order of these assignments has no effect on the output: "api_key_env_var" comes out first
// and "version_flag" last, by name.
nlohmann::json to_json(const ToolInfo& tool) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = tool.id;
  j["name"] = tool.name;
  j["description"] = tool.description;
  j["homepage"] = tool.homepage;
  j["cli_binary"] = tool.cli_binary;
  j["version_flag"] = tool.version_flag;
  // Only member names are sorted. The commands stay in vector order, so a position in this list
  // matches the position in the tool's own list.
  j["install_commands"] = array_of(tool.install_commands);
  j["uninstall_commands"] = array_of(tool.uninstall_commands);
  j["api_key_env_var"] = tool.api_key_env_var;
  j["config_guide"] = tool.config_guide;
  j["prerequisites"] = array_of(tool.prerequisites);
  j["icon_path"] = tool.icon_path;
  return j;
}

nlohmann::json to_json(const ToolCatalog& catalog) { return array_of(catalog); }

nlohmann::json to_json(const ToolConfig& config) {
  // These keys are camelCase, while ToolInfo writes "api_key_env_var" and "config_guide". The
  // spelling is part of the wire form, so the two cannot be unified here alone.
  return nlohmann::json{{"toolId", config.tool_id},
                        {"apiKeyEnvVar", config.api_key_env_var},
                        {"configGuide", config.config_guide}};
}

nlohmann::json to_json(const ApiKeyStatus& status) {
  return nlohmann::json{{"toolId", status.tool_id},
                        {"envVar", status.env_var},
                        {"set", status.set},
                        {"masked", status.masked}};
}

ordered_json to_json(const HistoryRecord& r) {
  ordered_json j = ordered_json::object();
  j["record_id"] = r.record_id;
  j["task_id"] = r.task_id;
  j["tool_id"] = r.tool_id;
  j["kind"] = r.kind;
  // The test is whether a value is held, not what it is: index 0 goes out as 0, and only an empty
  // one as null. The same goes for exit_code and log_complete, where 0 or false is an answer of
  // its own.
  j["method_index"] = r.method_index ? ordered_json(*r.method_index) : ordered_json(nullptr);
  j["script"] = r.script;
  j["started_at"] = r.started_at;
  j["ended_at"] = text_or_null(r.ended_at);
  j["exit_code"] = r.exit_code ? ordered_json(*r.exit_code) : ordered_json(nullptr);
  j["outcome"] = r.outcome;
  j["pid"] = r.pid;
  j["log_complete"] = r.log_complete ? ordered_json(*r.log_complete) : ordered_json(nullptr);
  j["from_version"] = text_or_null(r.from_version);
  j["to_version"] = text_or_null(r.to_version);
  j["verdict"] = text_or_null(r.verdict);
  j["hints"] = r.hints;
  return j;
}

ordered_json to_json(const std::vector<HistoryRecord>& records) {
  ordered_json list = ordered_json::array();
  for (const HistoryRecord& r : records) list.push_back(to_json(r));
  return list;
}

ordered_json to_json(const LogPage& page) {
  ordered_json lines = ordered_json::array();
  for (const LogLine& l : page.lines) {
    ordered_json line = ordered_json::object();
    line["stream"] = l.stream;
    line["line"] = l.line;
    line["time"] = text_or_null(l.time);
    lines.push_back(std::move(line));
  }
  ordered_json answer = ordered_json::object();
  answer["lines"] = std::move(lines);
  // An offset of 0 would still go out as 0; null is kept for a page that holds no next offset.
  answer["next_offset"] = page.next_offset ? ordered_json(*page.next_offset) : ordered_json(nullptr);
  return answer;
}

ordered_json to_json(const Settings& settings) {
  ordered_json j;
  // Null means that no language is set. It is not filled in from system_language, so a reader can
  // tell a choice from the default.
  j["language"] =
      settings.language ? ordered_json(language_code(*settings.language)) : ordered_json(nullptr);
  j["system_language"] = language_code(settings.system_language);
  return j;
}

ordered_json to_json(const BackgroundChecks& checks) {
  ordered_json j = ordered_json::object();
  j["enabled"] = checks.enabled;
  // Absence is marked by an empty string here, not by an optional, so emptiness is what becomes
  // null. The same rule serves unavailable_reason below.
  j["how"] = checks.how.empty() ? ordered_json(nullptr) : ordered_json(checks.how);
  j["daily_available"] = checks.daily_available;
  j["unavailable_reason"] =
      checks.unavailable_reason.empty() ? ordered_json(nullptr) : ordered_json(checks.unavailable_reason);
  return j;
}

ordered_json to_json(const UpdatePolicy& policy) {
  ordered_json j = ordered_json::object();
  j["skipVersion"] =
      policy.skip_version ? ordered_json(*policy.skip_version) : ordered_json(nullptr);
  j["ignoreUpdates"] = policy.ignore_updates;
  j["minReleaseAgeDays"] = policy.min_release_age_days;
  j["autoUpdate"] = policy.auto_update;
  return j;
}

ordered_json to_json(const UpdateCheck& check) {
  ordered_json j = ordered_json::object();
  j["tool_id"] = check.tool_id;
  j["installed_version"] = version_or_null(check.installed_version);
  j["source"] = check.source ? ordered_json(*check.source) : ordered_json(nullptr);
  j["latest_version"] = version_or_null(check.latest);
  j["offered_version"] = version_or_null(check.offered);
  // Derived from `offered`, not from `latest`, so it cannot disagree with offered_version. If a
  // latest version is known but none is offered, latest_version is a text, offered_version is null
  // and this is false.
  j["update_available"] = check.offered.has_value();
  j["error"] = check.error ? ordered_json(check.error->message) : ordered_json(nullptr);
  // Beside the message, so that a front end words the row by its code.
  j["error_code"] = check.error ? ordered_json(code_name(check.error->code)) : ordered_json(nullptr);
  if (check.held_back) {
    ordered_json held = ordered_json::object();
    held["version"] = version_text(check.held_back->version);
    held["reason"] = check.held_back->reason;
    held["until"] = check.held_back->until ? ordered_json(utc_timestamp(*check.held_back->until))
                                           : ordered_json(nullptr);
    j["held_back"] = std::move(held);
  } else {
    // Written out so that the member exists in both cases.
    j["held_back"] = nullptr;
  }
  // A generic lambda, so it takes any optional whose content utc_timestamp accepts. The times go
  // out as text, not as numbers.
  const auto time_or_null = [](const auto& t) { return t ? ordered_json(utc_timestamp(*t)) : ordered_json(nullptr); };
  j["installed_released_at"] = time_or_null(check.installed_published);
  j["latest_released_at"] = time_or_null(check.latest_published);
  j["offered_released_at"] = time_or_null(check.offered_published);
  j["rollback_version"] = version_or_null(check.rollback_version);
  return j;
}

ordered_json to_json(const std::vector<UpdateCheck>& checks) {
  ordered_json list = ordered_json::array();
  for (const UpdateCheck& check : checks) list.push_back(to_json(check));
  return list;
}

ordered_json to_json(const std::vector<VersionEntry>& versions) {
  ordered_json list = ordered_json::array();
  for (const VersionEntry& v : versions) {
    ordered_json j = ordered_json::object();
    j["version"] = version_text(v.version);
    // The publication time is a plain value here, so it has no null case, unlike the release times
    // of an update check.
    j["published_at"] = utc_timestamp(v.published);
    j["prerelease"] = v.prerelease;
    j["installed"] = v.installed;
    j["engine_ok"] = v.engine_ok;
    j["engines_node"] = text_or_null(v.engines_node);
    list.push_back(std::move(j));
  }
  return list;
}

// This form is also used for a plan's "running" copy and a diagnosis's "copies", so a member
// changed here changes in those documents too.
ordered_json to_json(const ToolCopy& c) {
  ordered_json j = ordered_json::object();
  j["path"] = c.path;
  j["resolved"] = text_or_null(c.resolved);
  j["version"] = text_or_null(c.version);
  j["source"] = copy_source_text(c.source);
  j["runs"] = c.runs;
  j["prefix"] = text_or_null(c.npm_prefix);
  return j;
}

ordered_json to_json(const std::vector<ToolCopy>& copies) {
  ordered_json list = ordered_json::array();
  for (const ToolCopy& c : copies) list.push_back(to_json(c));
  return list;
}

ordered_json to_json(const Plan& plan) {
  const auto index_or_null = [](const std::optional<std::uint64_t>& i) {
    return i ? ordered_json(*i) : ordered_json(nullptr);
  };
  ordered_json j = ordered_json::object();
  j["tool_id"] = plan.tool_id;
  j["kind"] = task_kind_text(plan.kind);
  j["method_index"] = index_or_null(plan.method_index);
  j["shell"] = plan.shell;
  j["script"] = plan.script;
  ordered_json env = ordered_json::object();
  // Assigning by name means a repeated name would keep its first position and take the last value.
  // With no variables the result is {}, not null.
  for (const auto& [name, value] : plan.env) env[name] = value;
  j["env"] = std::move(env);
  j["version"] = text_or_null(plan.version);
  // plan_running answers with a pointer, which is null when there is no such copy, so it is tested
  // before use.
  const ToolCopy* running = plan_running(plan);
  j["running"] = running ? to_json(*running) : ordered_json(nullptr);
  // What the plan acts on is written separately from the running copy, as the two need not be the
  // same. Path and prefix may each be null.
  ordered_json target = ordered_json::object();
  target["source"] = copy_source_text(plan.acts_on.source);
  target["path"] = text_or_null(plan.acts_on.path);
  target["prefix"] = text_or_null(plan.acts_on.prefix);
  j["acts_on"] = std::move(target);
  j["expected"] = outcome_text(plan.expected);
  ordered_json warnings = ordered_json::array();
  for (const PlanWarning& w : plan.warnings) {
    ordered_json one = ordered_json::object();
    one["code"] = w.code;
    one["message"] = w.message;
    ordered_json values = ordered_json::object();
    // The values go beside the finished message under their own names, so a reader can word the
    // warning itself from "code" and "values".
    for (const auto& [name, value] : w.values) values[name] = value;
    one["values"] = std::move(values);
    one["method_index"] = index_or_null(w.method_index);
    one["version"] = text_or_null(w.version);
    warnings.push_back(std::move(one));
  }
  j["warnings"] = std::move(warnings);
  return j;
}

ordered_json to_json(const Diagnosis& d) {
  const auto index_or_null = [](const std::optional<std::size_t>& i) {
    return i ? ordered_json(*i) : ordered_json(nullptr);
  };
  // Uses the overload for a list of copies, so the entries have the same form as in a plain copy
  // listing.
  ordered_json copies = to_json(d.copies);
  ordered_json prerequisites = ordered_json::array();
  for (const PrerequisiteRow& p : d.prerequisites) {
    ordered_json j = ordered_json::object();
    j["name"] = p.name;
    j["required"] = p.required;
    j["found"] = text_or_null(p.found);
    // This key is "ok", where the PrerequisiteCheck rows say "satisfied"; the two lists are not
    // interchangeable for a reader.
    j["ok"] = p.ok;
    prerequisites.push_back(std::move(j));
  }
  ordered_json matching = ordered_json::object();
  // Install and uninstall are indexes, where 0 is a match and null is none; update is a text
  // instead.
  matching["install"] = index_or_null(d.matching.install);
  matching["uninstall"] = index_or_null(d.matching.uninstall);
  matching["update"] = text_or_null(d.matching.update);
  ordered_json findings = ordered_json::array();
  for (const Finding& f : d.findings) {
    ordered_json j = ordered_json::object();
    j["code"] = f.code;
    j["severity"] = f.severity;
    j["message"] = f.message;
    j["fix"] = text_or_null(f.fix);
    ordered_json values = ordered_json::object();
    for (const auto& [name, value] : f.values) values[name] = value;
    j["values"] = std::move(values);
    findings.push_back(std::move(j));
  }
  // The parts were built above in a convenient order; the order on the wire is set by the
  // assignments here.
  ordered_json j = ordered_json::object();
  j["copies"] = std::move(copies);
  j["prerequisites"] = std::move(prerequisites);
  j["matching_methods"] = std::move(matching);
  j["findings"] = std::move(findings);
  return j;
}

}  // namespace orvanta
