// An installed npm package's package.json, read for the one thing the update
// check needs from it: which version of which package it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/versions/version.hpp"

namespace orvanta {

// The `version` of the manifest `text` when its `name` is `package`; nothing
// for any other manifest, a version that cannot be read, or text that is no
// JSON object.
std::optional<Version> manifest_version(std::string_view text, const std::string& package);

}  // namespace orvanta
