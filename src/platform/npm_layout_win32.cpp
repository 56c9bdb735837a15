/*
 * Gives fixed answers without looking at the disk.
 */
#include "platform/npm_layout.hpp"

namespace orvanta::platform {

std::filesystem::path npm_modules_subfolder() { return "node_modules"; }

bool npm_shims_in_prefix() { return true; }

// The modules subfolder alone would miss the shims beside it.
std::filesystem::path npm_install_folder(const std::filesystem::path& prefix) { return prefix; }

}  // namespace orvanta::platform
