// Allowed: a floor includes itself and the floors below it.
#include "base/result.hpp"
#include "platform/process.hpp"
