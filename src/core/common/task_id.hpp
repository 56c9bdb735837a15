// A task's number: unique within one process, counted from 1.
#pragma once

#include <cstdint>

namespace orvanta {

using TaskId = std::uint64_t;

}  // namespace orvanta
