// One conversation with the back end: the same dispatcher and events as the
// window's, driven from the terminal's main thread. Replies and events are
// taken one at a time, in the order they arrive; with --json each is printed
// as orvanta-headless prints it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/terminal.hpp"
#include "core/app_handle.hpp"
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

// How a task ended.
struct TaskEnd {
  bool completed = false;           // a complete event came (else an error event)
  bool success = false;             // the script exited 0
  std::optional<int> exit_code;     // null when it could not be waited for
  nlohmann::json verified;          // the verification after an exit 0, else null
  std::optional<std::string> expected_version;  // the version an update installs
  std::string error;                // the error event's message, or the start's refusal
  bool interrupted = false;         // Ctrl-C (or SIGTERM) cancelled it
  bool eacces = false;              // npm said it may not write its global folder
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

  // Sends the commands at once and waits for all their replies, in the order
  // asked. An interrupt while waiting ends the process with 130.
  std::vector<Reply> call_all(const std::vector<std::pair<std::string, nlohmann::json>>& calls);
  Reply call(const std::string& command, nlohmann::json args = nlohmann::json::object());

  // Starts a task with `command` and follows it to its end, printing its
  // lines (stderr ones marked) under a progress line labelled `label`. The
  // events to follow are "<prefix>:…:<tool_id>". Ctrl-C cancels it (the
  // task's whole process group) and waits for its end.
  TaskEnd run_task(const std::string& command, nlohmann::json args, const std::string& prefix,
                   const std::string& tool_id, const std::string& label);

  // Human text, kept off standard output in --json mode so that scripts read
  // only JSON lines there.
  void say_line(const std::string& text, Colour colour = Colour::None);
  void say_error(const std::string& text);

 private:
  struct Item {
    bool is_reply = false;
    std::uint64_t id = 0;  // replies
    Reply reply{std::string()};
    std::string name;     // events
    std::string payload;  // events: compact JSON text
  };

  void post(Item item);  // from any thread
  std::uint64_t send(const std::string& command, nlohmann::json args);  // the reply's id
  // The next item, or nothing when `timeout` passed first or a signal came.
  std::optional<Item> next(std::chrono::milliseconds timeout);
  void print_json(const Item& item, const std::string& id_text);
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
  std::unique_ptr<Dispatcher> dispatcher_;
};

// A task's output line as printed, with its newline: stderr lines marked.
std::string output_line(const Terminal& terminal, const std::string& stream,
                        const std::string& line);

}  // namespace orvanta::cli
