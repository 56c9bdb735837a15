#include <cstdlib>
#include <string>

#include "platform/language.hpp"

namespace orvanta::platform {

std::string language_tag_from_environment() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string tag(value);
    // LANGUAGE is a list of preferences; the first one is the user's choice.
    if (const auto colon = tag.find(':'); colon != std::string::npos) tag.resize(colon);
    if (!tag.empty()) return tag;
  }
  return {};
}

}  // namespace orvanta::platform
