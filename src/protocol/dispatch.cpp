/*
 * Turns a named command with JSON arguments into a call on the backend and a JSON reply. A static
 * table ties the command's name to a body function and to one of three queues; dispatch looks the
 * name up and posts the body to that queue. The body reads its arguments through helpers that
 * return a Result, stops at the first bad one before the backend is called, and otherwise turns
 * the backend's answer into a Reply. Bodies keep no state between calls: what they need comes in
 * as parameters. Two further functions wrap a finished reply or an event as JSON text for the
 * wire.
 */
#include "protocol/dispatch.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/language.hpp"
#include "protocol/bundle_codec.hpp"
#include "protocol/codec.hpp"
#include "protocol/events.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// The common frame of the argument errors: the key and the command come first, then `inner` says
// what was wrong.
std::string invalid_args(const char* key, const std::string& command, const std::string& inner) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + inner;
}

// The command and key appear twice, once in the frame and once in the inner text: invalid args
// `toolId` for command `get_config`: command get_config missing required key toolId.
std::string missing_key(const char* key, const std::string& command) {
  return invalid_args(key, command, "command " + command + " missing required key " + key);
}

// How the mismatching value reads in a message.
std::string describe(const json& v) {
  // Scalars are shown with their value, such as integer `-1` or boolean `true`. Arrays and objects
  // are named by type alone, so their contents do not end up in the message.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + to_text(v);
    case json::value_t::array:
      return "sequence";
    // Objects land here, and so would the library's binary and discarded values, which have no
    // wording of their own.
    default:
      return "map";
  }
}

// Arguments that are not an object count as having no keys, so a command without required keys
// still runs when given null. A key whose value is null is found, not absent; whoever reads it
// decides whether null is allowed. The pointer refers into `args` and is good only as long as
// `args` lives unchanged.
const json* find_key(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// For required keys: an absent key and a value of the wrong type give different messages under the
// same InvalidArgs code. An empty string passes.
Result<std::string> read_string(const json& args, const char* key, const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return Err{ErrorCode::InvalidArgs, missing_key(key, command)};
  if (!v->is_string()) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command, "invalid type: " + describe(*v) + ", expected a string")};
  }
  return v->get<std::string>();
}

// Accepts whole numbers from 0 up and tells two kinds of refusal apart: -1 has the right type but
// not the right range ("invalid value: integer `-1`"), while 1.5, "1" or null have the wrong type
// ("invalid type: ...").
Result<std::uint64_t> index_value(const json& v, const char* key, const std::string& command) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // The JSON parser stores a non-negative number as unsigned, but a value built in code from a
  // signed int is stored as signed even when it is 3, so the sign is checked here as well.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
  // is_number_integer is true for signed and unsigned alike. The non-negative ones have returned
  // above, so an integer that gets here is a negative one.
  const char* what = v.is_number_integer() ? "invalid value: " : "invalid type: ";
  return Err{ErrorCode::InvalidArgs, invalid_args(key, command,
                          what + describe(v) + ", expected a non-negative integer")};
}

Result<std::uint64_t> read_index(const json& args, const char* key, const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return Err{ErrorCode::InvalidArgs, missing_key(key, command)};
  return index_value(*v, key, command);
}

// Optional members: absent is nothing, present must have the right type.
template <class T>
using Optional = Result<std::optional<T>>;

// Keeps three cases apart for a member that may be cleared: absent gives an empty outer optional,
// null gives an outer optional holding an empty inner one, and a string fills both. Callers must
// test the outer level before the inner one.
Optional<std::optional<std::string>> read_optional_nullable_string(const json& args,
                                                                   const char* key,
                                                                   const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<std::optional<std::string>>();
  // The inner optional is spelled out on purpose: a bare std::nullopt here would empty the outer
  // one, and an explicit null would then read as an absent key.
  if (v->is_null()) return std::optional<std::optional<std::string>>(std::optional<std::string>());
  if (!v->is_string()) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command, "invalid type: " + describe(*v) + ", expected a string")};
  }
  return std::optional<std::optional<std::string>>(v->get<std::string>());
}

Optional<std::string> read_optional_string(const json& args, const char* key,
                                           const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<std::string>();
  // Null is refused here like any other non-string. A caller with nothing to say must leave the
  // key out.
  if (!v->is_string()) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command, "invalid type: " + describe(*v) + ", expected a string")};
  }
  return std::optional<std::string>(v->get<std::string>());
}

