// Secrets drawn from the operating system's own random source, never from a
// seeded generator of this process.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace orvanta::platform {

// `count` bytes from the system's source (getrandom on Linux, the
// system-preferred generator on Windows). The error is the system text.
Result<std::string> random_bytes(std::size_t count);

}  // namespace orvanta::platform
