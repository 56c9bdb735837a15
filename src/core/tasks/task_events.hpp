// What a task tells whoever shows it, in the order it happens: started, its
// lines, then ended (or failed, when it could not start or its end could not
// be read). The core says what happened; the protocol floor writes it as the
// wire's events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/inspect/copies.hpp"
#include "core/inspect/inspect.hpp"
#include "core/common/task_id.hpp"

namespace orvanta {

// What a task is for. Every kind but an uninstall puts a copy in place and
// tells of itself with an install's events.
enum class TaskKind { Install, Uninstall, Update, Downgrade, Reinstall, Rollback };
inline constexpr TaskKind kAllTaskKinds[] = {TaskKind::Install,   TaskKind::Uninstall,
                                             TaskKind::Update,    TaskKind::Downgrade,
                                             TaskKind::Reinstall, TaskKind::Rollback};

// How a task ended, judged once from the copies before and after it: the
// first six are successes.
enum class Outcome {
  Installed,
  Updated,
  Downgraded,
  Reinstalled,
  RolledBack,
  Uninstalled,
  Unchanged,     // the copy that runs is the same file at the same version as before
  Hidden,        // a copy changed, but another runs first
  NotFound,      // exit 0, and no copy runs
  WrongVersion,  // the copy that runs answers with another version than the one installed
  Failed,
  Cancelled,
};

// What the task's output says went wrong, as codes the front ends word.
enum class Hint { VendorUnreachable, NpmEacces, PipExternallyManaged, NpmEbadengine };

struct TaskStarted {
  TaskKind kind;
  std::string tool_id;
  TaskId task_id;
};

// Lines of one stream as one read of its pipe brought them, each already
// written as a JSON string literal (the log's form) and followed by LF.
struct TaskLines {
  TaskKind kind;
  std::string tool_id;
  TaskId task_id;
  const char* stream;               // "stdout" or "stderr"
  std::string lines;
  std::vector<std::uint32_t> ends;  // where each line's LF is

  // Ends a line written straight into `lines`.
  void end_line() {
    ends.push_back(static_cast<std::uint32_t>(lines.size()));
    lines += '\n';
  }
  // Calls f(std::string_view line) for each line, without its LF.
  template <class F>
  void for_each_line(F&& f) const {
    std::size_t start = 0;
    for (const std::uint32_t end : ends) {
      f(std::string_view(lines).substr(start, end - start));
      start = end + 1;
    }
  }
};

struct TaskEnded {
  TaskKind kind;
  std::string tool_id;
  TaskId task_id;
  std::optional<std::int32_t> exit_code;  // none: cancelled
  std::optional<Verification> verified;   // after an exit code of 0
  std::optional<std::string> expected_version;  // of an update, or an install of a chosen version
  Outcome outcome = Outcome::Failed;
  std::vector<ToolCopy> copies_before, copies_after;
  std::vector<Hint> hints;
};

struct TaskFailed {
  TaskKind kind;
  std::string tool_id;
  TaskId task_id;
  std::string message;
};

using TaskEvent = std::variant<TaskStarted, TaskLines, TaskEnded, TaskFailed>;

// Called on a thread of the task, one event at a time and in order; must not
// block for long (a slow one holds back that task's later events, never its
// log).
using TaskObserver = std::function<void(const TaskEvent& event)>;

}  // namespace orvanta
