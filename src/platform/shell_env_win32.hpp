// The Windows pieces of the child environment, proven on their own by the
// Windows suite.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/shell_env.hpp"

namespace orvanta::platform {

// build_environment with the user's variables read from `user_root`\Environment
// instead of HKEY_CURRENT_USER\Environment, so tests can use a scratch key.
Environment build_environment(HKEY user_root);

// Full Unicode lower-casing (one character may become two, and a final capital
// sigma becomes the final form), as Windows PATH entries are compared.
std::string unicode_lower(std::string_view valid_utf8);

}  // namespace orvanta::platform
