#include <windows.h>

#include <string>

#include "platform/user_language.hpp"

namespace orvanta::platform {

std::string user_language_tag() {
  if (std::string tag = language_tag_from_environment(); !tag.empty()) return tag;
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  std::string tag;
  // Locale names are ASCII ("zh-CN"), so a plain narrowing is exact.
  for (int i = 0; i + 1 < n; ++i) tag.push_back(static_cast<char>(name[i]));
  return tag;
}

}  // namespace orvanta::platform
