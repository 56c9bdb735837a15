// The environment every child process gets: the application's own environment
// overlaid with what the user has stored for their session, read afresh on
// every call so that a variable set a moment ago is seen by the next child.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::platform {

// Orders variable names as the OS compares them: one variable on Windows
// whatever the case of its name ("Path" and "PATH"), two on POSIX. Each OS
// defines it beside its build_environment.
struct VariableNameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using Environment = std::map<std::string, std::string, VariableNameOrder>;

// Never fails: an unreadable user store leaves the process environment as is.
Environment build_environment();

// The user's home folder as `env` names it (HOME on POSIX, USERPROFILE on
// Windows); empty when it names none.
std::filesystem::path home_folder(const Environment& env);

// POSIX: sets a variable for this process alone, unless the user has set it.
// The web view's engine takes some of its choices from the environment; the
// children (tasks, probes, the login shell) start without what was set here,
// as they would have from a terminal. A variable the user set passes on as
// before. Call before another thread starts.
void set_own_variable(const char* name, const char* value);

// POSIX: the names of those variables that still hold what was set there,
// for a child that is started by other means (a browser through GIO).
std::vector<std::string> own_variable_names();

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

// The entries of `path` that `base` lacks, in order, each once, joined by the
// separator: what a PATH adds to another.
std::string path_entries_not_in(std::string_view path, std::string_view base,
                                const PathRules& rules);

}  // namespace orvanta::platform
