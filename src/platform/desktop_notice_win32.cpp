#include "platform/desktop_notice.hpp"

namespace orvanta::platform {

// Windows shows a program's notices through the notification area of a
// window it owns; the background check has none, so it says so and the
// check's own output and exit status remain its answer.
Result<std::unique_ptr<NoticeService>> NoticeService::connect() {
  return Err{
      ErrorCode::NotifyFailed,
      "Desktop notifications are not sent on Windows: the check's output says what it found"};
}

}  // namespace orvanta::platform
