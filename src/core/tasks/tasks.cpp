#include "core/tasks/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>
#include <system_error>
#include <thread>
#include <variant>

#include "core/catalog/catalog.hpp"
#include "core/inspect/inspect.hpp"
#include "core/common/line_cutter.hpp"
#include "core/versions/version.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

// A pipe's whole capacity on Linux: a chatty script costs one read, one
// hand-over and one log write per 64 KB rather than per few lines.
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr auto kPollInterval = 200ms;
// Once the main process has ended, its pipes are read to their end for at
// most this long: a process it left behind may hold them open for ever.
constexpr auto kPipesAfterExit = 10s;
// Events waiting for a slow reader, in bytes, beyond which a reader of the
// task's pipes waits too (and with it the child), as long as that cannot cost
// the log a line: while the child runs, or once its record is finished. The
// deliverer holds at most as much again, being handed over.
constexpr std::size_t kOutboxLimit = 8u << 20;

// The events of one task, in the order they happened, delivered by one thread
// of the task: a slow reader of events holds back the events, never the
// pipes or the log.
class Outbox {
 public:
  explicit Outbox(int producers) : producers_(producers) {}

  void push(TaskEvent&& event) {
    if (const auto* lines = std::get_if<TaskLines>(&event); lines && lines->ends.empty()) return;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (const auto* lines = std::get_if<TaskLines>(&event)) bytes_ += lines->lines.size();
      events_.push_back(std::move(event));
      wake = waiting_ > 0;
    }
    // A deliverer still busy with the last batch takes this one with it: no
    // wake-up for it to find nothing asleep.
    if (wake) changed_.notify_all();
  }

  // Waits while too much waits and `may_wait()` holds; `may_wait` is read
  // under the outbox's lock, and wake() must follow a change of it.
  template <class MayWait>
  void wait_for_room(MayWait may_wait) {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return bytes_ <= kOutboxLimit || !may_wait(); });
  }

  void wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  // One producer has pushed its last batch.
  void close_input() {
    {
      std::lock_guard lock(mutex_);
      --producers_;
    }
    changed_.notify_all();
  }

  // Delivers until every producer has closed and nothing waits, taking all
  // that waits at once.
  void deliver(AppHandle& app) {
    std::deque<TaskEvent> taken;
    while (true) {
      bool wake = false;
      {
        std::unique_lock lock(mutex_);
        wait(lock, [this] { return !events_.empty() || producers_ == 0; });
        if (events_.empty()) return;
        taken.swap(events_);
        bytes_ = 0;
        wake = waiting_ > 0;
      }
      if (wake) changed_.notify_all();  // room for a waiting reader
      for (const TaskEvent& event : taken) app.tell(event);
      taken.clear();
    }
  }

 private:
  // Waits on changed_ counted, so a change wakes only where someone sleeps.
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    ++waiting_;
    changed_.wait(lock, ready);
    --waiting_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;               // guarded by mutex_: threads asleep on changed_
  std::deque<TaskEvent> events_;  // guarded by mutex_
  std::size_t bytes_ = 0;      // guarded by mutex_
  int producers_;              // guarded by mutex_
};

// Lets the exit watcher wait until both readers have reached end of stream.
class StreamsOpen {
 public:
  void closed() {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    changed_.notify_all();
  }

  // Whether both closed within `limit`.
  bool wait_closed(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 2;  // guarded by mutex_
};

}  // namespace

// One running script: its two output readers, its exit watcher and the
// deliverer of its events. The threads use the application by reference;
// the application's task group joins them (see AppHandle).
class Task {
 public:
  Task(AppHandle& app, std::string tool_id, TaskId id, TaskKind kind, TaskPlan plan)
      : app_(app),
        tool_id_(std::move(tool_id)),
        id_(id),
        kind_(kind),
        expected_version_(std::move(plan.expected_version)),
        after_success_(std::move(plan.after_success)),
        copies_(std::move(plan.copies)),
        before_(plan.copies_before.value_or(std::vector<ToolCopy>{})) {}
  ~Task() { join(); }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void tell_start() const { app_.tell(TaskStarted{kind_, tool_id_, id_}); }

