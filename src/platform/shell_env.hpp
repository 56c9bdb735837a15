// The environment every child process gets: the application's own environment
// overlaid with what the user has stored for their session, read afresh on
// every call so that a variable set a moment ago is seen by the next child.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orvanta::platform {

struct SpawnRequest;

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

// Sets every variable of a freshly built environment on the request.
void apply_environment(SpawnRequest& request);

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

}  // namespace orvanta::platform