Optional<bool> read_optional_bool(const json& args, const char* key, const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<bool>();
  if (!v->is_boolean()) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command, "invalid type: " + describe(*v) + ", expected a boolean")};
  }
  return std::optional<bool>(v->get<bool>());
}

Optional<std::uint64_t> read_optional_index(const json& args, const char* key,
                                            const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<std::uint64_t>();
  // Null goes to index_value like any present value and is refused as an invalid type, so only a
  // missing key yields the empty optional.
  auto n = index_value(*v, key, command);
  if (!n) return n.err();
  return std::optional<std::uint64_t>(n.value());
}

// `lang`: "zh" or "en"; absent means the texts as they always were (Chinese).
Optional<Language> read_optional_language(const json& args, const char* key,
                                          const std::string& command) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<Language>();
  if (!v->is_string()) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command, "invalid type: " + describe(*v) + ", expected a string")};
  }
  // A string that is no known code is an error rather than a silent fall back to the default; only
  // an absent key leads to that.
  const auto language = parse_language_code(v->get<std::string>());
  if (!language) {
    return Err{ErrorCode::InvalidArgs, invalid_args(key, command,
                            "unknown variant " + to_text(*v) + ", expected `zh` or `en`")};
  }
  return std::optional<Language>(*language);
}

// Call it only on a Result already known to have succeeded, as the bodies do in the true arm of
// their conditional. An error has no value to take a language from.
Language language_or_zh(const Optional<Language>& v) { return v.value().value_or(Language::Zh); }

// Converts an Err to a Reply, which gives both arms of a body's conditional the same type.
Reply failed(const Err& err) { return err; }

// Where a command runs: quick ones one at a time in arrival order; probes and
// verifications (each bounded by the probe time limit, but seconds long when
// a tool hangs) beside them, so they never hold a quick command back; tasks
// on their own pool.
enum class Runs { Sync, Probe, Task };

// One row of the command table. The body is a plain function pointer, so it can capture nothing,
// and it is given the command's name only to word its argument errors.
struct Command {
  const char* name;
  Runs runs;
  Reply (*body)(const json& args, Backend& backend, const std::string& name);
};

Reply do_get_app_info(const json& args, Backend& backend,
                      const std::string& name) {
  auto lang = read_optional_language(args, "lang", name);
  return lang ? to_reply(backend.app_info(language_or_zh(lang))) : failed(lang.err());
}

Reply do_get_os_type(const json&, Backend& backend, const std::string&) {
  return to_reply(json(os_json_text(backend.os_type())));
}

Reply do_get_all_tools(const json& args, Backend& backend,
                       const std::string& name) {
  auto lang = read_optional_language(args, "lang", name);
  return lang ? to_reply(backend.all_tools(language_or_zh(lang))) : failed(lang.err());
}

Reply do_get_config(const json& args, Backend& backend, const std::string& name) {
  auto id = read_string(args, "toolId", name);
  // The tool id is checked before the language, so when both are bad the caller hears about the
  // id.
  if (!id) return failed(id.err());
  auto lang = read_optional_language(args, "lang", name);
  return lang ? to_reply(backend.config(id.value(), language_or_zh(lang))) : failed(lang.err());
}

Reply do_get_api_key_status(const json& args, Backend& backend,
                            const std::string& name) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  auto lang = read_optional_language(args, "lang", name);
  return lang ? to_reply(backend.api_key_status(id.value(), language_or_zh(lang))) : failed(lang.err());
}

Reply do_get_settings(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.settings());
}

// `language`: "zh", "en", or null to follow the system again; required.
Reply do_set_settings(const json& args, Backend& backend,
                      const std::string& name) {
  // Presence is tested here because the optional reader would accept a missing key. Null is
  // handled before that reader is called, since the reader would refuse it, and leaves `language`
  // empty.
  const json* v = find_key(args, "language");
  if (v == nullptr) return failed(Err{ErrorCode::InvalidArgs, missing_key("language", name)});
  std::optional<Language> language;
  if (!v->is_null()) {
    auto read = read_optional_language(args, "language", name);
    if (!read) return failed(read.err());
    // The key is known to be present, so a successful read holds a language and the inner optional
    // can be dereferenced.
    language = *read.value();
  }
  auto answer = backend.change_settings(language);
  // Announced only once the change has succeeded, with the same settings the reply carries. A
  // failed change is answered to the caller alone.
  if (answer) announce_settings(backend.app(), answer.value());
  return to_reply(answer);
}

