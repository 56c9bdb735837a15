// The language the user asked the system for.
#pragma once

#include <string>

namespace orvanta::platform {

// The user's language as the system states it, such as "zh_CN.UTF-8",
// "en_GB" or "zh-CN"; empty when nothing says. POSIX reads LANGUAGE (its
// first entry), LC_ALL, LC_MESSAGES and LANG, the first one set winning;
// Windows the same variables, then the user's locale name. The variables are
// read directly rather than through setlocale, so a locale that is asked for
// but not installed still counts.
std::string user_language_tag();

// The variables' part of it, shared by both systems' files.
std::string language_tag_from_environment();

}  // namespace orvanta::platform
