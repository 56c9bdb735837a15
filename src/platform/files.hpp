// Where the application keeps its settings, and how a settings file is
// replaced so that a crash or a full disk never leaves half of one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {

// The application's own settings folder, which may not exist yet: on POSIX
// $XDG_CONFIG_HOME/orvanta (an absolute XDG_CONFIG_HOME only, as the XDG rules
// say), else ~/.config/orvanta; on Windows %APPDATA%\Orvanta. Empty when
// neither is known.
std::filesystem::path config_folder();

// Where the application keeps what it records of its own work (task
// history and logs), which may not exist yet: on POSIX $XDG_STATE_HOME/orvanta
// (absolute only), else ~/.local/state/orvanta; on Windows
// %LOCALAPPDATA%\Orvanta. Empty when neither is known.
std::filesystem::path state_folder();

// A lock on a file shared by every process of this user: while one holds it
// exclusively, the others wait. Released when destroyed (or when the process
// dies, so a killed writer never leaves it taken).
class FileLock {
 public:
  // Creates the lock file when it is missing and waits at most `wait` for
  // it: another process may hold it for as long as it likes. The error is
  // the system text, or ErrorCode::TimedOut when the wait ran out.
  static Result<FileLock> acquire(const std::filesystem::path& path,
                                  std::chrono::milliseconds wait);
  // Takes it only when no one holds it: none when another does (another
  // process, or another holder in this one).
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// What tells one state of a file from another: its identity on the disk and
// when its content or metadata last changed (POSIX's ctime, which no one can
// set back, where npm's packages carry one fixed modification time).
struct FileStamp {
  std::uint64_t id = 0;
  std::int64_t changed_ns = 0;
  std::uintmax_t size = 0;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Who besides this user may change a file or folder: anyone (writable by
// all, a folder without the sticky bit that keeps others' files theirs), or
// its owner when that is another user than this one or the system's.
// Nothing when it cannot be read, and on systems where no such check applies.
struct WriteExposure {
  bool anyone = false;
  bool other_owner = false;
};
std::optional<WriteExposure> write_exposure(const std::filesystem::path& path);

// This process's id, and whether a process of that id is alive.
std::int64_t current_process_id();
bool process_alive(std::int64_t pid);

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`, creating the folder first. Readers see the old
// file or the new one, never a part. The error is the system text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The bytes of a file this application did not write (a package.json, an
// npmrc, an environment.d file), read without trusting it: opened so that a
// FIFO or a device never blocks the open, refused unless it is a regular file,
// and refused when it holds more than `max_bytes`. The error is the system
// text, or a sentence saying which of the two it is.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Opens a file for appending, creating it when missing (binary, so Windows
// writes the bytes as given); null on failure, with errno set.
std::FILE* open_for_append(const std::filesystem::path& path);

// Shows the folder in the system's file manager. The opener is started on
// its own, never waited for beyond its start and never ended with this
// process or its tasks (a file manager it starts may live on); only an opener
// that cannot start, or that fails at once, is an error.
Status open_in_file_manager(const std::filesystem::path& folder);

// Starts a program on its own, as the file manager is started above (the
// window, say, from a notification's action); an error only when it cannot
// start or fails at once.
Status start_on_its_own(const SpawnRequest& request);

// Opens a web address in the user's default browser (xdg-open, started as
// the file manager is; ShellExecuteW on Windows), never waited for.
Status open_in_browser(const std::string& address);

// Whether this user may create files in the folder (false when it is not there).
bool folder_writable(const std::filesystem::path& folder);

}  // namespace orvanta::platform
