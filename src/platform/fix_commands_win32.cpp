// cmd's words: the command prompt is where a Windows user pastes a command
// that starts with a program's name, and its quoting is also read the same
// way by PowerShell for the plain paths a profile has.
#include "platform/fix_commands.hpp"

namespace orvanta::platform {

// Double quotes keep blanks, "&", "^" and parentheses as they are; no file
// name holds a double quote. cmd expands "%NAME%" even inside them, but
// leaves a name it does not know as written at its prompt: each "%" stands
// between the quotes ("a"%"b"), so every name it could read begins with a
// quote and is none. A program's own reading of its line takes backslashes
// before a quote as escaping it: those are doubled.
std::string shell_word(std::string_view text) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  const auto close_quote = [&] {
    out.append(backslashes, '\\');  // the run already written, once more
    backslashes = 0;
    out += '"';
  };
  for (char c : text) {
    if (c == '%') {
      close_quote();
      out += "%\"";
      continue;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  close_quote();
  return out;
}

std::string remove_file_command(const std::string& path) { return "del " + shell_word(path); }

// setx keeps it in the user's environment for every later console; the
// console it runs in keeps its own.
std::string set_variable_command(const std::string& name) { return "setx " + name + " \"<your key>\""; }

// npm's global folder on Windows is %APPDATA%\npm, the user's own already.
std::optional<std::string> user_npm_prefix_command() { return std::nullopt; }

std::optional<std::string> keep_to_user_command(const std::string&, bool) { return std::nullopt; }

std::optional<std::string> install_prerequisite_command(std::string_view name) {
  if (name == "Node.js") return "winget install OpenJS.NodeJS.LTS";
  if (name == "Python") return "winget install Python.Python.3.12";
  if (name == "Git") return "winget install Git.Git";
  return std::nullopt;
}

}  // namespace orvanta::platform
