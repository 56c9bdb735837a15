/*
 * Turns what is known once a task has ended into one Outcome, and holds the tables that give
 * outcomes, task kinds and hints their texts. judge_task settles the exit code first, then
 * compares the copy that ran before with the one that runs now, and looks at versions last. The
 * text functions search the same tables in both directions, so a text must stand in a single row
 * of its table. HintScanner works apart from the verdict: it gathers known marks from standard
 * error, with one flag for each row of kHints.
 */
#include "core/tasks/verdict.hpp"

#include <cstring>

#include "core/versions/version.hpp"

namespace orvanta {
namespace {

struct OutcomeRow {
  Outcome outcome;
  const char* text;
  const char* record;
};

constexpr OutcomeRow kOutcomes[] = {
    {Outcome::Installed, "installed", "succeeded"},
    {Outcome::Updated, "updated", "succeeded"},
    {Outcome::Downgraded, "downgraded", "succeeded"},
    {Outcome::Reinstalled, "reinstalled", "succeeded"},
    {Outcome::RolledBack, "rolled_back", "succeeded"},
    {Outcome::Uninstalled, "uninstalled", "succeeded"},
    {Outcome::Unchanged, "unchanged", "unverified"},
    {Outcome::Hidden, "hidden", "unverified"},
    {Outcome::NotFound, "not_found", "unverified"},
    {Outcome::WrongVersion, "wrong_version", "unverified"},
    {Outcome::Failed, "failed", "failed"},
    {Outcome::Cancelled, "cancelled", "cancelled"},
};

struct KindRow {
  TaskKind kind;
  const char* text;
};

constexpr KindRow kKinds[] = {
    {TaskKind::Install, "install"},     {TaskKind::Uninstall, "uninstall"},
    {TaskKind::Update, "update"},       {TaskKind::Downgrade, "downgrade"},
    {TaskKind::Reinstall, "reinstall"}, {TaskKind::Rollback, "rollback"},
};

// What each hint is known by in a line of standard error, as curl, npm and
// pip write it.
struct HintRow {
  Hint hint;
  const char* text;
  // One mark is enough to give the hint. Places a row leaves out are null pointers, which scan has
  // to pass over.
  const char* marks[3];
};

// The row order is also the index into HintScanner's seen_ and the order hints() answers in. seen_
// has four places, so a fifth row needs a larger array.
constexpr HintRow kHints[] = {
    {Hint::VendorUnreachable,
     "vendor_unreachable",
     {"curl: (6) Could not resolve host", "curl: (7) Failed to connect", "curl: (28) "}},
    {Hint::NpmEacces, "npm_eacces", {"code EACCES", "EACCES: permission denied"}},
    {Hint::PipExternallyManaged, "pip_externally_managed", {"externally-managed-environment"}},
    {Hint::NpmEbadengine, "npm_ebadengine", {"EBADENGINE"}},
};

std::optional<Version> version_of(const ToolCopy& copy) {
  return copy.version ? parse_version(*copy.version) : std::nullopt;
}

// A version that is missing or cannot be parsed on either side is no match, so an unknown version
// does not pass for the wanted one.
bool same_version(const ToolCopy& copy, const std::optional<std::string>& wanted) {
  const auto want = wanted ? parse_version(*wanted) : std::nullopt;
  const auto got = version_of(copy);
  return want && got && compare_versions(*want, *got) == 0;
}

// A copy after the task that was not there before, or was rewritten.
bool is_changed(const ToolCopy& after, const std::vector<ToolCopy>& before) {
  for (const ToolCopy& b : before) {
    if (same_file(after, b)) return false;
  }
  return !after.broken;
}

}  // namespace

Outcome judge_task(TaskKind kind, std::optional<std::int32_t> exit_code,
                   const std::vector<ToolCopy>& before, const std::vector<ToolCopy>& after,
                   const std::optional<std::string>& expected_version) {
  // The copies count only for exit code 0; without an exit code, or with another one, they are not
  // looked at.
  if (!exit_code) return Outcome::Cancelled;
  if (*exit_code != 0) return Outcome::Failed;
  const ToolCopy* was = running_copy(before);
  const ToolCopy* now = running_copy(after);
  if (kind == TaskKind::Uninstall) {
    if (now == nullptr) return Outcome::Uninstalled;
    // The copy that ran is still there, or another one now runs in its place.
    return was != nullptr && same_file(*now, *was) ? Outcome::Unchanged : Outcome::Hidden;
  }
  if (now == nullptr) return Outcome::NotFound;
  // Remembers a new copy that is not the one that runs: the task did write something, but the
  // command does not reach it.
  bool changed_elsewhere = false;
  for (const ToolCopy& c : after) {
    if (!c.runs && is_changed(c, before)) changed_elsewhere = true;
  }
  if (was != nullptr && same_file(*now, *was)) {
    return changed_elsewhere ? Outcome::Hidden : Outcome::Unchanged;
  }
  // With 2.0.0 expected and 1.5.0 running, a new copy of 2.0.0 elsewhere gives Hidden; without
  // such a copy it is WrongVersion.
  if (expected_version && !same_version(*now, expected_version)) {
    for (const ToolCopy& c : after) {
      if (!c.runs && is_changed(c, before) && same_version(c, expected_version)) return Outcome::Hidden;
    }
    return Outcome::WrongVersion;
  }
  // Must come before the version comparison, which would call a rollback from 2.0.0 to 1.9.0
  // Downgraded.
  if (kind == TaskKind::Rollback) return Outcome::RolledBack;
  if (was == nullptr) return Outcome::Installed;
  const auto from = version_of(*was), to = version_of(*now);
  if (!from || !to) return kind == TaskKind::Update ? Outcome::Updated : Outcome::Reinstalled;
  // From here the versions name the outcome, not the kind: 1.2.0 to 1.3.0 is Updated even for a
  // reinstall.
  const int order = compare_versions(*to, *from);
  if (order > 0) return Outcome::Updated;
  if (order < 0) return Outcome::Downgraded;
  return Outcome::Reinstalled;
}

// An outcome added to the enum counts as no success until it is listed here; the list has to agree
// with the "succeeded" rows of kOutcomes.
bool outcome_success(Outcome outcome) {
  switch (outcome) {
    case Outcome::Installed:
    case Outcome::Updated:
    case Outcome::Downgraded:
    case Outcome::Reinstalled:
    case Outcome::RolledBack:
    case Outcome::Uninstalled:
      return true;
    default:
      return false;
  }
}

const char* outcome_text(Outcome outcome) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.outcome == outcome) return row.text;
  }
  return "failed";
}

