// Arbitrary bytes as a bundle file (one that came from someone else). The
// reader never crashes, refuses with a reason, and what it accepts is
// written back as a file that reads as the same bundle, with every version
// a version.
#include <cstdint>
#include <string>

#include "core/bundles/bundle.hpp"
#include "core/versions/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const orvanta::BundleRead read = orvanta::read_bundle(text);
  if (read.bundle.has_value() == read.fault.has_value()) __builtin_trap();
  if (read.fault) {
    if (read.fault->reason.empty() || orvanta::bundle_fault_message(*read.fault).empty()) __builtin_trap();
    return 0;
  }
  for (const orvanta::BundleTool& tool : read.bundle->tools) {
    const auto version = orvanta::parse_version(tool.version);
    if (!version || orvanta::version_text(*version) != tool.version) __builtin_trap();
  }
  const std::string written = orvanta::bundle_text(*read.bundle);
  const orvanta::BundleRead again = orvanta::read_bundle(written);
  if (!again.bundle || orvanta::bundle_text(*again.bundle) != written) __builtin_trap();
  return 0;
}
