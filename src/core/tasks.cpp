#include "core/tasks.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "core/catalog.hpp"
#include "core/line_cutter.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace orvanta {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::size_t kReadBufferSize = 8192;
constexpr auto kPollInterval = 200ms;
// Once the child has ended, the watcher lets the readers catch up before it
// reports completion: for as long as they keep delivering lines (a slow
// consumer of events may hold them back for a long time), but no longer than
// kDrainIdle without a new line, since a background process may hold a pipe
// open for ever, and no longer than kDrainLimit in all, since such a process
// may also keep writing. Lines that come later are still delivered, after the
// complete event.
constexpr auto kDrainIdle = 2s;
constexpr auto kDrainLimit = 30s;

// What every thread of one task carries. While one exists the task counts as
// live for its host, and the application handle stays alive with it.
class TaskRef {
 public:
  TaskRef(std::shared_ptr<AppHandle> app, std::string tool_id, TaskId id, TaskKind kind)
      : app_(std::move(app)), tool_id_(std::move(tool_id)), id_(id), kind_(kind) {
    app_->task_threads().enter();
  }
  ~TaskRef() {
    if (app_) app_->task_threads().leave();
  }
  TaskRef(TaskRef&&) noexcept = default;
  TaskRef& operator=(TaskRef&&) = delete;
  TaskRef(const TaskRef&) = delete;
  TaskRef& operator=(const TaskRef&) = delete;

  TaskRef copy() const { return TaskRef(app_, tool_id_, id_, kind_); }

  AppHandle& app() const { return *app_; }
  TaskId id() const { return id_; }
  const std::string& tool_id() const { return tool_id_; }

  std::string event_name(const char* event) const {
    return std::string(task_kind_text(kind_)) + ":" + event + ":" + tool_id_;
  }
  void emit(const char* event, const ordered_json& payload) const {
    app_->emit(event_name(event), payload);
  }

  void emit_start() const {
    ordered_json p;
    p["taskId"] = id_;
    p["toolId"] = tool_id_;
    emit("start", p);
  }

  void emit_error(const std::string& message) const {
    ordered_json p;
    p["tool_id"] = tool_id_;
    p["task_id"] = id_;
    p["message"] = message;
    emit("error", p);
  }

  void emit_complete(std::optional<std::int32_t> exit_code) const {
    ordered_json p;
    p["tool_id"] = tool_id_;
    p["task_id"] = id_;
    p["success"] = exit_code.has_value() && *exit_code == 0;
    p["exit_code"] = exit_code ? ordered_json(*exit_code) : ordered_json(nullptr);
    emit("complete", p);
  }

 private:
  std::shared_ptr<AppHandle> app_;
  std::string tool_id_;
  TaskId id_;
  TaskKind kind_;
};

// Lets the exit watcher wait until both readers have reached end of stream.
class StreamsOpen {
 public:
  void delivered() { lines_.fetch_add(1, std::memory_order_relaxed); }

  void closed() {
    std::lock_guard lock(mutex_);
    if (--open_ == 0) drained_.notify_all();
  }

  void wait_drained() {
    std::unique_lock lock(mutex_);
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    std::uint64_t seen = lines_.load(std::memory_order_relaxed);
    while (!drained_.wait_for(lock, kDrainIdle, [this] { return open_ == 0; })) {
      const std::uint64_t now_seen = lines_.load(std::memory_order_relaxed);
      if (now_seen == seen || std::chrono::steady_clock::now() >= limit) return;
      seen = now_seen;
    }
  }

 private:
  std::atomic<std::uint64_t> lines_{0};
  std::mutex mutex_;
  std::condition_variable drained_;
  int open_ = 2;  // guarded by mutex_
};

// One event per line is the hot path of a task: the name and the fixed parts
// of the payload are written once, and each line is only checked and escaped.
class OutputSender {
 public:
  OutputSender(const TaskRef& task, const char* stream, StreamsOpen& streams)
      : task_(task), streams_(streams) {
    name_ = task.event_name("output");
    prefix_ = "{\"tool_id\":";
    append_json_string(prefix_, task.tool_id());
    prefix_ += ",\"task_id\":" + std::to_string(task.id()) + ",\"line\":";
    suffix_ = std::string(",\"stream\":\"") + stream + "\"}";
  }

