// InstallState: hands out task ids and owns the child of every running task.
// The counter and the table have separate locks, and no operation holds both.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvanta {

using TaskId = std::uint64_t;

struct PollAnswer {
  enum class Kind { Gone, Running, Ended, Unreadable };
  Kind kind;
  std::int32_t exit_code = 0;  // when Ended
  std::string error;           // when Unreadable: the system text
};

class InstallState {
 public:
  // 1 for the first task of a run, then 2, 3, ... for installs and uninstalls alike.
  TaskId next_task_id();

  // Ownership of the child passes to the table.
  void register_task(TaskId id, platform::ChildProcess process);

  // Removes the entry, ends the child (and its process group) and waits for it.
  Status cancel_task(TaskId id);

  // Never waits on a child while the table lock is held.
  PollAnswer poll_task(TaskId id);

 private:
  std::mutex next_id_mutex_;
  TaskId next_id_ = 0;  // guarded by next_id_mutex_

  std::mutex running_mutex_;
  std::unordered_map<TaskId, platform::ChildProcess> running_;  // guarded by running_mutex_
};

}  // namespace orvanta
