#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/messages.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {

std::filesystem::path config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "orvanta";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".config" / "orvanta";
}

std::filesystem::path state_folder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "orvanta";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".local" / "state" / "orvanta";
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  // flock has no time limit of its own: try, and look again at growing
  // intervals, so an uncontended lock costs one call and a held one little.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    if (code == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
      continue;
    }
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return Err{ErrorCode::TimedOut, "another process has held " + path.string() + " for " +
                                          std::to_string(wait.count()) + " ms"};
    }
    return Err{ErrorCode::IoError, os_error_text(code)};
  }
  return FileLock(fd);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return std::optional<FileLock>();
    return Err{ErrorCode::IoError, os_error_text(code)};
  }
  return std::optional<FileLock>(FileLock(fd));
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 48),
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                   static_cast<std::uintmax_t>(st.st_size)};
}

std::optional<WriteExposure> write_exposure(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  WriteExposure e;
  const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  e.anyone = (st.st_mode & S_IWOTH) != 0 && !sticky_folder;
  e.other_owner = st.st_uid != ::getuid() && st.st_uid != 0;
  return e;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

std::int64_t current_process_id() { return ::getpid(); }

bool process_alive(std::int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  const auto fail = [fd](Err err) -> Result<std::string> {
    ::close(fd);
    return err;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Err{ErrorCode::IoError, os_error_text(errno)});
  if (!S_ISREG(st.st_mode))
    return fail(Err{ErrorCode::IoError, path.string() + " is not a regular file"});
  const std::string too_large =
      path.string() + " holds more than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return fail(Err{ErrorCode::IoError, too_large});
  // The size may change while it is read: the bound holds for what is read,
  // not for what fstat said.
  std::string text(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1,
                   '\0');
  std::size_t done = 0;
  while (true) {
    if (done == text.size()) {
      if (done > max_bytes) return fail(Err{ErrorCode::IoError, too_large});
      text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Err{ErrorCode::IoError, os_error_text(errno)});
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done > max_bytes) return Err{ErrorCode::IoError, too_large};
  text.resize(done);
  return text;
}

std::FILE* open_for_append(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "abe");  // "e": not inherited by the tasks' children
}

bool folder_writable(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// How long an opener may take to fail before it counts as started: xdg-open
// refuses a bad argument or a missing handler at once, while one that works
// may hand over to a file manager or wait for it as long as it stays open.
constexpr std::chrono::milliseconds kOpenerGrace{700};

// Starts `request` as a session of its own (so no process group this process
// ends, and no terminal that hangs up, takes it along) and waits only for its
// start: an exec failure, or an exit within `grace`. A thread of its own then
// reaps it whenever it ends, so no zombie stays.
Status start_detached(const SpawnRequest& request, std::chrono::milliseconds grace) {
  const std::optional<std::filesystem::path> program = locate_command(request.program, request.env);
  if (!program) return Err{ErrorCode::ProgramNotFound, msg::kProgramNotFound};
  // Everything the child needs is made before fork: after it, only
  // async-signal-safe calls may run in a threaded process.
  std::vector<std::string> args{request.program};
  args.insert(args.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [key, value] : request.env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string path = program->string();
  const std::string folder = request.folder ? request.folder->string() : std::string();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Err{ErrorCode::SpawnFailed, os_error_text(code)};
  }
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!folder.empty()) (void)::chdir(folder.c_str());
    ::execve(path.c_str(), argv.data(), envp.data());
    const int code = errno;
    (void)::write(report[1], &code, sizeof code);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  pid_t ended = 0;
  // An exec failure is known at once; otherwise the opener is given its grace.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && got <= 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (got > 0) {
    if (ended == 0) ::waitpid(pid, &status, 0);
    return Err{ErrorCode::SpawnFailed, os_error_text(exec_error)};
  }
  if (ended == pid) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return Err{ErrorCode::OpenFailed,
               request.program + " failed with exit code " + std::to_string(code)};
  }
  try {
    std::thread([pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the opener stays a zombie until this process ends.
  }
  return ok_status();
}

}  // namespace

Status open_in_file_manager(const std::filesystem::path& folder) {
  const Status started =
      start_detached(command_request("xdg-open", {folder.string()}), kOpenerGrace);
  if (!started && started.code() != ErrorCode::OpenFailed) {
    return Err{ErrorCode::OpenFailed, "xdg-open: " + started.error()};
  }
  return started;
}

Status open_in_browser(const std::string& address) {
  const Status started = start_detached(command_request("xdg-open", {address}), kOpenerGrace);
  if (!started && started.code() != ErrorCode::OpenFailed) {
    return Err{ErrorCode::OpenFailed, "xdg-open: " + started.error()};
  }
  return started;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err{ErrorCode::IoError, os_error_text(ec.value())};
  std::string temp = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  const auto fail = [&](int code) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return Err{ErrorCode::IoError, os_error_text(code)};
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file 0600; settings are the user's own, so that stays.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return Err{ErrorCode::IoError, os_error_text(code)};
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return Err{ErrorCode::IoError, os_error_text(code)};
  }
  return ok_status();
}

}  // namespace orvanta::platform
