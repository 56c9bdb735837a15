// Every fixed text that can reach the page, spelled once.
#pragma once

namespace orvanta::msg {

// Surface templates.
inline constexpr const char* kCommandNotFoundPrefix = "Command ";
inline constexpr const char* kCommandNotFoundSuffix = " not found";

// Catalog and task commands.
inline constexpr const char* kToolNotFound = "Tool not found";
inline constexpr const char* kInstallMethodNotFound = "Install method not found for this OS";
inline constexpr const char* kUninstallMethodNotFound = "Uninstall method not found for this OS";
inline constexpr const char* kNoRunningInstall = "No running install found";
inline constexpr const char* kTooManyTasks = "Too many running tasks";
inline constexpr const char* kToolBusy = "A task for this tool is already running";
inline constexpr const char* kNoMatchingUninstall = "No uninstall method removes the copy that runs";
inline constexpr const char* kFailedToKill = "Failed to kill process: ";
inline constexpr const char* kFailedToSpawn = "Failed to spawn ";
inline constexpr const char* kWaitFailed = "Wait failed: ";
inline constexpr const char* kFailedToStartThread = "Failed to start task thread: ";

// Verification.
inline constexpr const char* kCommandFailed = "Command failed: ";
// Followed by the time limit in seconds and " s".
inline constexpr const char* kCommandTimedOut = "Command did not answer within ";
inline constexpr const char* kCommandOutputTooLarge = "Command wrote more than 1 MB of output";

// Updates.
inline constexpr const char* kNoUpdateOffered = "No update offered for this tool";
inline constexpr const char* kNoVersionList = "No version list for this tool";
inline constexpr const char* kVersionNotFound = "Version not found for this tool";
inline constexpr const char* kEngineTooOld = "This version needs a newer Node.js";
inline constexpr const char* kNoRollback = "No update to roll back for this tool";
// Followed by the reason; noted in a roll back's log.
inline constexpr const char* kSkipNotKept = "The version left behind could not be skipped: ";
inline constexpr const char* kSourceNotUpdatable = "This tool's source cannot be updated here";
inline constexpr const char* kNoFileChooser = "This front end has no file chooser";
inline constexpr const char* kScriptNewestOnly = "The vendor's script installs only its newest version";
inline constexpr const char* kNoUpdateSource = "No update source for this tool";
inline constexpr const char* kNpmNotFound = "npm was not found";
inline constexpr const char* kNpmMalformed = "npm gave a malformed answer";
// Followed by the time limit in seconds and " s".
inline constexpr const char* kNpmTimedOut = "npm did not answer within ";
inline constexpr const char* kRegistryUnreachable =
    "The package registry could not be reached (offline?)";
inline constexpr const char* kRegistryMalformed = "The package registry gave a malformed answer";
// Followed by the time limit in seconds and " s".
inline constexpr const char* kRegistryTimedOut = "The package registry did not answer within ";
inline constexpr const char* kRegistryTooLarge = "The package registry's answer is too large";
inline constexpr const char* kRegistryNoPackage = "The package registry does not have this package";
// Followed by the HTTP status.
inline constexpr const char* kRegistryStatus = "The package registry answered with HTTP status ";
// Followed by the transfer library's words.
inline constexpr const char* kRegistryFailed = "The package registry could not be asked: ";
// Followed by the exit code, and npm's first error line when it wrote one.
inline constexpr const char* kNpmFailed = "npm failed with exit code ";
inline constexpr const char* kVersionUnreadable = "The installed version could not be read";
// Followed by the newest version and ")".
inline constexpr const char* kHeldBack =
    "Held back by the update policy: the vendor's script installs only the newest version (";

// History.
inline constexpr const char* kRecordNotFound = "Record not found";

// Task logs: the last line of a log that does not hold all of the task's output.
inline constexpr const char* kLogLeftBehind =
    "The task ended, but processes it left behind still held its output; the log ends here";
// Followed by the number of lines, " lines (", the number of bytes and " bytes) were left out".
inline constexpr const char* kLogCapped = "The log reached its size limit of 50 MB: ";

// Process layer.
inline constexpr const char* kProgramNotFound = "program not found";

}  // namespace orvanta::msg
