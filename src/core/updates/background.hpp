// The update check while the window is closed: which offers were last
// announced on the desktop, so that the same offers are announced once, and
// the schedule that runs the check (platform/background_checks.hpp).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/updates/update_check.hpp"
#include "platform/background_checks.hpp"

namespace orvanta {

struct OfferedUpdate {
  std::string tool_id;
  std::string installed;  // the version installed, "" when it could not be read
  std::string offered;
};

// The updates the checks offer, in their order.
std::vector<OfferedUpdate> offers_in(const std::vector<UpdateCheck>& checks);

// The offers last announced, from the state folder; none when nothing was
// announced yet or the file cannot be read (then the offers are announced
// again, which loses nothing).
std::vector<OfferedUpdate> read_announced_offers();
Status write_announced_offers(const std::vector<OfferedUpdate>& offers);

// Whether `offers` hold a tool and version that `announced` does not: an
// offer that went away (the tool was updated) is nothing to tell, a newer
// version of an announced tool is.
bool has_news(const std::vector<OfferedUpdate>& offers,
              const std::vector<OfferedUpdate>& announced);

using platform::BackgroundChecks;
BackgroundChecks get_background_checks();
Result<BackgroundChecks> set_background_checks(bool on, bool at_login);

}  // namespace orvanta
