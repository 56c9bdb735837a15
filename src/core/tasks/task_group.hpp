// The tasks of one application: each task, its threads and its child live
// as long as the group holds them (defined in tasks.cpp, beside the task).
#pragma once

#include <list>
#include <memory>
#include <mutex>

namespace orvanta {

class Task;

// Owns every task of one application and the threads each task started.
// Finished tasks are joined as new ones arrive, and wait_all() joins the rest.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();  // waits for every task
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void adopt(std::unique_ptr<Task> task);
  // Returns once every task has reported its end and its readers have
  // reached the end of their streams.
  void wait_all();

 private:
  void reap_finished();  // with mutex_ held

  std::mutex mutex_;
  std::list<std::unique_ptr<Task>> tasks_;  // guarded by mutex_
};

}  // namespace orvanta