std::optional<Outcome> outcome_from_text(std::string_view text) {
  for (const OutcomeRow& row : kOutcomes) {
    if (text == row.text) return row.outcome;
  }
  return std::nullopt;
}

// Several outcomes share one word, so it cannot be turned back into an outcome: Hidden and
// NotFound both give "unverified".
const char* record_outcome(Outcome outcome) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.outcome == outcome) return row.record;
  }
  return "failed";
}

const char* task_kind_text(TaskKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row.text;
  }
  return "install";
}

std::optional<TaskKind> task_kind_from_text(std::string_view text) {
  for (const KindRow& row : kKinds) {
    if (text == row.text) return row.kind;
  }
  return std::nullopt;
}

const char* hint_text(Hint hint) {
  for (const HintRow& row : kHints) {
    if (row.hint == hint) return row.text;
  }
  return "";
}

std::optional<Hint> hint_from_text(std::string_view text) {
  for (const HintRow& row : kHints) {
    if (text == row.text) return row.hint;
  }
  return std::nullopt;
}

// Flags are set and not cleared, so hints add up over calls. A mark cut in two by the end of one
// call's text is not found.
void HintScanner::scan(std::string_view lines) {
  for (std::size_t i = 0; i < std::size(kHints); ++i) {
    if (seen_[i]) continue;
    for (const char* mark : kHints[i].marks) {
      if (mark != nullptr && lines.find(mark) != std::string_view::npos) {
        seen_[i] = true;
        break;
      }
    }
  }
}

std::vector<Hint> HintScanner::hints() const {
  std::vector<Hint> found;
  for (std::size_t i = 0; i < std::size(kHints); ++i) {
    if (seen_[i]) found.push_back(kHints[i].hint);
  }
  return found;
}

}  // namespace orvanta
