// POSIX children run in a process group of their own, so a cancel can end the
// shell together with every installer it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>

#include "base/messages.hpp"
#include "platform/posix_system.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {
namespace {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct PipePair {
  Fd read;
  Fd write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (const int code = posix::make_cloexec_pipe(fds); code != 0) {
    return Err{ErrorCode::IoError, os_error_text(code)};
  }
  return PipePair{Fd(fds[0]), Fd(fds[1])};
}

std::int32_t decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where a terminal starts: the home folder, when the environment names one
// that is there; else the app's own folder, rather than a start that fails.
std::optional<std::filesystem::path> home_folder_of(const Environment& env) {
  const auto home = env.find("HOME");
  if (home == env.end() || home->second.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(home->second, error)) return std::nullopt;
  return std::filesystem::path(home->second);
}

// The folders of the PATH of `env`, in order. Empty entries are left out: the
// application's working directory is not a place programs are taken from.
// A relative entry ("." or "bin") names a folder below the one every task
// and probe starts in, the home folder: read against it here, every lookup
// finds the program that will run, and every path shown is absolute.
std::vector<std::string> path_folders(const Environment& env) {
  std::vector<std::string> folders;
  const auto it = env.find("PATH");
  if (it == env.end()) return folders;
  const std::string& path = it->second;
  std::optional<std::filesystem::path> start_folder;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string folder = path.substr(start, end - start);
      if (folder.front() != '/') {
        if (!start_folder) {
          std::error_code error;
          start_folder = home_folder_of(env).value_or(std::filesystem::current_path(error));
        }
        folder = (*start_folder / folder).lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      }
      folders.push_back(std::move(folder));
    }
    start = end + 1;
  }
  return folders;
}

// Looks the program up on the child's PATH.
std::optional<std::string> resolve_program(const SpawnRequest& request) {
  if (request.program.find('/') != std::string::npos) return request.program;
  for (std::string candidate : path_folders(request.env)) {
    if (candidate.back() != '/') candidate += '/';
    candidate += request.program;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

struct ProcessAccess {
  static ChildProcess make(pid_t pid) {
    ChildProcess child;
    child.process_ = pid;
    child.group_ = pid;  // spawned as the leader of a group of its own
    return child;
  }
};

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

Result<std::size_t> Pipe::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Err{ErrorCode::IoError, os_error_text(errno)};
  }
}

void Pipe::close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

ChildProcess::~ChildProcess() = default;

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(other.process_), group_(other.group_), exit_code_(other.exit_code_) {
  other.process_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  process_ = other.process_;
  group_ = other.group_;
  exit_code_ = other.exit_code_;
  other.process_ = -1;
  return *this;
}

std::int64_t ChildProcess::id() const { return process_; }

ChildProcess::Poll ChildProcess::try_wait() {
  if (exit_code_) return Poll{State::Exited, *exit_code_, {}};
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
    if (r == 0) return Poll{State::Running, 0, {}};
    if (r > 0) {
      exit_code_ = decode_status(status);
      return Poll{State::Exited, *exit_code_, {}};
    }
    if (errno != EINTR) return Poll{State::Unreadable, 0, os_error_text(errno)};
  }
}

Status ChildProcess::terminate() {
  // Once reaped, the id may belong to someone else: never signal it again.
  if (exit_code_) return ok_status();
  if (::kill(-static_cast<pid_t>(group_), SIGKILL) == 0 || errno == ESRCH) return ok_status();
  return Err{ErrorCode::IoError, os_error_text(errno)};
}

Result<std::int32_t> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(process_), &status, 0);
    if (r > 0) {
      exit_code_ = decode_status(status);
      return *exit_code_;
    }
    if (errno != EINTR) return Err{ErrorCode::IoError, os_error_text(errno)};
  }
}

Result<Spawned> spawn(const SpawnRequest& request) {
  const std::optional<std::string> path = resolve_program(request);
  if (!path) return Err{ErrorCode::ProgramNotFound, msg::kProgramNotFound};

  auto out = make_pipe();
  if (!out) return out.err();
  auto err = make_pipe();
  if (!err) return err.err();

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.value().write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.value().write.get(), 2);
  posix::close_from_in_child(&setup.actions, 3);
  if (request.folder) posix_spawn_file_actions_addchdir_np(&setup.actions, request.folder->c_str());

  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig = 1; sig < 32; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  const short group = request.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&setup.attr, group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  entries.reserve(request.env.size());
  for (const auto& [k, v] : request.env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(),
                               envp.data());
  if (rc != 0) return Err{ErrorCode::SpawnFailed, os_error_text(rc)};
  return Spawned{ProcessAccess::make(pid), Pipe(out.value().read.release()),
                 Pipe(err.value().read.release())};
}

namespace {

// Whether the child has ended, without collecting it: while it is not
// collected its id still names its process group, so the group can be
// signalled safely.
bool has_ended(const ChildProcess& process) {
  siginfo_t info{};
  while (true) {
    const int r = ::waitid(P_PID, static_cast<id_t>(process.id()), &info,
                           WEXITED | WNOHANG | WNOWAIT);
    if (r == 0) return info.si_pid != 0;
    if (errno != EINTR) return true;  // nothing left to wait for
  }
}

}  // namespace

