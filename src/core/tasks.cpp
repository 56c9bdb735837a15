#include "core/tasks.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "core/catalog.hpp"
#include "core/inspect.hpp"
#include "core/line_cutter.hpp"
#include "core/version.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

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
  OutputSender(AppHandle& app, std::string name, const std::string& tool_id, TaskId id,
               const char* stream, StreamsOpen& streams, History::StreamLog* log)
      : app_(app), streams_(streams), log_(log), name_(std::move(name)) {
    prefix_ = "{\"tool_id\":";
    append_json_string(prefix_, tool_id);
    prefix_ += ",\"task_id\":" + std::to_string(id) + ",\"line\":";
    suffix_ = std::string(",\"stream\":\"") + stream + "\"}";
  }

  void operator()(std::string_view line) {
    payload_.assign(prefix_);
    if (is_valid_utf8(line)) {
      append_json_string(payload_, line);
    } else {
      append_json_string(payload_, utf8_lossy(line));
    }
    if (log_ != nullptr) {
      log_->add(std::string_view(payload_).substr(prefix_.size()));
    }
    payload_ += suffix_;
    app_.emit_text(name_, payload_);
    streams_.delivered();
  }

 private:
  AppHandle& app_;
  StreamsOpen& streams_;
  History::StreamLog* log_;
  std::string name_, prefix_, suffix_, payload_;
};

}  // namespace

// One running script: its two output readers and its exit watcher. The
// threads use the application by reference; the application's task group
// joins them (see AppHandle).
class Task {
 public:
  Task(AppHandle& app, std::string tool_id, TaskId id, TaskKind kind,
       std::optional<std::string> expected_version)
      : app_(app),
        tool_id_(std::move(tool_id)),
        id_(id),
        kind_(kind),
        expected_version_(std::move(expected_version)) {}
  ~Task() { join(); }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  std::string event_name(const char* event) const {
    return std::string(task_event_prefix(kind_)) + ":" + event + ":" + tool_id_;
  }

  void emit_start() const {
    ordered_json p;
    p["taskId"] = id_;
    p["toolId"] = tool_id_;
    app_.emit(event_name("start"), p);
  }

  void emit_error(const std::string& message) const {
    ordered_json p;
    p["tool_id"] = tool_id_;
    p["task_id"] = id_;
    p["message"] = message;
    app_.emit(event_name("error"), p);
  }

  // `verified`: the tool's verification after a task that exited 0, else null.
  void emit_complete(std::optional<std::int32_t> exit_code, ordered_json verified) const {
    ordered_json p;
    p["tool_id"] = tool_id_;
    p["task_id"] = id_;
    p["success"] = exit_code.has_value() && *exit_code == 0;
    p["exit_code"] = exit_code ? ordered_json(*exit_code) : ordered_json(nullptr);
    p["verified"] = std::move(verified);
    if (kind_ == TaskKind::Update) {
      p["expected_version"] =
          expected_version_ ? ordered_json(*expected_version_) : ordered_json(nullptr);
    }
    app_.emit(event_name("complete"), p);
  }

  // Starts the readers and the watcher. Should one of them fail to start,
  // the child is ended (nobody would report it) and what started is joined.
  Status start(platform::Pipe out, platform::Pipe err) {
    try {
      launch(0, [this, pipe = std::move(out)]() mutable { read_stream(pipe, "stdout"); });
      launch(1, [this, pipe = std::move(err)]() mutable { read_stream(pipe, "stderr"); });
      launch(2, [this] { watch_exit(); });
    } catch (const std::system_error& e) {
      (void)app_.install_state().cancel_task(id_);
      join();
      if (log_) log_->finish(std::nullopt, "failed");
      return Err{msg::kFailedToStartThread + std::string(e.what())};
    }
    return ok_status();
  }

  // Where the task's lines and its end are recorded; none when the history is off.
  void set_log(std::shared_ptr<History::TaskLog> log) { log_ = std::move(log); }

  // Every thread of the task has returned, so join() will not wait.
  bool finished() const { return live_.load() == 0; }

  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  template <class Body>
  void launch(int slot, Body body) {
    live_.fetch_add(1);
    try {
      threads_[slot] = std::thread([this, body = std::move(body)]() mutable {
        body();
        live_.fetch_sub(1);
      });
    } catch (...) {
      live_.fetch_sub(1);
      throw;
    }
  }

  void read_stream(platform::Pipe& pipe, const char* stream) {
    LineCutter cutter;
    History::StreamLog log(log_, stream);
    OutputSender send(app_, event_name("output"), tool_id_, id_, stream, streams_,
                      log_ ? &log : nullptr);
    char buffer[kReadBufferSize];
    while (true) {
      // A failed read ends the reader like end of stream: retrying a pipe
      // that keeps failing would only spin.
      const Result<std::size_t> n = pipe.read(buffer, sizeof buffer);
      if (!n || n.value() == 0) break;
      log.start_read();
      cutter.feed(std::string_view(buffer, n.value()), send);
      log.flush(n.value() < sizeof buffer);
    }
    cutter.finish(send);
    log.flush(true);
    pipe.close();
    streams_.closed();
  }

