#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/user_language.hpp"

namespace orvanta::platform {

std::string language_tag_from_environment() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // LANGUAGE is a list of preferences; its first entry is the user's choice,
    // and an empty entry (":en") is no choice at all, as gettext reads it.
    std::string_view list(value);
    while (!list.empty()) {
      const auto colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) return std::string(entry);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return {};
}

}  // namespace orvanta::platform
