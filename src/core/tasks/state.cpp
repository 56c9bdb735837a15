/*
 * Keeps three separately locked sets of data: the id counter, the running children with their
 * reserved places, and the claimed tools. A capped start goes through reserve_place, next_task_id
 * and register_task; the entry then leaves through poll_task or cancel_task, whichever gets the
 * lock first.
 */
#include "core/tasks/state.hpp"

#include <algorithm>

#include "base/messages.hpp"

namespace orvanta {

TaskId InstallState::next_task_id() {
  std::lock_guard lock(next_id_mutex_);
  return ++next_id_;
}

bool InstallState::reserve_place(std::size_t limit) {
  std::lock_guard lock(running_mutex_);
  // Places held count like running tasks, so two starts cannot both take the last one: with a
  // limit of 4, 3 running and 1 reserved refuse the next.
  if (running_.size() + reserved_ >= limit) return false;
  ++reserved_;
  return true;
}

void InstallState::release_place() {
  std::lock_guard lock(running_mutex_);
  // At zero the unsigned count would wrap round and spoil the sum in reserve_place.
  if (reserved_ > 0) --reserved_;
}

void InstallState::register_task(TaskId id, platform::ChildProcess process, bool fills_place) {
  std::lock_guard lock(running_mutex_);
  // Under the same lock as the insert, so no other start sees the place free in between.
  if (fills_place && reserved_ > 0) --reserved_;
  running_.insert_or_assign(id, std::move(process));
}

Status InstallState::cancel_task(TaskId id) {
  platform::ChildProcess process;
  {
    std::lock_guard lock(running_mutex_);
    auto it = running_.find(id);
    if (it == running_.end()) return Err{ErrorCode::NoRunningTask, msg::kNoRunningInstall};
    // A kill never blocks, so it happens under the lock: the watcher can
    // never see the entry gone while the child still runs.
    const Status killed = it->second.terminate();
    if (!killed) return Err{ErrorCode::KillFailed, std::string(msg::kFailedToKill) + killed.error()};
    // Moved out first, because the erase destroys what the entry holds and wait() still needs the
    // child.
    process = std::move(it->second);
    running_.erase(it);
  }
  (void)process.wait();
  return ok_status();
}

std::optional<platform::ChildProcess::Poll> InstallState::poll_task(TaskId id) {
  std::lock_guard lock(running_mutex_);
  auto it = running_.find(id);
  if (it == running_.end()) return std::nullopt;
  // Polled under the lock, so cancel_task cannot move the child away meanwhile.
  platform::ChildProcess::Poll poll = it->second.try_wait();
  if (poll.state != platform::ChildProcess::State::Running) running_.erase(it);
  return poll;
}

std::size_t InstallState::running_count() {
  std::lock_guard lock(running_mutex_);
  return running_.size();
}

std::vector<TaskId> InstallState::running_ids() {
  std::vector<TaskId> ids;
  {
    std::lock_guard lock(running_mutex_);
    for (const auto& entry : running_) ids.push_back(entry.first);
  }
  // The map has no order of its own.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool InstallState::claim_tool(const std::string& tool_id) {
  std::lock_guard lock(tools_mutex_);
  for (const std::string& busy : busy_tools_) {
    if (busy == tool_id) return false;
  }
  busy_tools_.push_back(tool_id);
  return true;
}

void InstallState::release_tool(const std::string& tool_id) {
  std::lock_guard lock(tools_mutex_);
  for (auto it = busy_tools_.begin(); it != busy_tools_.end(); ++it) {
    if (*it == tool_id) {
      busy_tools_.erase(it);
      // The erase invalidates `it`, and claim_tool lets no id in twice, so the search ends here.
      return;
    }
  }
}

}  // namespace orvanta