Reply do_get_background_checks(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.background_checks());
}

Reply do_set_background_checks(const json& args, Backend& backend, const std::string& name) {
  auto on = read_optional_bool(args, "enabled", name);
  if (!on) return failed(on.err());
  // This asks whether the key was present, not whether it was true: `enabled` set to false holds a
  // value and passes. The key is required although it is read with the optional reader.
  if (!on.value()) return failed(Err{ErrorCode::InvalidArgs, missing_key("enabled", name)});
  auto at_login = read_optional_bool(args, "atLogin", name);
  if (!at_login) return failed(at_login.err());
  // An absent `atLogin` counts as false; it does not mean "leave as it is".
  return to_reply(backend.change_background_checks(*on.value(), at_login.value().value_or(false)));
}

Reply do_verify_install(const json& args, Backend& backend,
                        const std::string& name) {
  auto id = read_string(args, "toolId", name);
  return id ? to_reply(backend.verify(id.value())) : failed(id.err());
}

Reply do_verify_all_tools(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.verify_all());
}

Reply do_check_prerequisites(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.prerequisites());
}

Reply do_get_env_info(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.env_info());
}

Reply do_diagnose_tool(const json& args, Backend& backend, const std::string& name) {
  auto id = read_string(args, "toolId", name);
  return id ? to_reply(backend.diagnose(id.value())) : failed(id.err());
}

// Shared by install and uninstall, which take the same arguments. Any kind other than Install
// takes the uninstall branch, so a new kind needs a branch of its own here. The answer is the bare
// task id.
Reply start_task_command(const json& args, Backend& backend,
                         const std::string& name, TaskKind kind) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  auto index = read_index(args, "methodIndex", name);
  if (!index) return failed(index.err());
  const Result<TaskId> task = kind == TaskKind::Install
                                  ? backend.start_install(id.value(), index.value())
                                  : backend.start_uninstall(id.value(), index.value());
  return task ? to_reply(json(task.value())) : failed(task.err());
}

Reply do_start_install(const json& args, Backend& backend,
                       const std::string& name) {
  return start_task_command(args, backend, name, TaskKind::Install);
}

Reply do_start_uninstall(const json& args, Backend& backend,
                         const std::string& name) {
  return start_task_command(args, backend, name, TaskKind::Uninstall);
}

Reply do_cancel_install(const json& args, Backend& backend,
                        const std::string& name) {
  // `taskId` is the number that a start command answered with. The task's kind is not looked at
  // here, whatever the command's name says, and success answers null.
  auto id = read_index(args, "taskId", name);
  if (!id) return failed(id.err());
  const Status cancelled = backend.cancel_task(id.value());
  return cancelled ? to_reply(json(nullptr)) : failed(cancelled.err());
}

Reply do_get_update_policy(const json& args, Backend& backend,
                           const std::string& name) {
  auto id = read_string(args, "toolId", name);
  return id ? to_reply(backend.update_policy(id.value())) : failed(id.err());
}

Reply do_set_update_policy(const json& args, Backend& backend,
                           const std::string& name) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  // From here on an absent key travels as an empty optional, so the backend can tell what the
  // caller mentioned. With only `toolId` and a null `skipVersion`, the skip member is present but
  // holds null, and the other three are empty.
  auto skip = read_optional_nullable_string(args, "skipVersion", name);
  if (!skip) return failed(skip.err());
  auto ignore = read_optional_bool(args, "ignoreUpdates", name);
  if (!ignore) return failed(ignore.err());
  auto days = read_optional_index(args, "minReleaseAgeDays", name);
  if (!days) return failed(days.err());
  auto automatic = read_optional_bool(args, "autoUpdate", name);
  if (!automatic) return failed(automatic.err());
  // Reached only when every argument has been read, so one wrong type refuses the whole change.
  // PolicyChange is filled by position, and two of its members are optional booleans: swapping
  // those would still compile.
  return to_reply(backend.change_policy(
      id.value(), PolicyChange{skip.value(), ignore.value(), days.value(), automatic.value()}));
}

Reply do_check_updates(const json&, Backend& backend, const std::string&) {
  return to_reply(backend.check_updates());
}

