#include "core/catalog/config.hpp"

#include <optional>

#include "core/catalog/catalog.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

constexpr std::size_t kLongestBulletsOnly = 8;
constexpr std::size_t kVisibleAtEachEnd = 4;
constexpr const char* kBullet = "\u2022";
constexpr const char* kEllipsis = "\u2026";

// Overwrites a secret before its memory goes back to the allocator.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

struct Wiped {
  std::optional<std::string> value;
  ~Wiped() {
    if (value) wipe(*value);
  }
};

}  // namespace

std::string mask_api_key(const std::string& value) {
  const std::size_t n = utf8_scalar_count(value);
  std::string masked;
  if (n <= kLongestBulletsOnly) {
    for (std::size_t i = 0; i < n; ++i) masked += kBullet;
    return masked;
  }
  const std::size_t head_end = utf8_offset_of(value, kVisibleAtEachEnd);
  const std::size_t tail_begin = utf8_offset_of(value, n - kVisibleAtEachEnd);
  masked.append(value, 0, head_end);
  masked += kEllipsis;
  masked.append(value, tail_begin, std::string::npos);
  return masked;
}

Result<ToolConfig> get_config(const std::string& tool_id, Language language) {
  const ToolCatalog& catalog = tool_catalog(language);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  return ToolConfig{tool->id, tool->api_key_env_var, tool->config_guide};
}

Result<ApiKeyStatus> get_api_key_status(const std::string& tool_id, Language language) {
  const ToolCatalog& catalog = tool_catalog(language);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
  const std::string& name = tool->api_key_env_var;

  // The built environment holds the process's own variables too, and finds a
  // name as the OS does (on Windows whatever its case), so it alone answers.
  Wiped key;
  {
    platform::Environment env = platform::build_environment();
    // A value that is not valid UTF-8 counts as no value at all.
    if (auto it = env.find(name); it != env.end() && is_valid_utf8(it->second)) {
      key.value = it->second;
    }
    for (auto& [k, v] : env) wipe(v);
  }

  return ApiKeyStatus{tool->id, name, key.value.has_value(),
                      key.value ? mask_api_key(*key.value) : std::string()};
}

}  // namespace orvanta
