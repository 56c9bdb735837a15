// Linux's places and opener (the XDG base folders and xdg-open), and what
// Linux's stat and glibc's fopen name in their own way.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/posix_system.hpp"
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

// POSIX's ctime, as Linux's stat names it.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 48),
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                   static_cast<std::uintmax_t>(st.st_size)};
}

// "e" (glibc): not inherited by the tasks' children.
std::FILE* open_for_append(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "abe");
}

namespace {

// How long an opener may take to fail before it counts as started: xdg-open
// refuses a bad argument or a missing handler at once, while one that works
// may hand over to a file manager or wait for it as long as it stays open.
constexpr std::chrono::milliseconds kOpenerGrace{700};

}  // namespace

Status start_on_its_own(const SpawnRequest& request) { return posix::start_detached(request, kOpenerGrace); }

Status open_in_file_manager(const std::filesystem::path& folder) {
  const Status started =
      posix::start_detached(command_request("xdg-open", {folder.string()}), kOpenerGrace);
  if (!started && started.code() != ErrorCode::OpenFailed) {
    return Err{ErrorCode::OpenFailed, "xdg-open: " + started.error()};
  }
  return started;
}

Status open_in_browser(const std::string& address) {
  const Status started = posix::start_detached(command_request("xdg-open", {address}), kOpenerGrace);
  if (!started && started.code() != ErrorCode::OpenFailed) {
    return Err{ErrorCode::OpenFailed, "xdg-open: " + started.error()};
  }
  return started;
}

}  // namespace orvanta::platform