  // Before the task's threads run; later failures go through the outbox.
  void tell_failure(const std::string& message) const {
    app_.tell(TaskFailed{kind_, tool_id_, id_, message});
  }

  // Starts the readers, the watcher and the deliverer. Should one of them
  // fail to start, the child is ended (nobody would report it) and what
  // started is joined.
  Status start(platform::Pipe out, platform::Pipe err) {
    try {
      launch(0, [this, pipe = std::move(out)]() mutable { read_stream(pipe, "stdout"); });
      launch(1, [this, pipe = std::move(err)]() mutable { read_stream(pipe, "stderr"); });
      launch(2, [this] { watch_exit(); });
      launch(3, [this] { outbox_.deliver(app_); });
    } catch (const std::system_error& e) {
      (void)app_.install_state().cancel_task(id_);
      {
        std::lock_guard lock(gate_);
        record_done_ = true;  // nobody will finish it: the readers may not wait for it
      }
      outbox_.wake();
      // Producers that never started close for themselves, so the
      // deliverer (if it runs) ends.
      for (int slot = 0; slot < 3; ++slot) {
        if (!threads_[slot].joinable()) outbox_.close_input();
      }
      join();
      if (log_) log_->finish(std::nullopt, "failed");
      return Err{ErrorCode::ThreadFailed, msg::kFailedToStartThread + std::string(e.what())};
    }
    return ok_status();
  }

  // Where the task's lines and its end are recorded; none when the history is off.
  void set_log(std::shared_ptr<History::TaskLog> log) { log_ = std::move(log); }
  // Held until the task's end is recorded: the tool's one running task.
  void set_lock(ToolLock lock) { lock_ = std::move(lock); }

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

  // Whether a reader may wait for the events' reader: never between the
  // child's end and its record's, when what is left in the pipes belongs in
  // the log.
  bool may_hold_readers() const { return !exited_ || record_done_; }

  void read_stream(platform::Pipe& pipe, const char* stream) {
    LineCutter cutter;
    History::StreamLog log(log_, stream);
    // Each line is checked and escaped once, for the log and the events alike.
    const auto fresh = [&] { return TaskLines{kind_, tool_id_, id_, stream, {}, {}}; };
    TaskLines batch = fresh();
    const auto take = [&](std::string_view line) {
      append_json_text(batch.lines, line);
      batch.end_line();
    };
    const bool scanned = std::string_view(stream) == "stderr";
    const auto hand_over = [&] {
      if (scanned && !batch.lines.empty()) {
        std::lock_guard lock(gate_);
        hints_.scan(batch.lines);
      }
      if (log_) log.add_lines(batch.lines, batch.ends);
      outbox_.push(std::move(batch));
      batch = fresh();
    };
    char buffer[kReadBufferSize];
    bool open_line = false;  // the cutter holds the start of a line
    while (true) {
      // A failed read ends the reader like end of stream: retrying a pipe
      // that keeps failing would only spin.
      const Result<std::size_t> n = pipe.read(buffer, sizeof buffer);
      if (!n || n.value() == 0) break;
      log.start_read();
      batch.lines.reserve(n.value() + n.value() / 2 + 64);  // quotes and a LF a line
      batch.ends.reserve(n.value() / 8);
      std::string_view read(buffer, n.value());
      // The line the last read left open ends at the first LF, through the
      // cutter; the whole lines after it are written as one block, and what
      // follows their last LF waits in the cutter for the next read.
      if (open_line) {
        const auto* lf = static_cast<const char*>(std::memchr(read.data(), '\n', read.size()));
        const std::size_t upto = lf != nullptr ? static_cast<std::size_t>(lf - read.data()) + 1 : read.size();
        cutter.feed(read.substr(0, upto), take);
        read.remove_prefix(upto);
        open_line = lf == nullptr;
      }
      if (!open_line) {
        const std::size_t last = read.rfind('\n');
        const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
        append_json_lines(batch.lines, batch.ends, read.substr(0, whole));
        read.remove_prefix(whole);
        cutter.feed(read, take);
        open_line = !read.empty();
      }
      hand_over();
      log.flush(n.value() < sizeof buffer);
      outbox_.wait_for_room([this] {
        std::lock_guard lock(gate_);
        return may_hold_readers();
      });
    }
    cutter.finish(take);
    hand_over();
    log.flush(true);
    pipe.close();
    streams_.closed();
    outbox_.close_input();
  }

