/*
 * Builds ended tasks by hand, with the copies of a tool found before and after, and compares the
 * notice made from each with its exact wording in English or Chinese. The outcome and the task's
 * kind choose the sentence, and the version in it comes from the copy that runs afterwards. A last
 * test covers the escaping of text that will be shown as markup.
 */
#include "shell/notify.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta::shell {
namespace {

// The path doubles as the resolved path, so a copy made here is never a link to another one.
ToolCopy copy_at(const std::string& path, const std::string& version, bool runs) {
  ToolCopy c;
  c.path = path;
  c.resolved = path;
  c.version = version;
  c.runs = runs;
  return c;
}

// The braces value-initialise the fields not set here, so a test starts with no copies and no
// expected version and adds what it needs.
TaskEnded ended(TaskKind kind, std::optional<std::int32_t> exit_code) {
  TaskEnded e{};
  e.kind = kind;
  e.tool_id = "codex-cli";
  e.task_id = 7;
  e.exit_code = exit_code;
  return e;
}

// The notice says what the verdict says, never more: a move down is no
// update, and an end that changed nothing or left another copy running is
// no success whatever the exit code.
TEST(TaskNotice, WordsTheVerdictAndKindWithTheVersionOfTheCopyThatRunsAfter) {
  struct Case {
    Outcome outcome;
    TaskKind kind;
    std::optional<std::int32_t> exit_code;
    Language language;
    std::string summary;
    std::string body;
  };
  const std::string runs = "/home/u/.local/bin/codex";
  const std::string doctor_en = "See the tool's diagnosis in Orvanta.";
  const std::string doctor_zh = "详情见 Orvanta 中此工具的诊断。";
  // Success names the copy that runs; Unchanged, Hidden, NotFound and WrongVersion point to the
  // diagnosis instead, although their exit code is 0. Failed quotes its code, here 6, and points
  // to the output. Cancelled has no exit code and an empty body.
  const std::vector<Case> cases = {
      {Outcome::Installed, TaskKind::Install, 0, Language::En, "Codex CLI 0.94.0 installed", "The copy that runs: " + runs},
      {Outcome::Installed, TaskKind::Install, 0, Language::Zh, "Codex CLI 0.94.0 安装完成", "运行的副本：" + runs},
      {Outcome::Updated, TaskKind::Update, 0, Language::En, "Codex CLI updated to 0.94.0", "The copy that runs: " + runs},
      {Outcome::Updated, TaskKind::Update, 0, Language::Zh, "Codex CLI 已更新到 0.94.0", "运行的副本：" + runs},
      {Outcome::Downgraded, TaskKind::Downgrade, 0, Language::En, "Codex CLI downgraded to 0.94.0", "The copy that runs: " + runs},
      {Outcome::Downgraded, TaskKind::Downgrade, 0, Language::Zh, "Codex CLI 已降级到 0.94.0", "运行的副本：" + runs},
      {Outcome::Reinstalled, TaskKind::Reinstall, 0, Language::En, "Codex CLI 0.94.0 reinstalled", "The copy that runs: " + runs},
      {Outcome::RolledBack, TaskKind::Rollback, 0, Language::En, "Codex CLI rolled back to 0.94.0", "The copy that runs: " + runs},
      {Outcome::RolledBack, TaskKind::Rollback, 0, Language::Zh, "Codex CLI 已回滚到 0.94.0", "运行的副本：" + runs},
      {Outcome::Uninstalled, TaskKind::Uninstall, 0, Language::En, "Codex CLI uninstalled", "The copy that runs: " + runs},
      {Outcome::Unchanged, TaskKind::Update, 0, Language::En, "Codex CLI update changed nothing",
       "The copy that runs is the one that ran before. " + doctor_en},
      {Outcome::Unchanged, TaskKind::Install, 0, Language::Zh, "Codex CLI 安装未改变任何副本", "运行的仍是原来的副本。" + doctor_zh},
      {Outcome::Hidden, TaskKind::Update, 0, Language::En,
       "Codex CLI update did not take effect: another copy runs first", doctor_en},
      {Outcome::Hidden, TaskKind::Uninstall, 0, Language::Zh, "Codex CLI 卸载未生效：另一个副本先运行", doctor_zh},
      {Outcome::NotFound, TaskKind::Install, 0, Language::En, "Codex CLI install ended, but its command is not found", doctor_en},
      {Outcome::WrongVersion, TaskKind::Update, 0, Language::En, "Codex CLI update: 0.94.0 runs instead of 0.95.1", doctor_en},
      {Outcome::WrongVersion, TaskKind::Rollback, 0, Language::Zh, "Codex CLI 回滚后运行的是 0.94.0，而不是 0.95.1", doctor_zh},
      {Outcome::Failed, TaskKind::Downgrade, 6, Language::En, "Codex CLI downgrade failed (exit 6)", "See Orvanta's output for why."},
      {Outcome::Failed, TaskKind::Install, 6, Language::Zh, "Codex CLI 安装失败（exit 6）", "详情见 Orvanta 的输出。"},
      {Outcome::Cancelled, TaskKind::Reinstall, std::nullopt, Language::Zh, "Codex CLI 重新安装已取消", ""},
  };
  for (const Case& c : cases) {
    TaskEnded e = ended(c.kind, c.exit_code);
    e.outcome = c.outcome;
    // Set for each case, but it shows up in the wording of WrongVersion alone: "0.94.0 runs
    // instead of 0.95.1".
    e.expected_version = "0.95.1";
    // Before: another version ran; a copy that does not run answers with a
    // version that holds the expected one as a substring, which must not count.
    e.copies_before = {copy_at(runs, "0.95.0", true)};
    // The copy that does not run comes first in the list, so taking the first entry would put
    // 10.95.1 in the notice. The version and path have to come from the second entry, 0.94.0.
    e.copies_after = {copy_at("/usr/bin/codex", "10.95.1", false), copy_at(runs, "0.94.0", true)};
    const Notice notice = ended_notice(e, "Codex CLI", c.language);
    EXPECT_EQ(notice.summary, c.summary) << static_cast<int>(c.outcome);
    EXPECT_EQ(notice.body, c.body) << static_cast<int>(c.outcome);
  }
}

// The one copy left has a version, 0.94.0, but does not run, so neither that version nor its path
// may be shown. The summary is shortened to the bare verdict and the body is empty.
TEST(TaskNotice, SuccessWithoutACopyThatAnswersLeavesTheVersionOut) {
  TaskEnded e = ended(TaskKind::Update, 0);
  e.outcome = Outcome::Updated;
  e.copies_after = {copy_at("/usr/bin/codex", "0.94.0", false)};
  EXPECT_EQ(ended_notice(e, "Codex CLI", Language::En).summary, "Codex CLI updated");
  EXPECT_EQ(ended_notice(e, "Codex CLI", Language::En).body, "");
}

// All five special characters are replaced once: < becomes &lt;, and the ampersand this brings in
// is not escaped again. Text without them comes back unchanged.
TEST(TaskNotice, TheBodyIsEscapedAsMarkup) {
  EXPECT_EQ(notice_markup("/home/<b>&'\"/codex"), "/home/&lt;b&gt;&amp;&apos;&quot;/codex");
  EXPECT_EQ(notice_markup("plain 1.2.3"), "plain 1.2.3");
}

}  // namespace
}  // namespace orvanta::shell
