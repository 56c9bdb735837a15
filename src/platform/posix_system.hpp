// Where the POSIX files of this floor meet each system's own: the calls that
// POSIX does not name, or that one system does better than POSIX allows,
// which the Linux build defines in the _linux files beside the _posix ones
// (a port to another POSIX system, in files of its own name); and what the
// _posix files offer those files in turn.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta::platform::posix {

// Defined by each system.

// Makes a pipe whose two ends are closed on exec. Returns 0 or the errno.
int make_cloexec_pipe(int fds[2]);

// Adds to `actions` that the child closes every descriptor from `lowest` up.
void close_from_in_child(posix_spawn_file_actions_t* actions, int lowest);

// A descriptor that polls readable once the child `pid` has ended, or -1
// where the system has none (the caller then looks at the child at intervals).
// The caller owns it.
int open_exit_descriptor(pid_t pid);

// Ends every process of the session `sid` with SIGKILL: the jobs an
// interactive shell moved into process groups of their own are in it too.
void kill_session(pid_t sid);

// What the user stored for their session, read afresh: each variable with
// its value as it is to be set, in the order set. PATH's value is merged
// into the PATH before it by the caller, as the user's PATH is everywhere.
std::vector<std::pair<std::string, std::string>> read_session_store(const Environment& process_env);

// Defined in the POSIX files, for each system's own.

// Starts `request` as a session of its own (so no process group this process
// ends, and no terminal that hangs up, takes it along) and waits only for its
// start: an exec failure, or an exit within `grace`. A thread of its own then
// reaps it whenever it ends, so no zombie stays.
Status start_detached(const SpawnRequest& request, std::chrono::milliseconds grace);

}  // namespace orvanta::platform::posix
