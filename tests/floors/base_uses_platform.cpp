// Refused: the ground floor reaching up into the platform.
#include "platform/process.hpp"
