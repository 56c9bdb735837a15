// What kind of failure a message tells of. The set is fixed and its names
// are written on the wire beside the message ("code"), so that a caller can
// word a failure in its user's language without reading the English text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvanta {

enum class ErrorCode : std::uint8_t {
  InvalidRequest,      // a request that is not a well-formed call
  UnknownCommand,      // no command of that name
  InvalidArgs,         // an argument missing or of the wrong type or value
  ToolNotFound,        // no tool of that id in the catalog
  MethodNotFound,      // no install or uninstall method at that index for this OS
  NoRunningTask,       // nothing to cancel
  TooManyTasks,        // the limit of running tasks is reached
  ToolBusy,            // a task for the tool is already running
  NoMatchingMethod,    // no method reaches the copy of the tool that runs
  UnsupportedShell,    // a method's shell does not run on this OS
  ProgramNotFound,     // a program to run is not on the PATH
  SpawnFailed,         // a program could not be started
  KillFailed,          // a running task could not be ended
  ThreadFailed,        // a task's thread could not be started
  TimedOut,            // a program or the registry did not answer in time
  CommandFailed,       // a program that had to answer did not run as asked
  OutputTooLarge,      // a program wrote more than its answer may hold
  VersionUnreadable,   // an installed tool's version could not be read
  NpmNotFound,         // npm is not installed
  NpmFailed,           // npm ended with an error
  NpmMalformed,        // npm's answer could not be read
  RegistryUnreachable, // the package registry could not be reached
  RegistryFailed,      // the registry answered with an error
  RegistryMalformed,   // the registry's answer could not be read
  NoUpdateOffered,     // no update is offered for the tool
  SourceNotUpdatable,  // the tool's source cannot be updated here
  NoVersionList,       // the tool is not published where versions can be listed
  VersionNotFound,     // the registry does not list the version asked for
  EngineTooOld,        // the machine's Node.js is older than the version needs
  NoRollback,          // no update of the tool can be rolled back
  RecordNotFound,      // no history record of that id
  HistoryUnavailable,  // the task history cannot be read or written
  SettingsUnavailable, // the settings cannot be read or written
  OpenFailed,          // a folder could not be shown
  NoScheduler,         // nothing here can run the check on a schedule
  ScheduleFailed,      // the schedule of the check could not be changed or read
  NotifyFailed,        // a desktop notification could not be sent
  IoError,             // a file or pipe of the system failed
};

inline constexpr ErrorCode kAllErrorCodes[] = {
    ErrorCode::InvalidRequest,      ErrorCode::UnknownCommand,     ErrorCode::InvalidArgs,
    ErrorCode::ToolNotFound,        ErrorCode::MethodNotFound,     ErrorCode::NoRunningTask,
    ErrorCode::TooManyTasks,        ErrorCode::ToolBusy,           ErrorCode::NoMatchingMethod,
    ErrorCode::UnsupportedShell,   ErrorCode::ProgramNotFound,    ErrorCode::SpawnFailed,
    ErrorCode::KillFailed,          ErrorCode::ThreadFailed,       ErrorCode::TimedOut,
    ErrorCode::CommandFailed,       ErrorCode::OutputTooLarge,     ErrorCode::VersionUnreadable,
    ErrorCode::NpmNotFound,         ErrorCode::NpmFailed,          ErrorCode::NpmMalformed,
    ErrorCode::RegistryUnreachable, ErrorCode::RegistryFailed,     ErrorCode::RegistryMalformed,
    ErrorCode::NoUpdateOffered,     ErrorCode::SourceNotUpdatable, ErrorCode::NoVersionList,
    ErrorCode::VersionNotFound,     ErrorCode::EngineTooOld,       ErrorCode::NoRollback,
    ErrorCode::RecordNotFound,
    ErrorCode::HistoryUnavailable,  ErrorCode::SettingsUnavailable, ErrorCode::OpenFailed,
    ErrorCode::NoScheduler,         ErrorCode::ScheduleFailed,     ErrorCode::NotifyFailed,
    ErrorCode::IoError,
};

// The name on the wire, such as "tool_not_found".
std::string_view code_name(ErrorCode code);
std::optional<ErrorCode> code_of_name(std::string_view name);
// The fixed English messages of a code, where its messages are fixed: a
// caller may key on them, and they never change.
std::vector<std::string_view> fixed_messages(ErrorCode code);

}  // namespace orvanta