  void watch_exit() {
    using State = platform::ChildProcess::State;
    // A script's pipes close as it ends, so its end is looked for at once
    // then, and again at growing intervals should something it started hold
    // on; a fixed poll would add its interval to every task.
    bool pipes_closed = false;
    std::chrono::milliseconds pause = 1ms;
    while (true) {
      if (!pipes_closed) {
        pipes_closed = streams_.wait_closed(kPollInterval);
      } else {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, kPollInterval);
      }
      const auto poll = app_.install_state().poll_task(id_);
      if (poll && poll->state == State::Running) continue;
      {
        std::lock_guard lock(gate_);
        exited_ = true;
      }
      outbox_.wake();
      if (poll && poll->state == State::Unreadable) {
        finish_record(std::nullopt, "failed", streams_.wait_closed(kPipesAfterExit));
        lock_ = ToolLock();
        outbox_.push(TaskFailed{kind_, tool_id_, id_, msg::kWaitFailed + poll->error});
        outbox_.close_input();
        return;
      }
      // The log holds every line the pipes give up to their end, whoever
      // reads the events and however slowly.
      const bool pipes_ended = streams_.wait_closed(kPipesAfterExit);
      // An installer may have changed the user's shell files: later children
      // (and the check below) see what a new terminal would.
      platform::refresh_user_environment();
      // Gone from the table before an end was seen here: cancelled.
      const std::optional<std::int32_t> code =
          poll ? std::optional<std::int32_t>(poll->exit_code) : std::nullopt;
      // An exit code of 0 says the script ended, not that the tool is there
      // (or gone): `curl … | bash` once exited 0 with nothing installed.
      std::optional<Verification> verified;
      if (code == 0) verified = verify_install(tool_id_);
      std::vector<ToolCopy> after;
      if (code && copies_) after = find_copies(*copies_, platform::build_environment());
      const Outcome outcome = judge(code, verified, after);
      if (after_success_ && outcome_success(outcome)) {
        if (const auto trouble = after_success_(); trouble && log_) log_->note(*trouble);
      }
      // What the task left running, where it installs.
      std::optional<std::string> to_version;
      if (kind_ != TaskKind::Uninstall) {
        if (const ToolCopy* now = running_copy(after); now && now->version) {
          to_version = now->version;
        } else if (verified && verified->installed && verified->version) {
          if (const auto found = find_version(*verified->version)) to_version = version_text(*found);
        }
      }
      std::vector<Hint> hints;
      {
        std::lock_guard lock(gate_);
        hints = hints_.hints();
      }
      // Recorded before it is told, so whoever reads the history on the
      // complete event finds the task ended; the tool is free again by then,
      // so a next task started on the event is not refused.
      finish_record(code, record_outcome(outcome), pipes_ended, std::move(to_version), outcome, hints);
      lock_ = ToolLock();
      TaskEnded ended{kind_, tool_id_, id_, code, std::move(verified), expected_version_};
      ended.outcome = outcome;
      ended.copies_before = before_;
      ended.copies_after = std::move(after);
      ended.hints = std::move(hints);
      outbox_.push(std::move(ended));
      outbox_.close_input();
      return;
    }
  }

  void finish_record(std::optional<std::int32_t> code, const char* outcome, bool pipes_ended,
                     std::optional<std::string> to_version = std::nullopt,
                     std::optional<Outcome> verdict = std::nullopt,
                     const std::vector<Hint>& hints = {}) {
    if (log_) {
      if (!pipes_ended) log_->note(msg::kLogLeftBehind);
      std::vector<std::string> hint_texts;
      for (const Hint h : hints) hint_texts.emplace_back(hint_text(h));
      log_->finish(code, outcome, std::move(to_version),
                   verdict ? std::optional<std::string>(outcome_text(*verdict)) : std::nullopt,
                   std::move(hint_texts));
    }
    {
      std::lock_guard lock(gate_);
      record_done_ = true;
    }
    outbox_.wake();
  }

  // With the tool's copies, the verdict of the copies; a tool the catalog
  // does not have is judged by its verification alone.
  Outcome judge(std::optional<std::int32_t> code, const std::optional<Verification>& verified,
                const std::vector<ToolCopy>& after) const {
    if (copies_) return judge_task(kind_, code, before_, after, expected_version_);
    if (!code) return Outcome::Cancelled;
    if (*code != 0 || !verified) return Outcome::Failed;
    if (kind_ == TaskKind::Uninstall) return verified->installed ? Outcome::Unchanged : Outcome::Uninstalled;
    return verified->installed ? Outcome::Installed : Outcome::NotFound;
  }

  AppHandle& app_;
  const std::string tool_id_;
  const TaskId id_;
  const TaskKind kind_;
  const std::optional<std::string> expected_version_;
  const std::function<std::optional<std::string>()> after_success_;
  const std::optional<CopyQuery> copies_;
  const std::vector<ToolCopy> before_;
  ToolLock lock_;
  HintScanner hints_;  // guarded by gate_
  std::shared_ptr<History::TaskLog> log_;
  // Producers: the two readers and the watcher.
  Outbox outbox_{3};
  StreamsOpen streams_;
  std::mutex gate_;
  bool exited_ = false;       // guarded by gate_: the child has ended
  bool record_done_ = false;  // guarded by gate_: its record is finished
  std::atomic<int> live_{0};
  std::thread threads_[4];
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

