/*
 * Indexes the earlier look by record id, then walks the later one once, collecting tools whose
 * records newly ended.
 */
#include "core/records/history_changes.hpp"

#include <algorithm>
#include <unordered_map>

namespace orvanta {

std::vector<std::string> tools_changed(const std::vector<HistoryRecord>& before,
                                       const std::vector<HistoryRecord>& now, std::int64_t own_pid) {
  std::unordered_map<std::string, const HistoryRecord*> seen;
  // The map points into `before`, so that must outlive it unchanged; of records sharing an id,
  // emplace keeps the first.
  for (const HistoryRecord& r : before) seen.emplace(r.record_id, &r);
  std::vector<std::string> tools;
  for (const HistoryRecord& r : now) {
    if (r.pid == own_pid || r.outcome == "running") continue;
    const auto it = seen.find(r.record_id);
    // Ended before the last look: nothing new.
    if (it != seen.end() && it->second->outcome != "running") continue;
    // Searching the result itself drops repeats while keeping first-seen order.
    if (std::find(tools.begin(), tools.end(), r.tool_id) == tools.end()) tools.push_back(r.tool_id);
  }
  return tools;
}

}  // namespace orvanta
