// The commands the doctor offers as fixes, in the words of the shell a user
// of this system types them into: sh on POSIX, cmd on Windows. They are shown
// to be copied, never run by the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::platform {

// Any text (a path) as one word of that shell, whatever characters it holds.
std::string shell_word(std::string_view text);

// Deletes one file.
std::string remove_file_command(const std::string& path);

// Sets the variable for the user's later sessions, with a placeholder for
// the value ("<your key>").
std::string set_variable_command(const std::string& name);

// Points npm's global installs at a folder of the user's own; none where
// npm's default folder is the user's already (Windows).
std::optional<std::string> user_npm_prefix_command();

// Leaves `place` to this user alone: takes the others' write permission away
// (`anyone`), or makes this user its owner. None where files carry no such
// permission bits (Windows).
std::optional<std::string> keep_to_user_command(const std::string& place, bool anyone);

// Installs a missing prerequisite ("Node.js", "Python", "Git") with this
// system's own package manager; none for another name.
std::optional<std::string> install_prerequisite_command(std::string_view name);

}  // namespace orvanta::platform
