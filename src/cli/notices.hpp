// What the update check tells the desktop: the offers it found, and the
// updates it installed, each as one notification.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/session.hpp"
#include "platform/desktop_notice.hpp"

namespace orvanta::cli {

struct NoticeLine {
  std::string name;  // the tool's name
  std::string from;  // "" when not known
  std::string to;
};

platform::DesktopNotice offers_notice(const std::vector<NoticeLine>& offers);
platform::DesktopNotice updated_notice(const std::vector<NoticeLine>& updated);

// Shows the notice. With `answer`, and where the service lets the user act
// on it, waits for the answer (at most kAnswerWait, or until Ctrl-C) and
// starts the window when the user chose the notice itself. `shown` runs once
// the notice is up, before the wait.
Status notify_desktop(
    Session& session, const platform::DesktopNotice& notice, bool answer,
    const std::function<void()>& shown = [] {});

// A background check runs at most once a day: a notice nobody answers in
// that time is long forgotten.
inline constexpr std::chrono::hours kAnswerWait{12};

}  // namespace orvanta::cli
