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
inline constexpr const char* kFailedToKill = "Failed to kill process: ";
inline constexpr const char* kFailedToSpawn = "Failed to spawn ";
inline constexpr const char* kWaitFailed = "Wait failed: ";
inline constexpr const char* kFailedToStartThread = "Failed to start task thread: ";

// Verification.
inline constexpr const char* kCommandFailed = "Command failed: ";
// Followed by the time limit in seconds and " s".
inline constexpr const char* kCommandTimedOut = "Command did not answer within ";

// Process layer.
inline constexpr const char* kProgramNotFound = "program not found";

}  // namespace orvanta::msg
