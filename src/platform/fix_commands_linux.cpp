#include "platform/fix_commands.hpp"

namespace orvanta::platform {

// Debian's packages: the distribution this build is made and tested on.
std::optional<std::string> install_prerequisite_command(std::string_view name) {
  if (name == "Node.js") return "sudo apt-get install nodejs npm";
  if (name == "Python") return "sudo apt-get install python3 python3-venv";
  if (name == "Git") return "sudo apt-get install git";
  return std::nullopt;
}

}  // namespace orvanta::platform
