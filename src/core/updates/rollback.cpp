#include "core/updates/rollback.hpp"

namespace orvanta {

std::optional<Rollback> last_rollback(History& history, const std::string& tool_id) {
  const auto records = history.list(kHistoryMaxTasks);
  return records ? rollback_in(records.value(), tool_id) : std::nullopt;
}

std::optional<Rollback> rollback_in(const std::vector<HistoryRecord>& newest_first,
                                    const std::string& tool_id) {
  for (const HistoryRecord& r : newest_first) {
    // Every move between versions counts (a roll back too, which a second
    // roll back undoes); installs and uninstalls are no move.
    const bool moved = r.kind == "update" || r.kind == "downgrade" || r.kind == "rollback";
    if (r.tool_id != tool_id || !moved || r.outcome != "succeeded") continue;
    if (!r.from_version || !r.to_version) continue;
    const auto from = parse_version(*r.from_version), to = parse_version(*r.to_version);
    // A reinstall of the same version changed nothing to undo.
    if (!from || !to || compare_versions(*from, *to) == 0) continue;
    return Rollback{*from, *to};
  }
  return std::nullopt;
}

}  // namespace orvanta
