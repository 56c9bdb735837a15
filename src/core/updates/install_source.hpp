// Where an installed tool's command came from, in the words the update check
// and the page use for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta {

// Where a command found as `path` and resolved to `resolved` came from, as
// classify_copy says: "npm", "script", "git" or "unknown".
std::string install_source(const std::filesystem::path& path, const std::filesystem::path& resolved,
                           const std::string& package, const std::filesystem::path& home,
                           const std::vector<std::string>& places);

}  // namespace orvanta
