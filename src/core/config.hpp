// The configuration guide and the API-key status of one tool.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/language.hpp"

namespace orvanta {

// {"apiKeyEnvVar", "configGuide", "toolId"} or "Tool not found".
Result<nlohmann::json> get_config(const std::string& tool_id, Language language = Language::Zh);

// {"envVar", "masked", "set", "toolId"} or "Tool not found". The key's value
// never leaves this function unmasked.
Result<nlohmann::json> get_api_key_status(const std::string& tool_id,
                                          Language language = Language::Zh);

// Up to 8 characters: one "•" each. Longer: first 4, "…", last 4. Counted in
// Unicode scalar values, never cutting inside one. The input must be UTF-8.
std::string mask_api_key(const std::string& value);

}  // namespace orvanta
