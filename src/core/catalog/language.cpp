/*
 * Reduces a system language tag to Chinese or English by its first letters, and maps those two
 * values to and from their short codes.
 */
#include "core/catalog/language.hpp"

#include "platform/user_language.hpp"

namespace orvanta {

Language language_of_tag(std::string_view tag) {
  // The third character must be a separator or absent: "zh_CN.UTF-8" and "ZH-tw" count as Chinese,
  // "zha" does not.
  const bool zh = tag.size() >= 2 && (tag[0] == 'z' || tag[0] == 'Z') &&
                  (tag[1] == 'h' || tag[1] == 'H') &&
                  (tag.size() == 2 || tag[2] == '_' || tag[2] == '-' || tag[2] == '.' ||
                   tag[2] == '@');
  return zh ? Language::Zh : Language::En;
}

Language system_language() { return language_of_tag(platform::user_language_tag()); }

const char* language_code(Language language) { return language == Language::Zh ? "zh" : "en"; }

std::optional<Language> parse_language_code(std::string_view code) {
  if (code == "zh") return Language::Zh;
  if (code == "en") return Language::En;
  return std::nullopt;
}

}  // namespace orvanta
