// Whether the Node.js found on the system is one a package accepts, read from
// the `engines.node` range in its registry answer. Pure: no I/O, nothing
// shared.
#pragma once

#include <optional>
#include <string_view>

#include "core/versions/version.hpp"

namespace orvanta {

// Whether a Node.js version satisfies an npm `engines.node` range, with npm's
// own rules: "||" between alternatives, spaces between comparators that must
// all hold, partial versions and x-ranges ("20", "20.x", "*"), "^", "~" and
// "a - b". A pre-release Node.js satisfies an alternative only when one of its
// comparators names a pre-release of that same major.minor.patch. Nothing when
// the range cannot be read, which the caller takes as no requirement.
std::optional<bool> node_range_satisfied(std::string_view range, const Version& node);

}  // namespace orvanta
