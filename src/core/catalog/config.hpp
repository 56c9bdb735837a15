// The configuration guide and the API-key status of one tool.
#pragma once

#include <string>

#include "base/result.hpp"
#include "core/catalog/language.hpp"

namespace orvanta {

struct ToolConfig {
  std::string tool_id;
  std::string api_key_env_var;
  std::string config_guide;
};

struct ApiKeyStatus {
  std::string tool_id;
  std::string env_var;
  bool set = false;
  std::string masked;  // empty when not set
};

// The tool's guide, or "Tool not found".
Result<ToolConfig> get_config(const std::string& tool_id, Language language = Language::Zh);

// Whether the tool's key is set, or "Tool not found". The key's value never
// leaves this function unmasked.
Result<ApiKeyStatus> get_api_key_status(const std::string& tool_id,
                                        Language language = Language::Zh);

// Up to 8 characters: one "•" each. Longer: first 4, "…", last 4. Counted in
// Unicode scalar values, never cutting inside one. The input must be UTF-8.
std::string mask_api_key(const std::string& value);

}  // namespace orvanta
