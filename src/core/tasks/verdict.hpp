// The one verdict on a task: from its exit, the copies of the tool before and
// after it and the version it was to install. Every front end words the
// outcome; none decides it again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tasks/task_events.hpp"

namespace orvanta {

Outcome judge_task(TaskKind kind, std::optional<std::int32_t> exit_code,
                   const std::vector<ToolCopy>& before, const std::vector<ToolCopy>& after,
                   const std::optional<std::string>& expected_version);

bool outcome_success(Outcome outcome);

// "installed", "updated", …, "cancelled".
const char* outcome_text(Outcome outcome);
std::optional<Outcome> outcome_from_text(std::string_view text);
// "install", "uninstall", "update", "downgrade", "reinstall", "rollback".
const char* task_kind_text(TaskKind kind);
std::optional<TaskKind> task_kind_from_text(std::string_view text);
// "vendor_unreachable", "npm_eacces", "pip_externally_managed", "npm_ebadengine".
const char* hint_text(Hint hint);
std::optional<Hint> hint_from_text(std::string_view text);

// The history's older word for an outcome: "succeeded", "failed",
// "cancelled" or "unverified".
const char* record_outcome(Outcome outcome);

// Looks through a task's lines of standard error for what commonly goes
// wrong; cheap enough to see every line of a chatty install.
class HintScanner {
 public:
  void scan(std::string_view lines);
  std::vector<Hint> hints() const;

 private:
  bool seen_[4] = {false, false, false, false};
};

}  // namespace orvanta
