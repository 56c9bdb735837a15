// System inspection: reading a program's version, the Node.js/Python/Git
// check, and verifying that a catalog tool is installed. None of these fail:
// problems show inside their results.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvanta {

// How long any version probe or verification may run. A tool whose
// --version does not answer by then (a CLI that checks for updates over a
// network that drops packets, say) is killed with everything it started.
// Generous for a slow disk and a cold start of a Node.js program.
inline constexpr std::chrono::seconds kProbeTimeLimit{5};

// The normalised version that `program argument` prints, or nothing.
std::optional<std::string> probe_version(const std::string& program, const std::string& argument);

// The probe's reading of a program's standard output.
std::optional<std::string> normalize_version_output(std::string_view stdout_bytes);

// Unsigned decimal of up to 64 bits, one leading "+" allowed; anything else is 0.
std::uint64_t read_version_number(std::string_view text);
bool node_satisfied(const std::optional<std::string>& version);
bool major_minor_satisfied(const std::optional<std::string>& version, std::uint64_t major,
                           std::uint64_t minor);

nlohmann::ordered_json check_prerequisites();
nlohmann::ordered_json get_env_info();

// {"installed", "version", "error", "timed_out"} for one finished, failed or
// timed-out run.
nlohmann::ordered_json judge_verification(const Result<platform::Captured>& run);

nlohmann::ordered_json verify_install(const std::string& tool_id);
// The five verifications run side by side; the answer keeps catalog order.
nlohmann::ordered_json verify_all_tools();

}  // namespace orvanta