namespace {

// `reserved`: the task holds a place in the table (see InstallState), which
// it fills once its child runs or gives back if it never does.
Status start_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                    const std::string& shell, const std::string& script, TaskId task_id,
                    TaskKind kind, bool reserved, TaskPlan plan, ToolLock lock) {
  const std::optional<std::uint64_t> method_index = plan.method_index;
  std::optional<std::string> from_version = std::move(plan.from_version);
  // The copies the verdict compares with: the plan's, or as they are now.
  if (!plan.copies) {
    const ToolCatalog& catalog = tool_catalog(Language::En);
    if (const ToolInfo* tool = find_tool(catalog, tool_id)) plan.copies = copy_query(*tool);
  }
  if (plan.copies && !plan.copies_before) {
    plan.copies_before = find_copies(*plan.copies, platform::build_environment());
  }
  const std::vector<std::pair<std::string, std::string>> extra_env = std::move(plan.env);
  auto task = std::make_unique<Task>(*app, tool_id, task_id, kind, std::move(plan));
  const auto fail = [&](ErrorCode code, const std::string& message) -> Status {
    if (reserved) app->install_state().release_place();
    task->tell_failure(message);
    return Err{code, message};
  };
  std::optional<platform::SpawnRequest> request = platform::shell_request(shell, script);
  if (!request) {
    return fail(ErrorCode::UnsupportedShell, "Unsupported shell '" + shell + "' for OS " + os_message_name(kBuildOs));
  }
  for (const auto& [name, value] : extra_env) request->env[name] = value;
  Result<platform::Spawned> spawned = platform::spawn(*request);
  if (!spawned) {
    return fail(spawned.code() == ErrorCode::ProgramNotFound ? ErrorCode::ProgramNotFound
                                                             : ErrorCode::SpawnFailed,
                msg::kFailedToSpawn + request->program + ": " + spawned.error());
  }
  platform::Spawned& child = spawned.value();
  app->install_state().register_task(task_id, std::move(child.process), reserved);
  reserved = false;
  task->set_log(
      app->history().begin(task_id, tool_id, task_kind_text(kind), method_index, script,
                           std::move(from_version)));
  task->set_lock(std::move(lock));
  task->tell_start();
  if (Status started = task->start(std::move(child.out), std::move(child.err)); !started) {
    return fail(started.code(), started.error());
  }
  app->tasks().adopt(std::move(task));
  return ok_status();
}

}  // namespace

