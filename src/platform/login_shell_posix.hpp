// The environment a new terminal of this user would have: what the user's
// login shell sets up from /etc/profile, ~/.profile, ~/.bashrc and the like.
// Installers put their tools on PATH there (~/.opencode/bin, nvm's folders),
// and a program started from the desktop menu never ran those files.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/shell_env.hpp"

namespace orvanta::platform {

inline constexpr std::chrono::seconds kLoginShellTimeLimit{5};

// PATH entries as Linux compares them: by bytes, a trailing slash aside.
inline constexpr PathRules kPosixPathRules{':', '/', nullptr};

// This process's own environment.
Environment read_process_environment();

// The shell a terminal would start: SHELL, else the account's shell, else bash.
std::string login_shell(const Environment& process_env);

// Runs `shell` as an interactive login shell in a session of its own, with
// stdin from the null device, and reads the environment it ends up with
// (NUL-separated, between markers, so whatever the rc files print is left
// aside). On failure nullopt, and `why` says what went wrong without a value.
std::optional<Environment> read_login_environment(const std::string& shell,
                                                  const Environment& process_env,
                                                  std::chrono::milliseconds limit,
                                                  std::string* why);

// Lays the login shell's variables over `env`: a variable it set or changed
// takes its value, except PATH, which keeps its own entries first and gains
// the login shell's entries it lacks, in their order. The shell's own
// bookkeeping (_, SHLVL, PWD, OLDPWD) is left out.
void overlay_login_environment(Environment& env, const Environment& login);

// What the latest reading of refresh_user_environment() found the login
// shell to set or change (and its PATH), if any reading succeeded.
std::optional<Environment> latest_login_environment();

}  // namespace orvanta::platform
