/*
 * Derives the install folder from the modules subfolder, so the two cannot disagree.
 */
#include "platform/npm_layout.hpp"

namespace orvanta::platform {

std::filesystem::path npm_modules_subfolder() { return std::filesystem::path("lib") / "node_modules"; }

bool npm_shims_in_prefix() { return false; }

// /usr/local gives /usr/local/lib/node_modules; an empty prefix gives a relative path.
std::filesystem::path npm_install_folder(const std::filesystem::path& prefix) {
  return prefix / npm_modules_subfolder();
}

}  // namespace orvanta::platform