  void operator()(std::string_view line) {
    payload_.assign(prefix_);
    if (is_valid_utf8(line)) {
      append_json_string(payload_, line);
    } else {
      append_json_string(payload_, utf8_lossy(line));
    }
    payload_ += suffix_;
    task_.app().emit_text(name_, payload_);
    streams_.delivered();
  }

 private:
  const TaskRef& task_;
  StreamsOpen& streams_;
  std::string name_, prefix_, suffix_, payload_;
};

void read_stream(TaskRef task, platform::Pipe pipe, const char* stream,
                 std::shared_ptr<StreamsOpen> streams) {
  LineCutter cutter;
  OutputSender send(task, stream, *streams);
  char buffer[kReadBufferSize];
  while (true) {
    // A failed read ends the reader like end of stream: retrying a pipe that
    // keeps failing would only spin.
    const Result<std::size_t> n = pipe.read(buffer, sizeof buffer);
    if (!n || n.value() == 0) break;
    cutter.feed(std::string_view(buffer, n.value()), send);
  }
  cutter.finish(send);
  pipe.close();
  streams->closed();
}

void watch_exit(TaskRef task, std::shared_ptr<StreamsOpen> streams) {
  while (true) {
    std::this_thread::sleep_for(kPollInterval);
    const PollAnswer answer = task.app().install_state().poll_task(task.id());
    switch (answer.kind) {
      case PollAnswer::Kind::Running:
        continue;
      case PollAnswer::Kind::Gone:
        streams->wait_drained();
        task.emit_complete(std::nullopt);
        return;
      case PollAnswer::Kind::Ended:
        streams->wait_drained();
        task.emit_complete(answer.exit_code);
        return;
      case PollAnswer::Kind::Unreadable:
        task.emit_error(msg::kWaitFailed + answer.error);
        return;
    }
  }
}

Status start_failure(const TaskRef& task, const std::string& message) {
  task.emit_error(message);
  return Err{message};
}

Result<TaskId> start_task(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                          std::uint64_t method_index, TaskKind kind) {
  std::string shell, script;
  {
    const ToolCatalog catalog = build_catalog();
    const ToolInfo* tool = find_tool(catalog, tool_id);
    if (tool == nullptr) return Err{msg::kToolNotFound};
    const bool install = kind == TaskKind::Install;
    const auto methods =
        methods_for_os(install ? tool->install_commands : tool->uninstall_commands, kBuildOs);
    if (method_index >= methods.size()) {
      return Err{install ? msg::kInstallMethodNotFound : msg::kUninstallMethodNotFound};
    }
    shell = methods[method_index].shell;
    script = methods[method_index].script;
  }
  const TaskId id = app->install_state().next_task_id();
  const Status started = run_script(app, tool_id, shell, script, id, kind);
  if (!started) return Err{started.error()};
  return id;
}

}  // namespace

const char* task_kind_text(TaskKind kind) {
  return kind == TaskKind::Install ? "install" : "uninstall";
}

Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind) {
  const TaskRef task(app, tool_id, task_id, kind);
  std::optional<platform::SpawnRequest> request = platform::shell_request(shell, script);
  if (!request) {
    return start_failure(task, "Unsupported shell '" + shell + "' for OS " +
                                   os_message_name(kBuildOs));
  }
  Result<platform::Spawned> spawned = platform::spawn(*request);
  if (!spawned) {
    return start_failure(task, msg::kFailedToSpawn + request->program + ": " + spawned.error());
  }
  platform::Spawned& child = spawned.value();
  app->install_state().register_task(task_id, std::move(child.process));
  task.emit_start();

  auto streams = std::make_shared<StreamsOpen>();
  try {
    std::thread(read_stream, task.copy(), std::move(child.out), "stdout", streams).detach();
    std::thread(read_stream, task.copy(), std::move(child.err), "stderr", streams).detach();
    std::thread(watch_exit, task.copy(), streams).detach();
  } catch (const std::system_error& e) {
    // Without its watcher nobody would report this task: end it here.
    (void)app->install_state().cancel_task(task_id);
    return start_failure(task, msg::kFailedToStartThread + std::string(e.what()));
  }
  return ok_status();
}

Result<TaskId> start_install(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                             std::uint64_t method_index) {
  return start_task(app, tool_id, method_index, TaskKind::Install);
}

Result<TaskId> start_uninstall(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                               std::uint64_t method_index) {
  return start_task(app, tool_id, method_index, TaskKind::Uninstall);
}

Status cancel_install(InstallState& state, TaskId task_id) { return state.cancel_task(task_id); }

}  // namespace orvanta
