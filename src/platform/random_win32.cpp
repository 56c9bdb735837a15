/*
 * Fills a string with a single BCryptGenRandom call.
 */
#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>


namespace orvanta::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // The null algorithm handle is valid only together with the system-preferred flag; any nonzero
  // status becomes an error.
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(count),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Err{ErrorCode::IoError, "BCryptGenRandom failed with status " + std::to_string(status)};
  return out;
}

}  // namespace orvanta::platform
