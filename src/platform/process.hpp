// Child processes: start one with an argument list, an explicit environment
// and two output pipes; test, terminate and wait for it. Everything that
// differs by OS lives behind this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell_env.hpp"

namespace orvanta::platform {

// A program, its arguments and the whole environment of the child. The program
// is looked up on the PATH of `env`, never on the application's own PATH.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> args;
  Environment env;
  // POSIX: the child leads a session of its own rather than only a process
  // group, so an interactive shell never meets the terminal of this one.
  bool new_session = false;
  // The folder the child starts in; none: this process's own.
  std::optional<std::filesystem::path> folder = std::nullopt;
};

// "<system message> (os error N)" for an OS error code.
std::string os_error_text(int code);

// Owning read end of a child's output pipe. Closed on destruction.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(std::intptr_t handle) : handle_(handle) {}
  ~Pipe() { close(); }
  Pipe(Pipe&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Blocks until data arrives. 0 means every writer has closed its end.
  Result<std::size_t> read(char* buffer, std::size_t size);
  void close();
  bool valid() const { return handle_ != kInvalid; }
  std::intptr_t native_handle() const { return handle_; }

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;
};

// One started child. Releasing it closes its handles and never terminates it.
class ChildProcess {
 public:
  enum class State { Running, Exited, Unreadable };
  struct Poll {
    State state;
    std::int32_t exit_code = 0;  // when Exited
    std::string error;           // when Unreadable: the system text
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Never blocks. Once it reports Exited the exit code is kept.
  Poll try_wait();
  // Ends the child and everything it started; a child that has already ended
  // counts as terminated. The error is the system text.
  Status terminate();
  // Blocks until the child has ended; its exit code.
  Result<std::int32_t> wait();

  std::int64_t id() const;

 private:
  friend struct ProcessAccess;
  // The child itself (its pid, or its process handle) and the group that
  // holds it with everything it starts (its process group, or its job object).
  std::intptr_t process_ = -1;
  std::intptr_t group_ = -1;
  std::optional<std::int32_t> exit_code_;
};

struct Spawned {
  ChildProcess process;
  Pipe out;
  Pipe err;
};

// Starts the child with stdin from the null device, stdout and stderr on two
// pipes, the application's working directory, and no other inherited handle.
// The error is the system text, or "program not found".
Result<Spawned> spawn(const SpawnRequest& request);

struct Captured {
  std::int32_t exit_code;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child had not ended at the limit and was killed
  bool too_large = false;  // it wrote more than its bound and was killed
};

// The most a captured child may write on both streams together. A version
// probe or a short command answers in a few lines; one that keeps writing
// would otherwise grow this process without bound until its time limit.
inline constexpr std::size_t kCaptureLimit = std::size_t{1} << 20;

// Starts the child, reads both pipes and waits for it, for at most `limit`:
// a child still running then is killed with everything it started, and its
// output so far is kept. A child that writes more than `max_output` bytes on
// both streams together is killed the same way (`too_large`). Once the child
// has ended, anything it left behind (a background process holding the
// pipes, say) is killed too.
Result<Captured> run_captured(const SpawnRequest& request, std::chrono::milliseconds limit,
                              std::size_t max_output = kCaptureLimit);

// How this OS runs a catalog script in the named shell, with the child
// environment built; nullopt when this OS does not support the shell. The
// script stays one argument, never rewritten. On POSIX it starts in the
// user's home folder, as a new terminal does, wherever the app was started;
// on Windows in the app's own folder.
std::optional<SpawnRequest> shell_request(const std::string& shell, const std::string& script);

// How this OS runs `program argument` to read a version, with the child
// environment built.
SpawnRequest probe_request(const std::string& program, const std::string& argument);

// How this OS runs `program` with `arguments` as a short command whose output
// is read (a registry query, say), with the child environment built; in the
// folder a script would start in.
SpawnRequest command_request(const std::string& program, std::vector<std::string> arguments);

// The file a command of that name runs on the PATH of `env` (on Windows also
// with the extensions of PATHEXT), with every symbolic link followed; nothing
// when the PATH has none.
// Every file a command of that name could be on the PATH of `env`, in PATH
// order and as the PATH names them (links not followed): the one that runs
// and those it hides. A link that leads nowhere is listed too; a folder
// named twice, once.
std::vector<std::filesystem::path> command_files(const std::string& name, const Environment& env);

std::optional<std::filesystem::path> locate_command(const std::string& name,
                                                    const Environment& env);

}  // namespace orvanta::platform