Reply do_start_update(const json& args, Backend& backend,
                      const std::string& name) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  // Without `version` an empty optional is passed on, and the choice is left to the backend.
  auto version = read_optional_string(args, "version", name);
  if (!version) return failed(version.err());
  const Result<TaskId> task = backend.start_update(id.value(), version.value());
  return task ? to_reply(json(task.value())) : failed(task.err());
}

Reply do_list_versions(const json& args, Backend& backend, const std::string& name) {
  auto id = read_string(args, "toolId", name);
  return id ? to_reply(backend.versions(id.value())) : failed(id.err());
}

// `kind`: "install", "uninstall", "update" or "rollback"; `methodIndex` and
// `version` where they apply.
Reply do_plan_task(const json& args, Backend& backend, const std::string& name) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  auto kind = read_string(args, "kind", name);
  if (!kind) return failed(kind.err());
  static constexpr std::pair<const char*, PlanAsk> kAsks[] = {
      {"install", PlanAsk::Install},
      {"uninstall", PlanAsk::Uninstall},
      {"update", PlanAsk::Update},
      {"rollback", PlanAsk::Rollback},
  };
  std::optional<PlanAsk> ask;
  for (const auto& [text, value] : kAsks) {
    // Compares the text itself, exact in case: "Install" matches no row. A new row in the table
    // also needs its word in the message below, which is written out by hand.
    if (kind.value() == text) ask = value;
  }
  if (!ask) {
    return failed(Err{ErrorCode::InvalidArgs,
                      invalid_args("kind", name,
                                   "unknown variant " + to_text(json(kind.value())) +
                                       ", expected `install`, `uninstall`, `update` or `rollback`")});
  }
  // Whether an index or a version suits the chosen kind is not checked here; both go into the
  // request as given, or empty when absent.
  auto index = read_optional_index(args, "methodIndex", name);
  if (!index) return failed(index.err());
  auto version = read_optional_string(args, "version", name);
  if (!version) return failed(version.err());
  return to_reply(backend.plan(PlanRequest{id.value(), *ask, index.value(), version.value()}));
}

Reply do_start_rollback(const json& args, Backend& backend, const std::string& name) {
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  const Result<TaskId> task = backend.start_rollback(id.value());
  return task ? to_reply(json(task.value())) : failed(task.err());
}

// Falls back only when the key was absent; a given 0 stays 0. As with language_or_zh, the Result
// must already be known to have succeeded.
std::size_t optional_count(const Optional<std::uint64_t>& v, std::size_t fallback) {
  return v.value() ? static_cast<std::size_t>(*v.value()) : fallback;
}

Reply do_get_history(const json& args, Backend& backend,
                     const std::string& name) {
  auto limit = read_optional_index(args, "limit", name);
  if (!limit) return failed(limit.err());
  // With no `limit` the count is 50; a `limit` of 20 asks for 20.
  return to_reply(backend.history(optional_count(limit, 50)));
}

Reply do_read_task_log(const json& args, Backend& backend,
                       const std::string& name) {
  auto id = read_string(args, "recordId", name);
  if (!id) return failed(id.err());
  auto offset = read_optional_index(args, "offset", name);
  if (!offset) return failed(offset.err());
  auto limit = read_optional_index(args, "limit", name);
  if (!limit) return failed(limit.err());
  // A page of no lines would answer the offset it was asked for, and a pager
  // that follows next_offset would ask again for ever.
  if (limit.value() && *limit.value() == 0) {
    return failed(Err{ErrorCode::InvalidArgs,
                   invalid_args("limit", name, "invalid value: integer `0`, expected at least 1")});
  }
  // Without arguments this reads from offset 0 with a limit of 1000. A pager passes the last
  // page's next_offset as `offset`, but must stop when that is null: a null `offset` is refused as
  // an invalid type.
  return to_reply(
      backend.read_log(id.value(), optional_count(offset, 0), optional_count(limit, 1000)));
}

Reply do_open_log_folder(const json&, Backend& backend, const std::string&) {
  const Status opened = backend.open_log_folder();
  return opened ? to_reply(json(nullptr)) : failed(opened.err());
}

Reply do_get_log_folder(const json&, Backend& backend, const std::string&) {
  const Result<std::string> folder = backend.log_folder();
  return folder ? to_reply(json(folder.value())) : failed(folder.err());
}

