/*
 * Translates error codes to stable text names and back, and lists the fixed message texts that
 * belong to a code. The switch in code_name is the single table of names: code_of_name holds no
 * table of its own but searches by calling code_name on each entry of kAllErrorCodes, so the two
 * directions cannot drift apart in spelling. fixed_messages is a separate table, keyed by the same
 * codes. Nothing here keeps state, so the functions can be called in any order.
 */
#include "base/error_code.hpp"

#include "base/messages.hpp"

namespace orvanta {

// The views returned point at string literals, so they stay valid for the whole run. The switch
// has no default on purpose of use: a compiler warning for unhandled enumerators can then point
// out a code added without a name.
std::string_view code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidRequest: return "invalid_request";
    case ErrorCode::UnknownCommand: return "unknown_command";
    case ErrorCode::InvalidArgs: return "invalid_args";
    case ErrorCode::ToolNotFound: return "tool_not_found";
    case ErrorCode::MethodNotFound: return "method_not_found";
    case ErrorCode::NoRunningTask: return "no_running_task";
    case ErrorCode::TooManyTasks: return "too_many_tasks";
    case ErrorCode::ToolBusy: return "tool_busy";
    case ErrorCode::NoMatchingMethod: return "no_matching_method";
    case ErrorCode::UnsupportedShell: return "unsupported_shell";
    case ErrorCode::ProgramNotFound: return "program_not_found";
    case ErrorCode::SpawnFailed: return "spawn_failed";
    case ErrorCode::KillFailed: return "kill_failed";
    case ErrorCode::ThreadFailed: return "thread_failed";
    case ErrorCode::TimedOut: return "timed_out";
    case ErrorCode::CommandFailed: return "command_failed";
    case ErrorCode::OutputTooLarge: return "output_too_large";
    case ErrorCode::VersionUnreadable: return "version_unreadable";
    case ErrorCode::NpmNotFound: return "npm_not_found";
    case ErrorCode::NpmFailed: return "npm_failed";
    case ErrorCode::NpmMalformed: return "npm_malformed";
    case ErrorCode::RegistryUnreachable: return "registry_unreachable";
    case ErrorCode::RegistryFailed: return "registry_failed";
    case ErrorCode::RegistryMalformed: return "registry_malformed";
    case ErrorCode::NoUpdateOffered: return "no_update_offered";
    case ErrorCode::SourceNotUpdatable: return "source_not_updatable";
    case ErrorCode::NoVersionList: return "no_version_list";
    case ErrorCode::VersionNotFound: return "version_not_found";
    case ErrorCode::EngineTooOld: return "engine_too_old";
    case ErrorCode::NoRollback: return "no_rollback";
    case ErrorCode::RecordNotFound: return "record_not_found";
    case ErrorCode::HistoryUnavailable: return "history_unavailable";
    case ErrorCode::SettingsUnavailable: return "settings_unavailable";
    case ErrorCode::OpenFailed: return "open_failed";
    case ErrorCode::NoScheduler: return "no_scheduler";
    case ErrorCode::ScheduleFailed: return "schedule_failed";
    case ErrorCode::NotifyFailed: return "notify_failed";
    case ErrorCode::IoError: return "io_error";
  }
  // Reached only by a value that matches no case, such as an integer cast to ErrorCode; it shares
  // its name with IoError.
  return "io_error";
}

// The match is exact and case-sensitive: "tool_busy" gives ToolBusy, while "Tool_Busy" or an empty
// name gives nullopt.
std::optional<ErrorCode> code_of_name(std::string_view name) {
  // A code absent from kAllErrorCodes is never found here, even if code_name has a case for it.
  for (const ErrorCode code : kAllErrorCodes) {
    if (code_name(code) == name) return code;
  }
  return std::nullopt;
}

// One code can have several texts, as MethodNotFound does for install and uninstall, hence a list.
std::vector<std::string_view> fixed_messages(ErrorCode code) {
  switch (code) {
    case ErrorCode::ToolNotFound: return {msg::kToolNotFound};
    case ErrorCode::MethodNotFound:
      return {msg::kInstallMethodNotFound, msg::kUninstallMethodNotFound};
    case ErrorCode::NoRunningTask: return {msg::kNoRunningInstall};
    case ErrorCode::TooManyTasks: return {msg::kTooManyTasks};
    case ErrorCode::ToolBusy: return {msg::kToolBusy};
    case ErrorCode::NoMatchingMethod: return {msg::kNoMatchingUninstall};
    case ErrorCode::NpmNotFound: return {msg::kNpmNotFound};
    case ErrorCode::NpmMalformed: return {msg::kNpmMalformed};
    case ErrorCode::RegistryUnreachable: return {msg::kRegistryUnreachable};
    case ErrorCode::RegistryMalformed: return {msg::kRegistryMalformed};
    case ErrorCode::NoUpdateOffered: return {msg::kNoUpdateOffered};
    case ErrorCode::SourceNotUpdatable: return {msg::kSourceNotUpdatable, msg::kNoUpdateSource};
    case ErrorCode::OutputTooLarge: return {msg::kCommandOutputTooLarge};
    case ErrorCode::VersionUnreadable: return {msg::kVersionUnreadable};
    case ErrorCode::NoVersionList: return {msg::kNoVersionList};
    case ErrorCode::VersionNotFound: return {msg::kVersionNotFound};
    case ErrorCode::EngineTooOld: return {msg::kEngineTooOld};
    case ErrorCode::NoRollback: return {msg::kNoRollback};
    case ErrorCode::RecordNotFound: return {msg::kRecordNotFound};
    // An empty list means no fixed text is recorded for the code, as with SpawnFailed. A new code
    // lands here silently.
    default: return {};
  }
}

}  // namespace orvanta
