// Arbitrary bytes as a registry's answer to a package request: a mirror or a
// proxy on plain http may send anything. The reader never crashes, accepts
// only JSON, and reads what a JSON object built whole says of `latest`.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/updates/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const auto info = orvanta::read_package_info(document);
  const nlohmann::json whole = nlohmann::json::parse(document, nullptr, false);
  if (info) {
    if (!whole.is_object()) __builtin_trap();  // accepted what is no JSON object
    const auto tags = whole.find("dist-tags");
    if (tags == whole.end() || !tags->is_object()) __builtin_trap();
    const auto latest = tags->find("latest");
    if (latest == tags->end() || !latest->is_string()) __builtin_trap();
    const auto parsed = orvanta::parse_version(latest->get<std::string>());
    if (!parsed || orvanta::compare_versions(*parsed, info.value().latest) != 0) __builtin_trap();
    for (const orvanta::Release& r : info.value().releases) {
      // Every release has a publish time in the document under its own name.
      const auto times = whole.find("time");
      if (times == whole.end() || !times->is_object()) __builtin_trap();
      bool named = false;
      for (const auto& [name, when] : times->items()) {
        const auto v = orvanta::parse_version(name);
        if (v && orvanta::compare_versions(*v, r.version) == 0 && when.is_string()) named = true;
      }
      if (!named) __builtin_trap();
    }
  }
  return 0;
}
