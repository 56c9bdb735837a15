// InstallState, the task table: hands out task ids and owns the child of
// every running task, whatever its kind (install, uninstall or update). The
// counter and the table have separate locks, and no operation holds both.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "core/common/task_id.hpp"
#include "platform/process.hpp"

namespace orvanta {

class InstallState {
 public:
  // 1 for the first task of a run, then 2, 3, ... for every kind of task alike.
  TaskId next_task_id();

  // Holds a place for a task about to start, unless `limit` tasks already
  // run or hold places. register_task(…, true) fills it; a task that fails
  // to start gives it back with release_place.
  bool reserve_place(std::size_t limit);
  void release_place();

  // Ownership of the child passes to the table, filling a reserved place
  // when `fills_place`.
  void register_task(TaskId id, platform::ChildProcess process, bool fills_place = false);

  // Ends the child (and everything it started), removes the entry and waits
  // for the child, without the table lock. When the kill fails the entry
  // stays, so the task's watcher still reaps the child and reports its end.
  Status cancel_task(TaskId id);

  // nullopt once the task has left the table (ended and reported, or
  // cancelled). An answer other than Running removes the entry.
  std::optional<platform::ChildProcess::Poll> poll_task(TaskId id);

  // Tasks whose child is still in the table.
  std::size_t running_count();
  // Their ids, lowest first.
  std::vector<TaskId> running_ids();

  // One task per tool in this process: false while the tool is claimed.
  bool claim_tool(const std::string& tool_id);
  void release_tool(const std::string& tool_id);

 private:
  std::mutex next_id_mutex_;
  TaskId next_id_ = 0;  // guarded by next_id_mutex_

  std::mutex running_mutex_;
  std::unordered_map<TaskId, platform::ChildProcess> running_;  // guarded by running_mutex_
  std::size_t reserved_ = 0;                                     // guarded by running_mutex_

  std::mutex tools_mutex_;
  std::vector<std::string> busy_tools_;  // guarded by tools_mutex_
};

}  // namespace orvanta