// `path` (optional): also written there, atomically.
Reply do_export_bundle(const json& args, Backend& backend, const std::string& name) {
  auto path = read_optional_string(args, "path", name);
  if (!path) return failed(path.err());
  const ExportedBundle exported = backend.export_bundle();
  if (path.value()) {
    // Only the bundle itself goes into the file, while the reply carries the whole ExportedBundle.
    const Status written = write_bundle_file(*path.value(), exported.bundle);
    // When a path was asked for, a failed write fails the command, and the export is not sent in
    // its place.
    if (!written) return failed(Err{ErrorCode::IoError, written.error()});
  }
  return to_reply(exported);
}

// The bundle at `path`, read whole and strictly before anything is planned.
Result<Bundle> bundle_at(const json& args, const std::string& name) {
  auto path = read_string(args, "path", name);
  if (!path) return path.err();
  BundleRead read = read_bundle_file(path.value());
  // Relies on read_bundle_file setting `fault` whenever it leaves `bundle` empty.
  if (!read.bundle) return bundle_error(*read.fault);
  // The explicit move is needed: `*read.bundle` is a part of a local, not a local itself, so a
  // plain return would copy the bundle.
  return std::move(*read.bundle);
}

Reply do_plan_bundle(const json& args, Backend& backend, const std::string& name) {
  Result<Bundle> bundle = bundle_at(args, name);
  return bundle ? to_reply(backend.plan_bundle(bundle.value())) : failed(bundle.err());
}

// One tool of the bundle, planned afresh: its policy set, then its task
// started. A plan that is refused does neither.
Reply do_apply_bundle_tool(const json& args, Backend& backend, const std::string& name) {
  Result<Bundle> bundle = bundle_at(args, name);
  if (!bundle) return failed(bundle.err());
  auto id = read_string(args, "toolId", name);
  if (!id) return failed(id.err());
  const auto& tools = bundle.value().tools;
  // `wanted` points into `bundle`, which must outlive it. If an id were listed twice, the first
  // entry would be used.
  const auto wanted = std::find_if(tools.begin(), tools.end(), [&](const BundleTool& t) { return t.id == id.value(); });
  // This means the tool is not in the bundle, even if the application knows it otherwise.
  if (wanted == tools.end()) return failed(Err{ErrorCode::ToolNotFound, msg::kToolNotFound});
  const BundleStep step = backend.plan_bundle_tool(*wanted);
  // A step has a task to run only if it holds a plan and no reason against it.
  const bool runs = step.plan && !step.why;
  // A reason ends the command here, before the policy is touched, unless the action is Leave. A
  // Leave step with a reason goes on: its policy is applied, no task starts, and the caller finds
  // the reason in the answered step. A step with neither plan nor reason does the same.
  if (!runs && step.why && step.action != StepAction::Leave) return failed(*step.why);
  const Status policy = apply_step_policy(step);
  if (!policy) return failed(policy.err());
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["step"] = to_json(step);
  answer["policy_set"] = step.policy_differs;
  // Put in as null first, so the member is there even when no task starts. Setting it later
  // replaces the value in place and keeps the order step, policy_set, task_id.
  answer["task_id"] = nullptr;
  if (runs) {
    const Result<TaskId> task = backend.start_planned(*step.plan);
    if (!task) return failed(task.err());
    answer["task_id"] = task.value();
  }
  return to_reply(answer);
}

// The window answers this itself with its file chooser; here there is none.
Reply do_choose_file(const json& args, Backend&, const std::string& name) {
  // The mode is checked although it is not used, so a malformed call gets the argument error
  // rather than NoFileChooser.
  auto mode = read_string(args, "mode", name);
  if (!mode) return failed(mode.err());
  return failed(Err{ErrorCode::NoFileChooser, msg::kNoFileChooser});
}