Result<Captured> run_captured(const SpawnRequest& request, std::chrono::milliseconds limit,
                              std::size_t max_output) {
  using Clock = std::chrono::steady_clock;
  // Once the child has ended, its output is read for at most this long more:
  // a background process it left may hold the pipes open for ever.
  constexpr auto kAfterExit = std::chrono::milliseconds(200);
  // Without a process descriptor (kernels before 5.3, systems without one)
  // the end of the child is looked for this often.
  constexpr auto kSlice = std::chrono::milliseconds(20);

  auto spawned = spawn(request);
  if (!spawned) return spawned.err();
  Spawned& s = spawned.value();
  // Readable once the child has ended, so one poll waits for output and end alike.
  const Fd ended_fd(posix::open_exit_descriptor(static_cast<pid_t>(s.process.id())));
  Captured captured{0, {}, {}, false, false};
  Pipe* pipes[2] = {&s.out, &s.err};
  std::string* sinks[2] = {&captured.out, &captured.err};
  char buffer[8192];
  const auto deadline = Clock::now() + limit;
  auto stop = deadline;  // moves closer once the child has ended
  bool ended = false;
  // Reading one stream to its end before the other would deadlock on a child
  // that fills the other pipe, so read whichever has data.
  while (true) {
    if (!ended && has_ended(s.process)) {
      ended = true;
      stop = std::min(deadline, Clock::now() + kAfterExit);
    }
    const bool reading = s.out.valid() || s.err.valid();
    if (!reading && ended) break;
    const auto now = Clock::now();
    if (now >= stop) break;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(stop - now);
    if (ended_fd.get() < 0 && !ended) wait = std::min<std::chrono::milliseconds>(wait, kSlice);
    pollfd fds[3];
    for (int i = 0; i < 2; ++i) {
      fds[i] = pollfd{pipes[i]->valid() ? static_cast<int>(pipes[i]->native_handle()) : -1,
                      POLLIN, 0};
    }
    fds[2] = pollfd{ended ? -1 : ended_fd.get(), POLLIN, 0};
    if (::poll(fds, 3, static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = pipes[i]->read(buffer, sizeof buffer);
      if (!n || n.value() == 0) {
        pipes[i]->close();
      } else {
        sinks[i]->append(buffer, n.value());
      }
    }
    if (captured.out.size() + captured.err.size() > max_output) {
      captured.too_large = true;
      break;
    }
  }
  captured.timed_out = !captured.too_large && !ended && !has_ended(s.process);
  // Nothing the child started outlives the run, whether it answered or not.
  (void)s.process.terminate();
  // An interactive shell may have moved jobs into process groups of their
  // own; they still belong to its session, so that is what ends with it.
  if (request.new_session) posix::kill_session(static_cast<pid_t>(s.process.id()));
  auto code = s.process.wait();
  if (!code) return code.err();
  captured.exit_code = code.value();
  return captured;
}

namespace {

SpawnRequest in_home(std::string program, std::vector<std::string> arguments) {
  SpawnRequest request{std::move(program), std::move(arguments), build_environment()};
  request.folder = home_folder_of(request.env);
  return request;
}

}  // namespace

std::optional<SpawnRequest> shell_request(const std::string& shell, const std::string& script) {
  // A pipeline fails when any stage fails (`curl … | bash` with curl
  // offline is a failure, not an empty install). dash has no pipefail, so sh
  // scripts run in bash's POSIX mode, which has it.
  if (shell == "bash") return in_home("bash", {"-o", "pipefail", "-c", script});
  if (shell == "sh") return in_home("bash", {"--posix", "-o", "pipefail", "-c", script});
  return std::nullopt;
}

SpawnRequest probe_request(const std::string& program, const std::string& argument) {
  return command_request(program, {argument});
}

SpawnRequest command_request(const std::string& program, std::vector<std::string> arguments) {
  return in_home(program, std::move(arguments));
}

std::vector<std::filesystem::path> command_files(const std::string& name, const Environment& env) {
  std::vector<std::filesystem::path> found;
  if (name.empty() || name.find('/') != std::string::npos) return found;
  for (const std::string& folder : path_folders(env)) {
    const std::filesystem::path candidate = (std::filesystem::path(folder) / name).lexically_normal();
    std::error_code error;
    const auto status = std::filesystem::symlink_status(candidate, error);
    const bool listed = !error && (std::filesystem::is_symlink(status) || is_executable_file(candidate.string()));
    if (listed && std::find(found.begin(), found.end(), candidate) == found.end()) found.push_back(candidate);
  }
  return found;
}

std::optional<std::filesystem::path> locate_command(const std::string& name,
                                                    const Environment& env) {
  const std::optional<std::string> found = resolve_program(SpawnRequest{name, {}, env});
  if (!found || !is_executable_file(*found)) return std::nullopt;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(*found, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace orvanta::platform
