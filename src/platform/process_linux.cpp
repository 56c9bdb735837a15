// Linux's calls for the POSIX process code: pipe2, glibc's closefrom file
// action, a process descriptor for the child's end, /proc for a session, and
// glibc's strerror_r.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix_system.hpp"
#include "platform/process.hpp"

namespace orvanta::platform::posix {

int make_cloexec_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

void close_from_in_child(posix_spawn_file_actions_t* actions, int lowest) {
  posix_spawn_file_actions_addclosefrom_np(actions, lowest);
}

// Kernels before 5.3 have no pidfd_open: -1, and the caller polls.
int open_exit_descriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Called while the leader is not yet collected, so the session id is still
// its own.
void kill_session(pid_t sid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (::getsid(static_cast<pid_t>(pid)) == sid) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(proc);
}

}  // namespace orvanta::platform::posix

namespace orvanta::platform {

// glibc's strerror_r, which answers with the text rather than filling `buf`.
std::string os_error_text(int code) {
  char buf[256];
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace orvanta::platform
