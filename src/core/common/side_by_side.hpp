// Runs a handful of blocking jobs (child processes bounded by their own time
// limits) at once and waits for all of them.
#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace orvanta {

// Each job on a thread of its own; a job that gets no thread runs here.
inline void run_side_by_side(const std::vector<std::function<void()>>& jobs) {
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  for (const auto& job : jobs) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace orvanta
