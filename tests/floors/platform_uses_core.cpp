// Refused: the platform floor reaching up into the core.
#include "core/tasks/state.hpp"