Status run_script(const std::shared_ptr<AppHandle>& app, const std::string& tool_id,
                  const std::string& shell, const std::string& script, TaskId task_id,
                  TaskKind kind) {
  Result<ToolLock> lock = hold_tool(*app, tool_id);
  if (!lock) return lock.err();
  return start_script(app, tool_id, shell, script, task_id, kind, false, TaskPlan{}, std::move(lock.value()));
}

Result<TaskId> start_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                          const std::string& tool_id, std::uint64_t method_index) {
  std::string shell, script;
  {
    const ToolCatalog& catalog = tool_catalog();
    const ToolInfo* tool = find_tool(catalog, tool_id);
    if (tool == nullptr) return Err{ErrorCode::ToolNotFound, msg::kToolNotFound};
    const bool install = kind == TaskKind::Install;
    const auto methods =
        methods_for_os(install ? tool->install_commands : tool->uninstall_commands, kBuildOs);
    if (method_index >= methods.size()) {
      return Err{ErrorCode::MethodNotFound, install ? msg::kInstallMethodNotFound : msg::kUninstallMethodNotFound};
    }
    shell = methods[method_index].shell;
    script = methods[method_index].script;
  }
  TaskPlan plan;
  plan.method_index = method_index;
  return start_script_task(app, kind, tool_id, shell, script, std::move(plan));
}

Result<TaskId> start_script_task(const std::shared_ptr<AppHandle>& app, TaskKind kind,
                                 const std::string& tool_id, const std::string& shell,
                                 const std::string& script, TaskPlan plan) {
  // A refusal for a busy tool draws no task id.
  Result<ToolLock> lock = hold_tool(*app, tool_id);
  if (!lock) return lock.err();
  if (!app->install_state().reserve_place(kMaxRunningTasks)) return Err{ErrorCode::TooManyTasks, msg::kTooManyTasks};
  const TaskId id = app->install_state().next_task_id();
  const Status started =
      start_script(app, tool_id, shell, script, id, kind, true, std::move(plan), std::move(lock.value()));
  if (!started) return started.err();
  return id;
}

Status cancel_install(InstallState& state, TaskId task_id) { return state.cancel_task(task_id); }

namespace {

// Only a name that cannot lead out of the locks' folder is a file there.
bool plain_name(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

}  // namespace

void ToolLock::release() {
  file_.reset();
  if (app_ != nullptr) app_->install_state().release_tool(tool_id_);
  app_ = nullptr;
}

ToolLock& ToolLock::operator=(ToolLock&& other) noexcept {
  if (this == &other) return *this;
  release();
  tool_id_ = std::move(other.tool_id_);
  app_ = std::exchange(other.app_, nullptr);
  file_ = std::move(other.file_);
  return *this;
}

Result<ToolLock> hold_tool(AppHandle& app, const std::string& tool_id) {
  if (!app.install_state().claim_tool(tool_id)) return Err{ErrorCode::ToolBusy, msg::kToolBusy};
  ToolLock held;
  held.tool_id_ = tool_id;
  held.app_ = &app;
  // Beside the history, shared with every process of the user. Without a
  // history folder only this process's own tasks are kept apart.
  const std::filesystem::path& folder = app.history().folder();
  if (folder.empty() || !plain_name(tool_id)) return held;
  std::error_code ec;
  std::filesystem::create_directories(folder / "locks", ec);
  const std::filesystem::path path = folder / "locks" / (tool_id + ".lock");
  // A task that has just ended may still hold its lock for a moment through a
  // child being started elsewhere (its descriptor lives until that child's
  // exec closes it): a short grace before the tool counts as busy.
  for (int tries = 0;; ++tries) {
    Result<std::optional<platform::FileLock>> file = platform::FileLock::try_acquire(path);
    if (!file) return held;  // a folder that cannot be written keeps nothing apart
    if (file.value()) {
      held.file_ = std::make_shared<platform::FileLock>(std::move(*file.value()));
      return held;
    }
    if (tries == 25) return Err{ErrorCode::ToolBusy, msg::kToolBusy};
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace orvanta
