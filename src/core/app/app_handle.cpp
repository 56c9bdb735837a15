/*
 * Passes named text events to the emitter once the name has been checked, and keeps one background
 * thread whose end, like that of the tasks, the destructor waits for.
 */
#include "core/app/app_handle.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {

AppHandle::AppHandle(Emitter emitter, std::optional<std::filesystem::path> history_folder)
    : emitter_(std::move(emitter)),
      history_(history_folder ? std::move(*history_folder) : platform::state_folder()) {}

AppHandle::~AppHandle() {
  tasks_.wait_all();
  // Destroying a std::thread that is still joinable terminates the program, so the join cannot be
  // left out.
  if (refresher_.joinable()) refresher_.join();
}

void AppHandle::refresh_user_environment_in_background() {
  // A thread that has finished stays joinable until it is joined, so later calls return here; only
  // a start that failed can be tried again.
  if (refresher_.joinable()) return;
  try {
    refresher_ = std::thread([] { platform::refresh_user_environment(); });
  } catch (const std::system_error&) {
    // Without a thread the environment stays as it was at start.
  }
}

bool AppHandle::is_valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void AppHandle::emit_text(const std::string& name, const std::string& payload) {
  if (!is_valid_event_name(name) || !emitter_) return;
  emitter_(name, payload);
}

}  // namespace orvanta
