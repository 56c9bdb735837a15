/*
 * Maps a prerequisite's exact, case-sensitive name to the Homebrew command that installs it, or to
 * nullopt.
 */
#include "platform/fix_commands.hpp"

namespace orvanta::platform {

std::optional<std::string> install_prerequisite_command(std::string_view name) {
  if (name == "Node.js") return "brew install node";
  if (name == "Python") return "brew install python";
  if (name == "Git") return "brew install git";
  return std::nullopt;
}

}  // namespace orvanta::platform
