// Each tool's doctor: which copy of its command a new terminal runs and what
// that copy hides, what the tool needs of the machine, the catalog methods
// that match how the running copy was installed, and what is wrong, each
// with the exact command that would mend it. Looks only: nothing on the
// machine is changed by a diagnosis.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/inspect/copies.hpp"
#include "core/updates/update_check.hpp"

namespace orvanta {

struct PrerequisiteRow {
  std::string name;
  std::string required;
  std::optional<std::string> found;
  bool ok = false;
};

struct MatchingMethods {
  std::optional<std::size_t> install;    // among this OS's install methods
  std::optional<std::size_t> uninstall;  // among this OS's uninstall methods
  std::optional<std::string> update;     // "npm" or "script"
};

// A finding: a fixed code, "error", "warning" or "info", an English
// sentence, the command that would mend it (shown, never run) and the
// values the sentence is made of, for wording it in another language.
struct Finding {
  std::string code;
  std::string severity;
  std::string message;
  std::optional<std::string> fix;
  std::vector<std::pair<std::string, std::string>> values;
};

struct Diagnosis {
  std::vector<ToolCopy> copies;
  std::vector<PrerequisiteRow> prerequisites;
  MatchingMethods matching;
  std::vector<Finding> findings;
};

// The tool as a new terminal finds it; "Tool not found" for an unknown id.
// Each program it starts is bounded by the probe time limit, the registry
// by `limit`.
// The method source that puts a copy of `source` in place, and the place of
// this OS's method of the tool of that source (npm's own for npm; none for
// a copy of unknown source, or when the tool has no such method).
MethodSource method_source_of(CopySource source);
std::optional<std::size_t> matching_method(const std::string& tool_id, bool install, MethodSource source);

Result<Diagnosis> diagnose_tool(const std::string& tool_id,
                                std::chrono::milliseconds limit = kUpdateCheckTimeLimit);

}  // namespace orvanta
