/*
 * Fills a string from getrandom, advancing past the bytes each call delivers, since one call may
 * return fewer than asked.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/process.hpp"

namespace orvanta::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = ::getrandom(out.data() + done, count - done, 0);
    // A signal interrupted the call before it delivered anything; ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{ErrorCode::IoError, os_error_text(errno)};
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace orvanta::platform