// The single list of commands: dispatch searches it and command_names reads it, so a new command
// needs just its body and a row here. The middle column picks the queue, and slow work marked Sync
// would hold up the quick commands behind it.
constexpr Command kCommands[] = {
    {"get_app_info", Runs::Sync, do_get_app_info},
    {"get_os_type", Runs::Sync, do_get_os_type},
    {"get_all_tools", Runs::Sync, do_get_all_tools},
    {"get_config", Runs::Sync, do_get_config},
    {"get_api_key_status", Runs::Sync, do_get_api_key_status},
    {"verify_install", Runs::Probe, do_verify_install},
    {"verify_all_tools", Runs::Probe, do_verify_all_tools},
    {"check_prerequisites", Runs::Probe, do_check_prerequisites},
    {"get_env_info", Runs::Probe, do_get_env_info},
    {"diagnose_tool", Runs::Probe, do_diagnose_tool},
    {"start_install", Runs::Task, do_start_install},
    {"start_uninstall", Runs::Task, do_start_uninstall},
    {"cancel_install", Runs::Task, do_cancel_install},
    {"get_update_policy", Runs::Sync, do_get_update_policy},
    {"set_update_policy", Runs::Sync, do_set_update_policy},
    // Both ask the registry first, which takes seconds.
    {"check_updates", Runs::Probe, do_check_updates},
    {"start_update", Runs::Probe, do_start_update},
    {"list_versions", Runs::Probe, do_list_versions},
    {"start_rollback", Runs::Probe, do_start_rollback},
    {"plan_task", Runs::Probe, do_plan_task},
    {"get_history", Runs::Sync, do_get_history},
    // A long log takes a moment to read: never in front of the quick commands.
    {"read_task_log", Runs::Probe, do_read_task_log},
    // The file manager may take a moment to answer.
    {"open_log_folder", Runs::Probe, do_open_log_folder},
    {"get_log_folder", Runs::Sync, do_get_log_folder},
    {"get_settings", Runs::Sync, do_get_settings},
    {"set_settings", Runs::Sync, do_set_settings},
    // Each runs the tools' --version, and a plan asks the registry.
    {"export_bundle", Runs::Probe, do_export_bundle},
    {"plan_bundle", Runs::Probe, do_plan_bundle},
    {"apply_bundle_tool", Runs::Probe, do_apply_bundle_tool},
    {"choose_file", Runs::Sync, do_choose_file},
    // Both ask systemctl (or schtasks), which may take a moment.
    {"get_background_checks", Runs::Probe, do_get_background_checks},
    {"set_background_checks", Runs::Probe, do_set_background_checks},
};

}  // namespace

// `id_text` and the reply's value are pasted in unquoted, so both must already be valid JSON: id 7
// with a null answer gives {"id":7,"ok":null}, and a string id must bring its own quotes. The
// error message is encoded here, while the code name is put between quotes as it stands and so
// must need no escaping.
std::string reply_line(const std::string& id_text, const Reply& reply) {
  if (reply) return "{\"id\":" + id_text + ",\"ok\":" + reply.value() + "}";
  return "{\"id\":" + id_text + ",\"err\":" + to_text(json(reply.error())) + ",\"code\":\"" +
         std::string(code_name(reply.code())) + "\"}";
}

// The name is escaped here, but `payload` is inserted as it is and must be complete JSON, since an
// empty one would leave the line malformed.
std::string event_line(const std::string& name, const std::string& payload) {
  std::string line = "{\"event\":";
  append_json_string(line, name);
  line += ",\"payload\":";
  line += payload;
  line += '}';
  return line;
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  return names;
}

Dispatcher::Dispatcher(std::shared_ptr<AppHandle> app, std::chrono::milliseconds probe_limit)
    : backend_(std::move(app), probe_limit) {}

Dispatcher::~Dispatcher() = default;

// A known command is answered from its queue, an unknown one directly on the calling thread before
// dispatch returns. `reply` must therefore cope with being called from different threads, and
// answers from different queues may arrive in another order than the calls.
void Dispatcher::dispatch(const std::string& name, json args, ReplyFn reply) {
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    WorkQueue& queue = command.runs == Runs::Sync    ? serial_
                       : command.runs == Runs::Probe ? probes_
                                                     : tasks_;
    // The job may run after dispatch has returned, so it owns all it uses: `name` and the backend
    // are copied, the arguments and the reply function moved. It is mutable because a body takes
    // the backend by non-const reference, here to the job's own copy.
    queue.post([body = command.body, args = std::move(args), reply = std::move(reply),
                backend = backend_, name]() mutable { reply(body(args, backend, name)); });
    // Leaving at once matters: `args` and `reply` have been moved from, and the unknown-command
    // answer below would call an emptied function.
    return;
  }
  reply(Err{ErrorCode::UnknownCommand, msg::kCommandNotFoundPrefix + name + msg::kCommandNotFoundSuffix});
}

}  // namespace orvanta
