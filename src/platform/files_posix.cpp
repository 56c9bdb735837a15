#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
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

std::FILE* open_for_append(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "abe");  // "e": not inherited by the tasks' children
}

bool folder_writable(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

Status open_in_file_manager(const std::filesystem::path& folder) {
  const Result<Captured> run =
      run_captured(command_request("xdg-open", {folder.string()}), std::chrono::seconds(10));
  if (!run) return Err{ErrorCode::OpenFailed, "xdg-open: " + run.error()};
  if (run.value().exit_code != 0 && !run.value().timed_out) {
    return Err{ErrorCode::OpenFailed, "xdg-open failed with exit code " + std::to_string(run.value().exit_code)};
  }
  return ok_status();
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
