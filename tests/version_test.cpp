/*
 * Pins down how versions are found in free text, parsed strictly and ordered. Extraction and
 * parsing are checked through small helpers that turn a result back into text, so each table row
 * compares plain optional strings. Ordering is checked on parsed values directly, by the sign of
 * the comparison.
 */
#include "core/versions/version.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// An empty optional stands for no version, so a row expecting none fails if anything is found, and
// the reverse.
std::optional<std::string> found(std::string_view text) {
  const auto v = find_version(text);
  return v ? std::optional<std::string>(version_text(*v)) : std::nullopt;
}

std::optional<std::string> parsed(std::string_view text) {
  const auto v = parse_version(text);
  return v ? std::optional<std::string>(version_text(*v)) : std::nullopt;
}

TEST(Version, FoundInsideVerificationText) {
  const struct {
    const char* text;
    std::optional<std::string> version;
  } cases[] = {
      {"2.1.347 (Claude Code)", "2.1.347"},
      {"codex-cli 0.177.3", "0.177.3"},
      {"v1.2.3", "1.2.3"},
      {"V1.2.3\n", "1.2.3"},
      {"qwen 0.0.14-nightly.20251001", "0.0.14-nightly.20251001"},
      {"tool 1.2.3+build.5 ready", "1.2.3"},
      {"opencode version 0.15.2.", "0.15.2"},
      {"Python 3.12.1", "3.12.1"},
      {"python3 3.11", "3.11"},          // the 3 glued to a name is not a version
      {"hermes 7 (build 2.0.1)", "2.0.1"},  // a dotted version beats a bare number
      {"release 42", "42"},
      {"1.2.3-", "1.2.3"},                // a lone hyphen starts no pre-release
      {"x1.2.3 y", std::nullopt},
      {"1.2x", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
      {"not installed", std::nullopt},
      {"99999999999999999999.1", std::nullopt},  // past 64 bits
      {"\xff\xfe 1.0 \xc3", "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.version) << c.text;
}

// Unlike the search, parsing tolerates nothing around the version: "1.2.3-" yields 1.2.3 when
// searched but nothing here. A build suffix is accepted yet left out of the text, so
// "2.0.0-rc-1+sha.abc" gives "2.0.0-rc-1".
TEST(Version, ParsedOnlyWhenTheWholeTextIsOne) {
  const struct {
    const char* text;
    std::optional<std::string> version;
  } cases[] = {
      {"1.2.3", "1.2.3"},
      {"v0.177.3", "0.177.3"},
      {"2.0.0-beta.1", "2.0.0-beta.1"},
      {"2.0.0-rc-1+sha.abc", "2.0.0-rc-1"},
      {"10", "10"},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3-beta..1", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"latest", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.version) << c.text;
}

// Numeric parts must compare as numbers: as text, beta.11 would sort before beta.2. The last row
// holds the two largest 64-bit values, which a conversion to double would round to the same
// number.
TEST(Version, Ordering) {
  // Each row: a < b. Both directions and self-equality are checked.
  const struct {
    const char* a;
    const char* b;
  } less[] = {
      {"1.2.3", "1.2.4"},
      {"1.2.9", "1.2.10"},
      {"1.9.0", "1.10.0"},
      {"0.177.3", "2.1.347"},
      {"1.2", "1.2.1"},
      {"2.0.0-beta.1", "2.0.0"},
      {"2.0.0-alpha", "2.0.0-alpha.1"},
      {"2.0.0-alpha.1", "2.0.0-alpha.beta"},
      {"2.0.0-beta.2", "2.0.0-beta.11"},
      {"2.0.0-beta.11", "2.0.0-rc.1"},
      {"1.9.9", "2.0.0-rc.1"},
      {"18446744073709551614", "18446744073709551615"},
  };
  for (const auto& c : less) {
    const auto a = parse_version(c.a), b = parse_version(c.b);
    // Ends the test if either side fails to parse, since the comparisons below dereference both
    // optionals.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_LT(compare_versions(*a, *b), 0) << c.a << " < " << c.b;
    EXPECT_GT(compare_versions(*b, *a), 0) << c.b << " > " << c.a;
    EXPECT_EQ(compare_versions(*a, *a), 0) << c.a;
  }
  // Different spellings that must tie: a leading v and build suffixes carry no weight, a missing
  // part counts as zero (1.2 equals 1.2.0), and beta.01 equals beta.1.
  const struct {
    const char* a;
    const char* b;
  } equal[] = {
      {"1.2.3", "v1.2.3"},
      {"1.2.3+build.1", "1.2.3+build.2"},
      {"1.2", "1.2.0"},
      {"1.0.0-beta.01", "1.0.0-beta.1"},
  };
  for (const auto& c : equal) {
    const auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), 0) << c.a << " = " << c.b;
  }
}

}  // namespace
}  // namespace orvanta
