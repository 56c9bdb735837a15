/*
 * Passes the command's paths, package and known places to classify_copy and returns the text for
 * the source it finds.
 */
#include "core/updates/install_source.hpp"

#include "core/inspect/copies.hpp"

namespace orvanta {

namespace fs = std::filesystem;

std::string install_source(const fs::path& path, const fs::path& resolved, const std::string& package,
                           const fs::path& home, const std::vector<std::string>& places) {
  return copy_source_text(classify_copy(path, resolved, package, home, places).source);
}

}  // namespace orvanta
