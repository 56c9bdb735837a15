// The JSON of the core's types, as the wire carries them (see contract.md).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/inspect.hpp"

namespace orvanta {

// {"installed", "version", "error", "timed_out"}
nlohmann::ordered_json to_json(const Verification& v);
// [[toolId, verification], …]
nlohmann::ordered_json to_json(const std::vector<std::pair<std::string, Verification>>& all);
// [{"name", "required", "found", "satisfied"}, …]
nlohmann::ordered_json to_json(const std::vector<PrerequisiteCheck>& rows);
// {"os_type", "node_version", "python_version", "git_version"}
nlohmann::ordered_json to_json(const EnvInfo& info);

}  // namespace orvanta
