#include "platform/fix_commands.hpp"

namespace orvanta::platform {

// Single quotes keep everything as it is but a single quote, which is ended,
// escaped and begun again.
std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string remove_file_command(const std::string& path) { return "rm " + shell_word(path); }

std::string set_variable_command(const std::string& name) { return "export " + name + "=<your key>"; }

std::optional<std::string> user_npm_prefix_command() { return "npm config set prefix ~/.local"; }

std::optional<std::string> keep_to_user_command(const std::string& place, bool anyone) {
  return anyone ? "chmod o-w " + shell_word(place) : "sudo chown \"$(id -un)\" " + shell_word(place);
}

}  // namespace orvanta::platform