  void watch_exit() {
    using State = platform::ChildProcess::State;
    while (true) {
      std::this_thread::sleep_for(kPollInterval);
      const auto poll = app_.install_state().poll_task(id_);
      if (poll && poll->state == State::Running) continue;
      if (poll && poll->state == State::Unreadable) {
        if (log_) log_->finish(std::nullopt, "failed");
        emit_error(msg::kWaitFailed + poll->error);
        return;
      }
      streams_.wait_drained();
      // An installer may have changed the user's shell files: later children
      // (and the check below) see what a new terminal would.
      platform::refresh_user_environment();
      // Gone from the table before an end was seen here: cancelled.
      const std::optional<std::int32_t> code =
          poll ? std::optional<std::int32_t>(poll->exit_code) : std::nullopt;
      // An exit code of 0 says the script ended, not that the tool is there
      // (or gone): `curl … | bash` once exited 0 with nothing installed.
      ordered_json verified = code == 0 ? verify_install(tool_id_) : ordered_json(nullptr);
      // Recorded before it is announced, so whoever reads the history on the
      // complete event finds the task ended.
      if (log_) log_->finish(code, outcome_of(code, verified));
      emit_complete(code, std::move(verified));
      return;
    }
  }

  const char* outcome_of(std::optional<std::int32_t> code, const ordered_json& verified) const {
    if (!code) return "cancelled";
    if (*code != 0) return "failed";
    const bool wanted = kind_ != TaskKind::Uninstall;
    if (verified.value("installed", !wanted) != wanted) return "unverified";
    // An installer that exits 0 and leaves the old version has not updated.
    if (expected_version_) {
      const auto want = parse_version(*expected_version_);
      const auto got = verified["version"].is_string()
                           ? find_version(verified["version"].get<std::string>())
                           : std::nullopt;
      if (!want || !got || compare_versions(*want, *got) != 0) return "unverified";
    }
    return "succeeded";
  }

  AppHandle& app_;
  const std::string tool_id_;
  const TaskId id_;
  const TaskKind kind_;
  const std::optional<std::string> expected_version_;
  std::shared_ptr<History::TaskLog> log_;
  StreamsOpen streams_;
  std::atomic<int> live_{0};
  std::thread threads_[3];
};

TaskGroup::TaskGroup() = default;

TaskGroup::~TaskGroup() { wait_all(); }

void TaskGroup::adopt(std::unique_ptr<Task> task) {
  std::lock_guard lock(mutex_);
  reap_finished();
  tasks_.push_back(std::move(task));
}

void TaskGroup::reap_finished() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->finished()) {
      (*it)->join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskGroup::wait_all() {
  while (true) {
    std::unique_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task->join();
  }
}

const char* task_kind_text(TaskKind kind) {
  switch (kind) {
    case TaskKind::Install:
      return "install";
    case TaskKind::Uninstall:
      return "uninstall";
    case TaskKind::Update:
      return "update";
  }
  return "install";
}

const char* task_event_prefix(TaskKind kind) {
  return kind == TaskKind::Uninstall ? "uninstall" : "install";
}

namespace {

// `reserved`: the task holds a place in the table (see InstallState), which
// it fills once its child runs or gives back if it never does.
Status start_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                    const std::string& shell, const std::string& script, TaskId task_id,
                    TaskKind kind, bool reserved, std::optional<std::uint64_t> method_index,
                    std::optional<std::string> expected_version) {
  auto task = std::make_unique<Task>(*app, tool_id, task_id, kind, std::move(expected_version));
  const auto fail = [&](const std::string& message) -> Status {
    if (reserved) app->install_state().release_place();
    task->emit_error(message);
    return Err{message};
  };
  std::optional<platform::SpawnRequest> request = platform::shell_request(shell, script);
  if (!request) {
    return fail("Unsupported shell '" + shell + "' for OS " + os_message_name(kBuildOs));
  }
  Result<platform::Spawned> spawned = platform::spawn(*request);
  if (!spawned) return fail(msg::kFailedToSpawn + request->program + ": " + spawned.error());
  platform::Spawned& child = spawned.value();
  app->install_state().register_task(task_id, std::move(child.process), reserved);
  reserved = false;
  task->set_log(
      app->history().begin(task_id, tool_id, task_kind_text(kind), method_index, script));
  task->emit_start();
  if (Status started = task->start(std::move(child.out), std::move(child.err)); !started) {
    return fail(started.error());
  }
  app->tasks().adopt(std::move(task));
  return ok_status();
}

}  // namespace

Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind) {
  return start_script(app, tool_id, shell, script, task_id, kind, false, std::nullopt,
                      std::nullopt);
}

Result<TaskId> start_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                          const std::string& tool_id, std::uint64_t method_index) {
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
  return start_script_task(app, kind, tool_id, shell, script, method_index);
}

Result<TaskId> start_script_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                                 const std::string& tool_id, const std::string& shell,
                                 const std::string& script,
                                 std::optional<std::uint64_t> method_index,
                                 std::optional<std::string> expected_version) {
  if (!app->install_state().reserve_place(kMaxRunningTasks)) return Err{msg::kTooManyTasks};
  const TaskId id = app->install_state().next_task_id();
  const Status started = start_script(app, tool_id, shell, script, id, kind, true, method_index,
                                      std::move(expected_version));
  if (!started) return Err{started.error()};
  return id;
}

Status cancel_install(InstallState& state, TaskId task_id) { return state.cancel_task(task_id); }

}  // namespace orvanta
