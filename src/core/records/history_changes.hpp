// Which tools another process changed, from two looks at the history: the
// window refreshes their statuses without being asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/history.hpp"

namespace orvanta {

// The tools of the records in `now` that have ended since `before` was read
// (new records, or records that were running then), in the order of `now`,
// each once. Records of the process `own_pid` are left out: its own tasks
// tell their ends as they happen.
std::vector<std::string> tools_changed(const std::vector<HistoryRecord>& before,
                                       const std::vector<HistoryRecord>& now, std::int64_t own_pid);

}  // namespace orvanta
