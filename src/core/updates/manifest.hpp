// An installed npm package's package.json, read for the one thing the update
// check needs from it: which version of which package it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/versions/version.hpp"

namespace orvanta {

// The `version` of the manifest `text` when its `name` is `package`; nothing
// for any other manifest, a version that cannot be read, or text that is no
// JSON object.
std::optional<Version> manifest_version(std::string_view text, const std::string& package);

// The biggest package.json read for an installed version.
inline constexpr std::size_t kMaxManifestSize = std::size_t{1} << 20;

// The version in an installed package's manifest, when it is the manifest of
// `package`.
std::optional<Version> read_manifest_version(const std::filesystem::path& manifest,
                                             const std::string& package);

}  // namespace orvanta
