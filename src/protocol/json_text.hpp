// JSON values as the wire writes them: compact, UTF-8 as it is.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvanta {

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on.
std::string to_text(const nlohmann::json& value);
std::string to_text(const nlohmann::ordered_json& value);

}  // namespace orvanta
