// The update check while the window is closed: a daily schedule of
// `orvanta-cli check --notify --apply` where the system has one (a systemd
// user timer, a scheduled task on Windows), else an entry that checks once
// at each login.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace orvanta::platform {

struct BackgroundChecks {
  bool enabled = false;
  std::string how;                 // "daily", "at_login", or empty when off
  bool daily_available = false;    // this system can run the check daily
  std::string unavailable_reason;  // why not, when it cannot (English)
};

// What runs now. A schedule that cannot be read is said as a reason, not as
// a failure: the checks are off unless something is seen to run them.
BackgroundChecks read_background_checks();

// Turns the checks on (daily; with `at_login`, the login entry instead) or
// off (every way this turns them on is undone). The state as read after the
// change, which is refused when it does not show the change: NoScheduler
// when nothing here can run the check daily, ScheduleFailed when the change
// was refused.
Result<BackgroundChecks> change_background_checks(bool on, bool at_login);

// The program the schedule runs: orvanta-cli beside this executable, else
// orvanta-cli on the PATH.
std::filesystem::path check_program();

}  // namespace orvanta::platform
