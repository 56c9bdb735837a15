// System inspection: reading a program's version, the Node.js/Python/Git
// check, and verifying that a catalog tool is installed. None of these fail:
// problems show inside their results.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/catalog/app_info.hpp"
#include "platform/process.hpp"

namespace orvanta {

// How long a version probe or verification may run unless its caller gives
// a limit. A tool whose --version does not answer by then (a CLI that checks
// for updates over a network that drops packets, say) is killed with
// everything it started. Generous for a slow disk and a cold start of a
// Node.js program.
inline constexpr std::chrono::seconds kProbeTimeLimit{5};

// The normalised version that `program argument` prints within `limit`, or
// nothing.
std::optional<std::string> probe_version(const std::string& program, const std::string& argument,
                                         std::chrono::milliseconds limit = kProbeTimeLimit);

// The probe's reading of a program's standard output.
std::optional<std::string> normalize_version_output(std::string_view stdout_bytes);

// Unsigned decimal of up to 64 bits, one leading "+" allowed; anything else is 0.
std::uint64_t read_version_number(std::string_view text);
bool node_satisfied(const std::optional<std::string>& version);
bool major_minor_satisfied(const std::optional<std::string>& version, std::uint64_t major,
                           std::uint64_t minor);

// What a tool's version command said: installed with the version it printed
// (when it printed one), or not, with why.
struct Verification {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> error;
  bool timed_out = false;  // the command did not answer in time
  // It wrote more than a version's answer may hold (its error says so; the
  // wire has no member for it).
  bool output_too_large = false;
};

struct PrerequisiteCheck {
  std::string name;      // "Node.js", "Python", "Git"
  std::string required;  // "18+"
  std::optional<std::string> found;
  bool satisfied = false;
};

struct EnvInfo {
  OsType os = kBuildOs;
  std::optional<std::string> node_version, python_version, git_version;
};

// Node.js, Python and Git, in that order; each probe bounded by `limit`.
std::vector<PrerequisiteCheck> check_prerequisites(std::chrono::milliseconds limit = kProbeTimeLimit);
EnvInfo get_env_info(std::chrono::milliseconds limit = kProbeTimeLimit);

// The verdict on one finished, failed or timed-out run that had `limit`.
Verification judge_verification(const Result<platform::Captured>& run,
                                std::chrono::milliseconds limit = kProbeTimeLimit);

Verification verify_install(const std::string& tool_id,
                            std::chrono::milliseconds limit = kProbeTimeLimit);
// The five verifications run side by side, each bounded by `limit`; the
// answer keeps catalog order.
std::vector<std::pair<std::string, Verification>> verify_all_tools(
    std::chrono::milliseconds limit = kProbeTimeLimit);

}  // namespace orvanta
