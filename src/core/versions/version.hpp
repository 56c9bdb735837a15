// Versions as the tools and npm write them: reading one out of a tool's
// --version text or a registry answer, and ordering two of them. Pure: no
// I/O, nothing shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

struct Version {
  std::vector<std::uint64_t> numbers;  // at least one
  std::string prerelease;              // empty for a release; build suffixes are dropped
};

// The whole text is one version: an optional "v", dot-separated decimal
// numbers, an optional "-pre.release" and an optional "+build".
std::optional<Version> parse_version(std::string_view text);

// The first version standing as a word of its own inside a tool's output
// ("2.1.347 (Claude Code)", "codex-cli 0.177.3"), preferring one with a dot
// over a bare number; nothing when there is none.
std::optional<Version> find_version(std::string_view text);

// Negative, zero or positive. Missing numbers count as 0 ("1.2" equals
// "1.2.0"); a pre-release is lower than its release, and pre-releases compare
// identifier by identifier, numbers numerically and below words.
int compare_versions(const Version& a, const Version& b);

// "1.2.3" or "1.2.3-beta.1", without the "v" or a build suffix.
std::string version_text(const Version& v);

// Reads the decimal at `pos` and moves `pos` past its digits; nothing when
// there is no digit or it overflows. The version's and the range's readers
// both read their numbers with it.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::size_t& pos);

}  // namespace orvanta
