/*
 * Parses a package.json and gives its version only when it names the expected package; the file
 * reader adds a size limit and passes the text on.
 */
#include "core/updates/manifest.hpp"

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace orvanta {

std::optional<Version> manifest_version(std::string_view text, const std::string& package) {
  const nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  const auto name = m.find("name");
  // The name is checked before the version, so another package's manifest in the same place cannot
  // lend its version to this one.
  if (name == m.end() || !name->is_string() || name->get<std::string>() != package)
    return std::nullopt;
  const auto version = m.find("version");
  if (version == m.end() || !version->is_string()) return std::nullopt;
  return parse_version(version->get<std::string>());
}

std::optional<Version> read_manifest_version(const std::filesystem::path& manifest, const std::string& package) {
  // Not a file of ours: a FIFO or a device there must not hold the check.
  const Result<std::string> text = platform::read_regular_file(manifest, kMaxManifestSize);
  if (!text) return std::nullopt;
  return manifest_version(text.value(), package);
}

}  // namespace orvanta
