#include "core/updates/manifest.hpp"

#include <nlohmann/json.hpp>

namespace orvanta {

std::optional<Version> manifest_version(std::string_view text, const std::string& package) {
  const nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  const auto name = m.find("name");
  if (name == m.end() || !name->is_string() || name->get<std::string>() != package)
    return std::nullopt;
  const auto version = m.find("version");
  if (version == m.end() || !version->is_string()) return std::nullopt;
  return parse_version(version->get<std::string>());
}

}  // namespace orvanta
