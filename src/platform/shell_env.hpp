// The environment every child process gets: the application's own environment
// overlaid with what the user has stored for their session, read afresh on
// every call so that a variable set a moment ago is seen by the next child.
#pragma once

#include <map>
#include <string>
#include <string_view>

#if defined(_WIN32)
struct HKEY__;
#endif

namespace orvanta::platform {

using Environment = std::map<std::string, std::string>;

// Never fails: an unreadable user store leaves the process environment as is.
Environment build_environment();

// Reads again what a new terminal of this user would have (on Linux, the
// environment of the user's login shell; Windows reads its store on every
// build_environment() instead, so there this does nothing), for every later
// build_environment(). Calls that overlap share one reading, begun after the
// call. Blocks for at most a few seconds; a failure keeps what was read
// before and is logged in one line, never with a value.
void refresh_user_environment();

// How one OS compares PATH entries.
struct PathRules {
  char separator;
  char trailing;    // removed from the end of an entry before comparing
  // Case folding applied before comparing, or nullptr to compare as written.
  std::string (*fold_case)(std::string_view);
};

// Appends the entries of `user` that `existing` lacks, in order. The set of
// known entries comes from `existing` alone, so a new entry listed twice in
// `user` is appended twice.
std::string merge_path(std::string_view existing, std::string_view user, const PathRules& rules);

#if defined(_WIN32)
// build_environment with the user's variables read from `user_root`\Environment
// instead of HKEY_CURRENT_USER\Environment, so tests can use a scratch key.
Environment build_environment(HKEY__* user_root);

// Full Unicode lower-casing (one character may become two, and a final capital
// sigma becomes the final form), as Windows PATH entries are compared.
std::string unicode_lower(std::string_view valid_utf8);
#endif

}  // namespace orvanta::platform
