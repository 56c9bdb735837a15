/*
 * Checks the wording offered when the window closes while tasks run. A table pairs a list of
 * running tasks and a language with the expected texts; each row goes through close_prompt_texts
 * and the result is compared field by field.
 */
#include "shell/close_prompt.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta::shell {
namespace {

// One task is named by its tool and kind; several are counted and listed;
// every sentence agrees with how many there are, in both languages.
TEST(ClosePrompt, NamesOneTaskAndCountsSeveralWithTheNumberRight) {
  struct Case {
    std::vector<RunningTask> running;
    Language language;
    // Rows fill these by position and all five are strings, so two swapped values would still
    // compile and show up only as a failed comparison.
    std::string title, heading, detail, keep, cancel;
  };
  const RunningTask claude{TaskKind::Install, "Claude Code"};
  const RunningTask codex{TaskKind::Update, "Codex CLI"};
  const RunningTask qwen{TaskKind::Rollback, "Qwen Code"};
  const std::string zh_one = "可以让它在关闭窗口后继续运行直到结束，也可以现在取消它并退出。";
  const std::string zh_many = "可以让它们在关闭窗口后继续运行直到结束，也可以现在取消它们并退出。";
  const std::string en_one = "It can go on without the window until it ends, or be cancelled now.";
  const std::string en_many = "They can go on without the window until they end, or be cancelled now.";
  // Tasks are listed in the order given: claude and codex yield "2 tasks are still running", then
  // "Running: Claude Code install, Codex CLI update." ahead of the plural sentence. In Chinese the
  // keep label is the same for one and several, while the cancel label gains 全部.
  const std::vector<Case> cases = {
      {{claude}, Language::En, "Task still running — Orvanta", "The Claude Code install is still running", en_one,
       "_Keep it running without the window", "_Cancel it and quit"},
      {{claude}, Language::Zh, "任务仍在运行 — Orvanta", "Claude Code 安装仍在运行", zh_one, "保持运行并关闭窗口(_K)",
       "取消任务并退出(_C)"},
      {{qwen}, Language::En, "Task still running — Orvanta", "The Qwen Code roll-back is still running", en_one,
       "_Keep it running without the window", "_Cancel it and quit"},
      {{qwen}, Language::Zh, "任务仍在运行 — Orvanta", "Qwen Code 回滚仍在运行", zh_one, "保持运行并关闭窗口(_K)",
       "取消任务并退出(_C)"},
      // A task whose start was not seen is counted, not named.
      {{{TaskKind::Install, ""}}, Language::En, "Task still running — Orvanta", "1 task is still running", en_one,
       "_Keep it running without the window", "_Cancel it and quit"},
      {{{TaskKind::Install, ""}}, Language::Zh, "任务仍在运行 — Orvanta", "1 个任务仍在运行", zh_one,
       "保持运行并关闭窗口(_K)", "取消任务并退出(_C)"},
      {{claude, codex}, Language::En, "Tasks still running — Orvanta", "2 tasks are still running",
       "Running: Claude Code install, Codex CLI update.\n" + en_many, "_Keep them running without the window",
       "_Cancel them and quit"},
      {{claude, codex}, Language::Zh, "任务仍在运行 — Orvanta", "2 个任务仍在运行",
       "正在运行：Claude Code 安装、Codex CLI 更新。\n" + zh_many, "保持运行并关闭窗口(_K)", "取消全部任务并退出(_C)"},
      {{claude, codex, qwen}, Language::En, "Tasks still running — Orvanta", "3 tasks are still running",
       "Running: Claude Code install, Codex CLI update, Qwen Code roll-back.\n" + en_many,
       "_Keep them running without the window", "_Cancel them and quit"},
  };
  for (const Case& c : cases) {
    const ClosePromptTexts texts = close_prompt_texts(c.running, c.language);
    // No two rows share a heading, so it tells which row failed.
    const std::string which = c.heading;
    EXPECT_EQ(texts.title, c.title) << which;
    EXPECT_EQ(texts.heading, c.heading);
    EXPECT_EQ(texts.detail, c.detail) << which;
    EXPECT_EQ(texts.keep, c.keep) << which;
    EXPECT_EQ(texts.cancel, c.cancel) << which;
    // This label depends on the language alone, not on the number of tasks, so it has no column in
    // the table.
    EXPECT_EQ(texts.back, c.language == Language::Zh ? "返回(_B)" : "Go _back") << which;
  }
}

}  // namespace
}  // namespace orvanta::shell
