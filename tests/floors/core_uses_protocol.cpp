// Refused: the core reaching up into the wire.
#include "protocol/dispatch.hpp"
