// Arbitrary bytes as an npmrc (the user's, the global one or npm's own),
// read with ${VAR} expanded. The reader never crashes, and no key or value
// reaches past the line it was written on.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/updates/npm_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvanta::platform::Environment env{{"TOKEN", "s3cr3t"}, {"EMPTY", ""}};
  for (const auto& [key, value] : orvanta::read_npmrc(text, env)) {
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) {
      __builtin_trap();
    }
    if (key.size() > text.size() * 6 + 6 || value.size() > text.size() * 6 + 6) __builtin_trap();
  }
  return 0;
}
