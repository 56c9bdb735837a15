/*
 * Turns what the core tells about tasks and settings into named events with JSON text payloads. An
 * observer built by wire_events sits inside the AppHandle; each task event reaches it as a
 * variant, and the overload for the alternative held builds the payload and emits it through that
 * same handle. Output lines can instead leave as one batch, when a BatchEmitter was given.
 * Payloads keep their keys in the order of assignment, since they are built as ordered_json.
 */
#include "protocol/events.hpp"

#include <algorithm>
#include <variant>

#include "base/text.hpp"
#include "protocol/json_text.hpp"
#include "protocol/codec.hpp"

namespace orvanta {
namespace {

using nlohmann::ordered_json;

constexpr const char* kStart = "start";
constexpr const char* kOutput = "output";
constexpr const char* kComplete = "complete";
constexpr const char* kError = "error";
// In the order a task's events come.
constexpr const char* kTaskEvents[] = {kStart, kOutput, kComplete, kError};

// An update of tool "x" that prints gives "install:output:x", because the prefix folds updates
// into installs.
std::string event_name(TaskKind kind, const char* event, const std::string& tool_id) {
  return std::string(task_event_prefix(kind)) + ":" + event + ":" + tool_id;
}

// Writes what one application's tasks tell.
class WireEvents {
 public:
  WireEvents(AppHandle& app, BatchEmitter batches) : app_(app), batches_(std::move(batches)) {}

  // Each alternative needs its own overload below: one without it would convert back to TaskEvent,
  // land here again and recurse without end.
  void operator()(const TaskEvent& event) const { std::visit(*this, event); }

  void operator()(const TaskStarted& e) const {
    ordered_json p;
    p["taskId"] = e.task_id;
    p["toolId"] = e.tool_id;
    app_.emit_text(event_name(e.kind, kStart, e.tool_id), to_text(p));
  }

  void operator()(const TaskLines& e) const {
    const std::string name = event_name(e.kind, kOutput, e.tool_id);
    // Checked once for all the lines, and ahead of the batch path, which does not go through
    // emit_text. A bad name drops the whole output event.
    if (!AppHandle::is_valid_event_name(name)) return;
    // The line is spliced in unescaped, so for_each_line must yield finished JSON text. For tool
    // "x" and task 7, head is {"tool_id":"x","task_id":7,"line": and tail closes the object after
    // the stream.
    std::string head = "{\"tool_id\":";
    append_json_string(head, e.tool_id);
    head += ",\"task_id\":" + std::to_string(e.task_id) + ",\"line\":";
    const std::string tail = std::string(",\"stream\":\"") + e.stream + "\"}";
    if (batches_) {
      // The batch only refers to these locals and to the event, so a receiver that needs them
      // after it returns must copy them.
      batches_(EventBatch{name, head, tail, e});
      return;
    }
    std::string payload;  // reused: its capacity stays
    e.for_each_line([&](std::string_view line) {
      payload.assign(head);
      payload += line;
      payload += tail;
      app_.emit_text(name, payload);
    });
  }

  void operator()(const TaskEnded& e) const {
    ordered_json p;
    p["tool_id"] = e.tool_id;
    p["task_id"] = e.task_id;
    // Success is the verdict's: an exit code of 0 with nothing changed is
    // none.
    p["success"] = outcome_success(e.outcome);
    p["exit_code"] = e.exit_code ? ordered_json(*e.exit_code) : ordered_json(nullptr);
    p["verified"] = e.verified ? to_json(*e.verified) : ordered_json(nullptr);
    // An update always says what it was to install; an install only when a
    // version was chosen.
    if (e.kind == TaskKind::Update || e.expected_version) {
      // An update without a version sends null; an install without one leaves the key out.
      p["expected_version"] =
          e.expected_version ? ordered_json(*e.expected_version) : ordered_json(nullptr);
    }
    p["kind"] = task_kind_text(e.kind);
    p["outcome"] = outcome_text(e.outcome);
    p["copies_before"] = to_json(e.copies_before);
    p["copies_after"] = to_json(e.copies_after);
    // Made an array up front so that no hints gives [] and not null.
    ordered_json hints = ordered_json::array();
    for (const Hint h : e.hints) hints.push_back(hint_text(h));
    p["hints"] = std::move(hints);
    app_.emit_text(event_name(e.kind, kComplete, e.tool_id), to_text(p));
  }

  void operator()(const TaskFailed& e) const {
    ordered_json p;
    p["tool_id"] = e.tool_id;
    p["task_id"] = e.task_id;
    p["message"] = e.message;
    app_.emit_text(event_name(e.kind, kError, e.tool_id), to_text(p));
  }

 private:
  // A plain reference, as the handle owns this observer: a shared_ptr here would form a cycle and
  // keep both alive.
  AppHandle& app_;
  BatchEmitter batches_;
};

}  // namespace

void announce_settings(AppHandle& app, const Settings& settings) {
  app.tell(settings);
  app.emit_text(kSettingsChanged, to_text(to_json(settings)));
}

const char* task_event_prefix(TaskKind kind) {
  return kind == TaskKind::Uninstall ? "uninstall" : "install";
}

TaskObserver wire_events(AppHandle& app, BatchEmitter batches) {
  return WireEvents(app, std::move(batches));
}

std::shared_ptr<AppHandle> make_app(AppHandle::Emitter emitter,
                                    std::optional<std::filesystem::path> history_folder,
                                    BatchEmitter batches) {
  auto app = std::make_shared<AppHandle>(std::move(emitter), std::move(history_folder));
  // The observer lives inside the application it refers to.
  app->set_task_observer(wire_events(*app, std::move(batches)));
  return app;
}

std::string history_changed_payload(const std::vector<std::string>& tool_ids) {
  ordered_json p;
  p["tool_ids"] = tool_ids;
  return to_text(p);
}

std::string show_tool_payload(const std::string& tool_id) {
  ordered_json p;
  p["tool_id"] = tool_id;
  return to_text(p);
}

std::vector<std::string> event_names() {
  std::vector<std::string> names;
  for (const TaskKind kind : kAllTaskKinds) {
    for (const char* event : kTaskEvents) {
      std::string name = event_name(kind, event, "<toolId>");
      // Kinds with the same prefix produce the same names, so only the first is kept.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  names.emplace_back(kSettingsChanged);
  names.emplace_back(kHistoryChanged);
  names.emplace_back(kShowTool);
  return names;
}

}  // namespace orvanta
