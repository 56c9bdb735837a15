// Where the application keeps its settings, and how a settings file is
// replaced so that a crash or a full disk never leaves half of one.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace orvanta::platform {

// The application's own settings folder, which may not exist yet: on POSIX
// $XDG_CONFIG_HOME/orvanta (an absolute XDG_CONFIG_HOME only, as the XDG rules
// say), else ~/.config/orvanta; on Windows %APPDATA%\Orvanta. Empty when
// neither is known.
std::filesystem::path config_folder();

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`, creating the folder first. Readers see the old
// file or the new one, never a part. The error is the system text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvanta::platform
