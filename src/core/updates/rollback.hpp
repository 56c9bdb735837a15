// What a roll back undoes: the tool's last update that moved its version,
// read from the history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/history.hpp"
#include "core/versions/version.hpp"

namespace orvanta {

// What undoing the tool's last succeeded update that changed its version
// means: going back to the version it updated from.
struct Rollback {
  Version back_to;  // the update's from_version
  Version undone;   // the update's to_version
};
std::optional<Rollback> last_rollback(History& history, const std::string& tool_id);
// The same, from records newest first.
std::optional<Rollback> rollback_in(const std::vector<HistoryRecord>& newest_first,
                                    const std::string& tool_id);

}  // namespace orvanta
