// The wire's events: their names and payloads, written from what the core
// tells (see contract.md for every name and payload).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.hpp"
#include "core/records/settings.hpp"
#include "core/tasks/task_events.hpp"

namespace orvanta {

// Emitted when the settings change, from whichever process changed them.
inline constexpr const char* kSettingsChanged = "settings:changed";

// Emitted when another process's tasks have ended: the tools they touched.
inline constexpr const char* kHistoryChanged = "history:changed";
// Emitted by the window when the user asks a notice to show its tool.
inline constexpr const char* kShowTool = "window:show-tool";

// The payloads of those two.
std::string history_changed_payload(const std::vector<std::string>& tool_ids);
std::string show_tool_payload(const std::string& tool_id);

// Tells whoever shows the application that the settings are now `settings`:
// its settings observer, then the event.
void announce_settings(AppHandle& app, const Settings& settings);

// "install" or "uninstall": an update reports as an install, so whatever
// shows an install's progress shows an update's.
const char* task_event_prefix(TaskKind kind);

// Many output events of one name, in order. Event i's payload is `head`,
// then the i-th line of `lines`, then `tail`: a task's lines share all but
// the line itself, which is written once, for the log and the events alike.
struct EventBatch {
  const std::string& name;
  const std::string& head;
  const std::string& tail;
  const TaskLines& lines;
};

// Receives a whole batch at once: for a receiver that writes events out, one
// hand-over per read of a task's pipe rather than one per line.
using BatchEmitter = std::function<void(const EventBatch& batch)>;

// Writes what `app`'s tasks tell as the wire's events, through the app's
// emitter, and their output lines through `batches` when one is given.
TaskObserver wire_events(AppHandle& app, BatchEmitter batches = nullptr);

// An application whose tasks' events go out as the wire's events through
// `emitter`, and their output lines through `batches` when one is given.
std::shared_ptr<AppHandle> make_app(AppHandle::Emitter emitter,
                                    std::optional<std::filesystem::path> history_folder = {},
                                    BatchEmitter batches = nullptr);

// Every event's name, a tool's id written "<toolId>".
std::vector<std::string> event_names();

}  // namespace orvanta
