// One conversation with the back end: its typed front door, called from the
// terminal's main thread, with what tasks tell taken one at a time in the
// order it arrives. With --json every answer and event is also printed as
// orvanta-headless prints it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/terminal.hpp"
#include "core/backend.hpp"
#include "core/tasks/task_events.hpp"
#include "core/common/work_queue.hpp"
#include "protocol/dispatch.hpp"

namespace orvanta::cli {

// The exit statuses the command line promises.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitUnknown = 3,
  kExitInterrupted = 130,
};

// How a task ended, as the core judged it: orvanta-cli words the verdict and
// decides nothing again.
struct TaskEnd {
  bool completed = false;           // a complete event came (else an error event)
  std::optional<TaskEnded> ended;   // that event
  std::string error;                // the error event's message, or the start's refusal
  std::optional<ErrorCode> refused; // the start's refusal: why no task ran
  bool interrupted = false;         // Ctrl-C (or SIGTERM) cancelled it
};

class Session {
 public:
  Session(bool json, Terminal terminal);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Whether Ctrl-C, SIGTERM or a hang-up interrupted a task: then what
  // could not be written after it is no failure of its own.
  bool signalled() const { return signalled_; }
  bool json_mode() const { return json_; }
  const Terminal& terminal() const { return terminal_; }

  // Calls `f(backend)` off this thread and waits for its answer, which
  // --json prints as orvanta-headless would. An interrupt while waiting ends
  // the process with 130.
  template <class F>
  auto call(F f) {
    std::optional<std::invoke_result_t<F&, Backend&>> answer;
    const std::uint64_t id = send(answer_into(answer, std::move(f)));
    wait_for(id, id);
    return std::move(*answer);
  }
  // Two calls side by side; both answers, in the order asked.
  template <class F, class G>
  auto call_both(F f, G g) {
    std::optional<std::invoke_result_t<F&, Backend&>> a;
    std::optional<std::invoke_result_t<G&, Backend&>> b;
    const std::uint64_t first = send(answer_into(a, std::move(f)));
    const std::uint64_t last = send(answer_into(b, std::move(g)));
    wait_for(first, last);
    return std::pair(std::move(*a), std::move(*b));
  }

  // Starts a task with `start` and follows it to its end, printing its lines
  // (stderr ones marked) under a progress line labelled `label`. Ctrl-C
  // cancels it (the task's whole process group) and waits for its end.
  TaskEnd run_task(std::function<Result<TaskId>(Backend&)> start, const std::string& tool_id,
                   const std::string& label);

  // Human text, kept off standard output in --json mode so that scripts read
  // only JSON lines there.
  void say_line(const std::string& text, Colour colour = Colour::None);
  void say_error(const std::string& text);

 private:
  struct Item {
    std::uint64_t reply_to = 0;      // the call it answers; 0 for anything else
    std::string line;                // --json: what is printed of it
    std::optional<TaskEvent> event;  // what a task told
  };

  // The job of a call: puts `f(backend)` into `slot` (which must outlive the
  // wait for its answer) and answers the line --json prints of it.
  template <class A, class F>
  std::function<std::string(std::uint64_t)> answer_into(std::optional<A>& slot, F f) {
    return [this, &slot, f = std::move(f)](std::uint64_t own) mutable {
      slot.emplace(f(backend_));
      return json_ ? reply_line(std::to_string(own), to_reply(*slot)) : std::string();
    };
  }
  void post(Item item);  // from any thread
  // Runs `job` on a worker; it answers the printed line. The call's id.
  std::uint64_t send(std::function<std::string(std::uint64_t id)> job);
  // Waits for the answers of calls `first` to `last`.
  void wait_for(std::uint64_t first, std::uint64_t last);
  // The next item, or nothing when `timeout` passed first or a signal came.
  std::optional<Item> next(std::chrono::milliseconds timeout);
  [[noreturn]] void exit_interrupted();

  bool json_;
  bool signalled_ = false;
  Terminal terminal_;
  ProgressLine progress_;
  std::uint64_t next_id_ = 0;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Item> inbox_;  // guarded by mutex_

  std::shared_ptr<AppHandle> app_;
  Backend backend_{nullptr};  // set once the signals are blocked
  std::optional<Status> cancel_answer_;  // of the last cancel sent
  std::unique_ptr<WorkQueue> workers_;
};

// A task's output line as printed, with its newline: stderr lines marked.
std::string output_line(const Terminal& terminal, const std::string& stream,
                        const std::string& line);

}  // namespace orvanta::cli
