/*
 * Checks how a finished task is judged from the copies of a tool found before and after it, and
 * how known error lines become hints. The verdict table feeds the kind of task, its exit code,
 * both lists of copies and the version asked for into one call and compares the outcome. Further
 * tests pin which outcomes count as successes, that the words for outcomes and task kinds read
 * back to the same values, and which hints a line of output gives.
 */
#include "core/tasks/verdict.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// A copy as find_copies reads it: a file (its identity and last change) at
// a version.
ToolCopy copy(const std::string& path, const char* version, bool runs, std::int64_t changed = 1,
              std::uint64_t id = 7) {
  // The resolved path equals the path, so these copies stand for plain files, not links. With a
  // null version the member is left as constructed.
  ToolCopy c;
  c.path = path;
  c.resolved = path;
  if (version != nullptr) c.version = version;
  c.runs = runs;
  c.file_id = id;
  c.changed_ns = changed;
  return c;
}

TEST(Verdict, FromTheCopiesBeforeAndAfter) {
  // The copies under /p share one file id, and a change time of 2 instead of 1 marks a rewrite.
  // Those under /q have an id of their own, so they count as a different file.
  const ToolCopy npm_old = copy("/p/bin/codex", "0.170.0", true);
  const ToolCopy npm_new = copy("/p/bin/codex", "0.177.3", true, 2);
  const ToolCopy npm_again = copy("/p/bin/codex", "0.170.0", true, 2);  // rewritten, same version
  const ToolCopy npm_down = copy("/p/bin/codex", "0.160.0", true, 2);
  const ToolCopy hidden_new = copy("/q/bin/codex", "0.177.3", false, 3, 9);
  const ToolCopy other = copy("/q/bin/codex", "0.1.0", true, 3, 9);
  struct Case {
    const char* what;
    TaskKind kind;
    // Empty when there is no exit code, which the first row expects to be judged as cancelled even
    // though a new copy is there.
    std::optional<std::int32_t> exit;
    std::vector<ToolCopy> before, after;
    std::optional<std::string> expected_version;
    Outcome outcome;
  };
  // Some rows differ in a single input. With the same version before and after, a change time of 2
  // gives Reinstalled and an unchanged 1 gives Unchanged. A move from 0.170.0 to 0.160.0 is
  // Downgraded when 0.160.0 was asked for, but WrongVersion for an update to 0.177.3.
  const Case cases[] = {
      {"cancelled", TaskKind::Install, std::nullopt, {}, {npm_new}, std::nullopt, Outcome::Cancelled},
      {"a failed script", TaskKind::Update, 1, {npm_old}, {npm_new}, std::nullopt, Outcome::Failed},
      {"a first copy", TaskKind::Install, 0, {}, {npm_new}, std::nullopt, Outcome::Installed},
      {"nothing runs after", TaskKind::Install, 0, {}, {}, std::nullopt, Outcome::NotFound},
      {"moved up", TaskKind::Update, 0, {npm_old}, {npm_new}, "0.177.3", Outcome::Updated},
      {"moved down", TaskKind::Downgrade, 0, {npm_old}, {npm_down}, "0.160.0", Outcome::Downgraded},
      {"rewritten at its version", TaskKind::Reinstall, 0, {npm_old}, {npm_again}, "0.170.0",
       Outcome::Reinstalled},
      {"a roll back", TaskKind::Rollback, 0, {npm_new}, {copy("/p/bin/codex", "0.170.0", true, 5)},
       "0.170.0", Outcome::RolledBack},
      // A vendor script that downloaded nothing: the same file at the same version.
      {"left alone", TaskKind::Reinstall, 0, {npm_old}, {npm_old}, std::nullopt, Outcome::Unchanged},
      {"left alone, with a version asked for", TaskKind::Update, 0, {npm_old}, {npm_old}, "0.177.3",
       Outcome::Unchanged},
      // A new copy lands where another is found first.
      {"a new copy behind", TaskKind::Update, 0, {npm_old}, {npm_old, hidden_new}, "0.177.3",
       Outcome::Hidden},
      {"another copy moved first", TaskKind::Update, 0, {npm_old}, {other}, "0.177.3",
       Outcome::WrongVersion},
      {"rewritten at another version", TaskKind::Update, 0, {npm_old}, {npm_down}, "0.177.3",
       Outcome::WrongVersion},
      {"gone", TaskKind::Uninstall, 0, {npm_old}, {}, std::nullopt, Outcome::Uninstalled},
      {"still there", TaskKind::Uninstall, 0, {npm_old}, {npm_old}, std::nullopt, Outcome::Unchanged},
      {"another still runs", TaskKind::Uninstall, 0, {npm_old, other}, {other}, std::nullopt,
       Outcome::Hidden},
  };
  for (const Case& c : cases) {
    // Compared through their words, so a failure names the outcomes.
    EXPECT_EQ(outcome_text(judge_task(c.kind, c.exit, c.before, c.after, c.expected_version)),
              std::string(outcome_text(c.outcome)))
        << c.what;
  }
}

TEST(Verdict, OnlyTheFirstSixAreSuccessesAndEveryWordReadsBack) {
  // The order carries meaning: the loop takes the first six entries as successes. The list is
  // written by hand, so a new outcome must be added here, on the right side of that boundary and
  // with the 6 adjusted if it is a success.
  const Outcome all[] = {Outcome::Installed,   Outcome::Updated,   Outcome::Downgraded,
                         Outcome::Reinstalled, Outcome::RolledBack, Outcome::Uninstalled,
                         Outcome::Unchanged,   Outcome::Hidden,    Outcome::NotFound,
                         Outcome::WrongVersion, Outcome::Failed,   Outcome::Cancelled};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(outcome_success(all[i]), i < 6) << outcome_text(all[i]);
    EXPECT_EQ(outcome_from_text(outcome_text(all[i])), all[i]);
  }
  for (const TaskKind kind : kAllTaskKinds) EXPECT_EQ(task_kind_from_text(task_kind_text(kind)), kind);
}

// The 404 row gives no hint because the server did answer, unlike the two rows where it could not
// be resolved or connected to.
TEST(Verdict, HintsFromWhatCurlNpmAndPipWrite) {
  const struct {
    const char* line;
    std::vector<Hint> hints;
  } cases[] = {
      {"curl: (6) Could not resolve host: qwen-code-assets.example", {Hint::VendorUnreachable}},
      {"curl: (7) Failed to connect to example port 443", {Hint::VendorUnreachable}},
      {"npm ERR! code EACCES", {Hint::NpmEacces}},
      {"npm error code EACCES", {Hint::NpmEacces}},
      {"error: externally-managed-environment", {Hint::PipExternallyManaged}},
      {"npm warn EBADENGINE Unsupported engine {", {Hint::NpmEbadengine}},
      {"curl: (22) The requested URL returned error: 404", {}},
      {"added 1 package in 1s", {}},
  };
  for (const auto& c : cases) {
    // A new scanner for each row, so hints found in one line can't count for the next.
    HintScanner scanner;
    // The line is scanned inside quotes and ended by a newline, so a hint must be found without
    // the message starting the line.
    scanner.scan(std::string("\"") + c.line + "\"\n");
    // The whole list is compared, so an extra or repeated hint fails as well as one not found.
    EXPECT_EQ(scanner.hints(), c.hints) << c.line;
  }
}

}  // namespace
}  // namespace orvanta
