// Arbitrary bytes as an installed package's package.json (a file anyone with
// access to npm's folder may have written). The reader never crashes and
// answers a version only for the manifest of the package asked for.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/updates/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the package asked for, so both answers are reached.
  const std::string package = data[0] % 2 == 0 ? "@openai/codex" : "x";
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto version = orvanta::manifest_version(text, package);
  if (!version) return 0;
  const nlohmann::json whole = nlohmann::json::parse(text, nullptr, false);
  if (!whole.is_object() || whole.value("name", nlohmann::json()) != package) __builtin_trap();
  const auto written = whole.find("version");
  if (written == whole.end() || !written->is_string()) __builtin_trap();
  const auto again = orvanta::parse_version(written->get<std::string>());
  if (!again || orvanta::compare_versions(*again, *version) != 0) __builtin_trap();
  return 0;
}
