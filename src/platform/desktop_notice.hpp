// A notification on the user's desktop from a program without a window (the
// background check): sent, and the user's answer to it awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace orvanta::platform {

struct DesktopNotice {
  std::string summary;
  std::string body;          // plain text: escaped where the service reads markup
  std::string action_label;  // the default action's words; empty: no action
};

// One connection to the desktop's notification service (on Linux
// org.freedesktop.Notifications on the session bus).
class NoticeService {
 public:
  // NotifyFailed when there is no session bus or no service on it. A session
  // without a bus address is never given one of its own: that bus would
  // outlive this process.
  static Result<std::unique_ptr<NoticeService>> connect();
  virtual ~NoticeService() = default;

  // Shows the notice; its id.
  virtual Result<std::uint32_t> show(const DesktopNotice& notice) = 0;
  // Whether the service lets the user choose an action at all.
  virtual bool offers_actions() = 0;
  // Waits until the user chose the notice's default action (true), closed it,
  // `limit` passed or `stop` (asked a few times a second) said so (false). Only the service itself
  // is listened to: a signal of the same name from another peer on the bus is ignored.
  virtual bool wait_for_default_action(std::uint32_t id, std::chrono::milliseconds limit,
                                       const std::function<bool()>& stop) = 0;
};

}  // namespace orvanta::platform
