/*
 * Children enter the table through register_task and leave it when cancel_task takes them out to
 * end them, or when poll_task sees that they exited or cannot be read. Both work under the table
 * lock, so whichever removes the entry first decides how the task ended, and the other finds no
 * entry.
 */
#include "core/state.hpp"

#include "base/messages.hpp"

namespace orvanta {

TaskId InstallState::next_task_id() {
  std::lock_guard lock(next_id_mutex_);
  return ++next_id_;
}

void InstallState::register_task(TaskId id, platform::ChildProcess process) {
  std::lock_guard lock(running_mutex_);
  // An id already in the table has its process replaced, not kept.
  running_.insert_or_assign(id, std::move(process));
}

Status InstallState::cancel_task(TaskId id) {
  std::lock_guard lock(running_mutex_);
  auto it = running_.find(id);
  if (it == running_.end()) return Err{msg::kNoRunningInstall};
  // Moved out first, since erasing the entry destroys what it still holds.
  platform::ChildProcess process = std::move(it->second);
  running_.erase(it);
  // The entry stays removed even when the kill fails: the watcher then
  // reports the task as cancelled.
  const Status killed = process.terminate();
  if (!killed) return Err{std::string(msg::kFailedToKill) + killed.error()};
  (void)process.wait();
  return ok_status();
}

PollAnswer InstallState::poll_task(TaskId id) {
  std::lock_guard lock(running_mutex_);
  auto it = running_.find(id);
  if (it == running_.end()) return PollAnswer{PollAnswer::Kind::Gone, 0, {}};
  const platform::ChildProcess::Poll poll = it->second.try_wait();
  switch (poll.state) {
    case platform::ChildProcess::State::Running:
      return PollAnswer{PollAnswer::Kind::Running, 0, {}};
    case platform::ChildProcess::State::Exited:
      // The exit code is handed out once: a second poll of this id answers Gone.
      running_.erase(it);
      return PollAnswer{PollAnswer::Kind::Ended, poll.exit_code, {}};
    case platform::ChildProcess::State::Unreadable:
      running_.erase(it);
      return PollAnswer{PollAnswer::Kind::Unreadable, 0, poll.error};
  }
  return PollAnswer{PollAnswer::Kind::Gone, 0, {}};
}

}  // namespace orvanta
