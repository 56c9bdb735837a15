// Refused: the core reaching up into the window.
#include "shell/scheme.hpp"
