// Where npm puts a global install under its prefix, which differs by OS:
// POSIX keeps packages in <prefix>/lib/node_modules and links commands into
// <prefix>/bin; Windows keeps them in <prefix>\node_modules with the command
// shims (codex.cmd) in the prefix itself.
#pragma once

#include <filesystem>

namespace orvanta::platform {

// The packages' folder, relative to the prefix.
std::filesystem::path npm_modules_subfolder();

// Whether the command shims lie in the prefix itself, beside the packages'
// folder (rather than as links into it, in a folder of their own).
bool npm_shims_in_prefix();

// The folder a global install writes into: the packages' folder on POSIX,
// the prefix on Windows (shims and packages).
std::filesystem::path npm_install_folder(const std::filesystem::path& prefix);

}  // namespace orvanta::platform
