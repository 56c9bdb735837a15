/*
 * Checks InstallState, which holds running child processes under their task ids, with real sh
 * children. A child is spawned, handed over with register_task and from then on reached by its id
 * through poll_task and cancel_task. The cases pin the rule that a task leaves the state once:
 * after a poll has reported its end, or after a cancel, both calls treat the id as unknown.
 */
#include "core/tasks/state.hpp"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

platform::ChildProcess start(const std::string& script) {
  platform::SpawnRequest r{"sh", {"-c", script}, {}};
  r.env = platform::build_environment();
  auto s = platform::spawn(r);
  EXPECT_TRUE(s) << s.error();
  return std::move(s.value().process);
}

using State = platform::ChildProcess::State;

// The poll that reports the end also removes the task, so its result has to be kept: one more poll
// would give nullopt. The wait is bounded at 1000 pauses of 10 ms, about 10 seconds, after which
// the last Running result is returned.
std::optional<platform::ChildProcess::Poll> poll_until_not_running(InstallState& state, TaskId id) {
  auto a = state.poll_task(id);
  for (int i = 0; i < 1000 && a && a->state == State::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    a = state.poll_task(id);
  }
  return a;
}

TEST(InstallState, IdsStartAtOneAndNeverRepeatAcrossThreads) {
  InstallState state;
  EXPECT_EQ(state.next_task_id(), 1u);
  std::vector<std::thread> threads;
  std::vector<std::vector<TaskId>> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) seen[t].push_back(state.next_task_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<TaskId> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  // Id 1 was drawn above, so 4 threads with 1000 draws each must take exactly 2 to 4001; a
  // repeated id would leave the set smaller than 4000.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), 2u);
  EXPECT_EQ(*all.rbegin(), 4001u);
}

TEST(InstallState, PollReportsEndOnceThenGone) {
  InstallState state;
  state.register_task(1, start("exit 5"));
  const auto a = poll_until_not_running(state, 1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, State::Exited);
  EXPECT_EQ(a->exit_code, 5);
  EXPECT_FALSE(state.poll_task(1));
  EXPECT_EQ(state.cancel_task(1).error(), "No running install found");
}

TEST(InstallState, CancelTwiceAndIndependentTasks) {
  InstallState state;
  state.register_task(1, start("sleep 300"));
  state.register_task(2, start("sleep 300"));
  EXPECT_TRUE(state.cancel_task(1));
  EXPECT_EQ(state.cancel_task(1).error(), "No running install found");
  EXPECT_FALSE(state.poll_task(1));
  EXPECT_EQ(state.poll_task(2)->state, State::Running);
  EXPECT_TRUE(state.cancel_task(2));
}

TEST(InstallState, CancelOfAnEndedButUncollectedTaskSucceeds) {
  InstallState state;
  state.register_task(1, start("exit 0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ended, not yet polled
  EXPECT_TRUE(state.cancel_task(1));
  EXPECT_FALSE(state.poll_task(1));
}

}  // namespace
}  // namespace orvanta
