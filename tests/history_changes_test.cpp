#include "core/records/history_changes.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

HistoryRecord record(const std::string& id, const std::string& tool, const std::string& outcome, std::int64_t pid) {
  HistoryRecord r;
  std::tie(r.record_id, r.tool_id, r.outcome, r.pid) = std::tie(id, tool, outcome, pid);
  return r;
}

constexpr std::int64_t kOwn = 100, kCli = 200;

// What the window refreshes after another look at the history: the tools of
// other processes' tasks that have ended since, each once; never its own
// tasks (their complete events told it), never a task still running, never
// an end it saw already.
TEST(HistoryChanges, TheToolsOfOtherProcessesTasksThatEndedSinceTheLastLook) {
  struct Case {
    const char* what;
    std::vector<HistoryRecord> before, now;
    std::vector<std::string> tools;
  };
  const auto old_end = record("a", "claude-code", "succeeded", kCli);
  const std::vector<Case> cases = {
      {"nothing new", {old_end}, {old_end}, {}},
      {"a new end", {old_end}, {record("b", "codex-cli", "succeeded", kCli), old_end}, {"codex-cli"}},
      {"a failure is a change too", {}, {record("b", "codex-cli", "failed", kCli)}, {"codex-cli"}},
      {"still running", {old_end}, {record("b", "codex-cli", "running", kCli), old_end}, {}},
      {"running then, ended now",
       {record("b", "codex-cli", "running", kCli), old_end},
       {record("b", "codex-cli", "cancelled", kCli), old_end},
       {"codex-cli"}},
      {"a process that died mid-task", {record("b", "opencode", "running", kCli)},
       {record("b", "opencode", "interrupted", kCli)}, {"opencode"}},
      {"the window's own task", {old_end}, {record("b", "codex-cli", "succeeded", kOwn), old_end}, {}},
      {"two ends of one tool, and another tool",
       {},
       {record("d", "qwen-code", "succeeded", kCli), record("c", "codex-cli", "succeeded", kCli),
        record("b", "qwen-code", "failed", kCli)},
       {"qwen-code", "codex-cli"}},
      // A pruned history no longer holds the oldest record: that is no change.
      {"pruned", {record("b", "codex-cli", "succeeded", kCli), old_end}, {record("b", "codex-cli", "succeeded", kCli)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tools_changed(c.before, c.now, kOwn), c.tools) << c.what;
}

}  // namespace
}  // namespace orvanta
