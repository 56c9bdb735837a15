// Which version is offered, from a registry answer, a policy and a clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/utc_time.hpp"
#include "core/updates/updates.hpp"

namespace orvanta {
namespace {

using namespace std::chrono;

// Publish times relative to `kNow`, in days, as the registry would write them.
const system_clock::time_point kNow = *read_utc_time("2026-06-30T12:00:00.000Z");

// dist-tags latest 2.3.0; releases up to 3.0.0-beta.1 with their ages.
constexpr const char* kAnswer = R"({
  "dist-tags": {"latest": "2.3.0", "next": "3.0.0-beta.1"},
  "time": {
    "created": "2024-01-01T00:00:00.000Z",
    "modified": "2026-06-30T00:00:00.000Z",
    "2.0.0": "2026-05-01T12:00:00.000Z",
    "2.1.0": "2026-06-10T12:00:00.000Z",
    "2.2.0": "2026-06-23T12:00:00.000Z",
    "2.2.1-rc.1": "2026-06-24T12:00:00.000Z",
    "2.3.0": "2026-06-29T12:00:00.000Z",
    "3.0.0-beta.1": "2026-06-30T11:00:00.000Z",
    "2.4.0": "2026-06-30T11:30:00.000Z",
    "9.9.9": "not a time"
  }
})";

TEST(UpdateOffer, PolicyTable) {
  const auto package = read_package_info(kAnswer);
  ASSERT_TRUE(package) << package.error();
  const struct {
    const char* installed;
    UpdatePolicy policy;
    std::optional<std::string> offered;
  } cases[] = {
      {"2.0.0", {}, "2.3.0"},                        // latest, never 2.4.0 beyond it
      {"2.3.0", {}, std::nullopt},                   // up to date
      {"2.4.0", {}, std::nullopt},                   // newer than latest
      {"2.2.0", {}, "2.3.0"},                        // the rc between is no candidate
      {"2.0.0", {std::nullopt, true, 0}, std::nullopt},  // ignored
      {"2.0.0", {"2.3.0", false, 0}, "2.2.0"},       // skipped latest: the one before
      {"2.0.0", {"v2.3.0", false, 0}, "2.2.0"},      // the skip is a version, not a text
      {"2.0.0", {"garbage", false, 0}, "2.3.0"},
      {"2.0.0", {std::nullopt, false, 1}, "2.3.0"},  // 2.3.0 is exactly one day old
      {"2.0.0", {std::nullopt, false, 2}, "2.2.0"},
      {"2.0.0", {std::nullopt, false, 7}, "2.2.0"},
      {"2.0.0", {std::nullopt, false, 8}, "2.1.0"},
      {"2.0.0", {std::nullopt, false, 60}, std::nullopt},
      {"2.0.0", {std::nullopt, false, 18446744073709551615u}, std::nullopt},
      {"2.2.0", {"2.3.0", false, 0}, std::nullopt},
      {"1.0.0-beta.1", {}, "2.3.0"},
  };
  for (const auto& c : cases) {
    const auto installed = parse_version(c.installed);
    ASSERT_TRUE(installed) << c.installed;
    const auto offer = offered_version(*installed, package.value(), c.policy, kNow);
    EXPECT_EQ(offer ? std::optional<std::string>(version_text(*offer)) : std::nullopt, c.offered)
        << c.installed << " skip=" << c.policy.skip_version.value_or("-")
        << " ignore=" << c.policy.ignore_updates << " days=" << c.policy.min_release_age_days;
  }
}

TEST(UpdateOffer, MalformedAnswers) {
  for (const char* answer : {"", "not json", "[]", "{}", R"({"dist-tags": {}})",
                             R"({"dist-tags": {"latest": 3}})",
                             R"({"dist-tags": {"latest": "soon"}})",
                             R"({"dist-tags": "2.0.0"})"}) {
    const auto info = read_package_info(answer);
    ASSERT_FALSE(info) << answer;
    EXPECT_EQ(info.error(), "The package registry gave a malformed answer");
  }
  // No "time" at all: the latest is known, nothing can be offered.
  const auto bare = read_package_info(R"({"dist-tags": {"latest": "1.2.3"}})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(version_text(bare.value().latest), "1.2.3");
  EXPECT_TRUE(bare.value().releases.empty());
}

// The registry's own answers, trimmed: recent releases are written with
// "+00:00" (Codex's since 0.169.1), some with six fractional digits, older
// ones with milliseconds and "Z"; Codex publishes a pre-release per platform.
TEST(UpdateOffer, RealRegistryAnswers) {
  const UpdatePolicy none;
  const auto now = *read_utc_time("2026-12-16T00:00:00Z");
  const auto node20 = parse_version("20.20.2"), node22 = parse_version("22.12.0");
  struct Case {
    const char* file;
    const char* installed;
    std::optional<Version> node;
    std::optional<std::string> offered;
    std::optional<std::string> held;  // "version reason"
  };
  const Case cases[] = {
      {"@openai_codex.json", "0.170.0", node20, "0.177.3", std::nullopt},
      {"@openai_codex.json", "0.169.0", node20, "0.177.3", std::nullopt},
      {"@anthropic-ai_claude-code.json", "2.1.88", node20, "2.1.348", std::nullopt},
      {"opencode-ai.json", "1.3.0", node20, "1.19.5", std::nullopt},
      // Qwen Code 0.21 and later need Node.js 22.
      {"@qwen-code_qwen-code.json", "0.15.6", node20, "0.15.10", "0.24.4 engine"},
      {"@qwen-code_qwen-code.json", "0.15.10", node20, std::nullopt, "0.24.4 engine"},
      {"@qwen-code_qwen-code.json", "0.15.10", node22, "0.24.4", std::nullopt},
      // Node.js unknown: nothing is held back for it.
      {"@qwen-code_qwen-code.json", "0.15.10", std::nullopt, "0.24.4", std::nullopt},
  };
  for (const Case& c : cases) {
    std::ifstream in(std::filesystem::path(ORVANTA_FIXTURES) / "registry-answers" / c.file);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto info = read_package_info(text);
    ASSERT_TRUE(info) << c.file << ": " << info.error();
    const Offer offer = decide_offer(*parse_version(c.installed), info.value(), none, now, c.node);
    EXPECT_EQ(offer.offered ? std::optional<std::string>(version_text(*offer.offered)) : std::nullopt,
              c.offered)
        << c.file << " " << c.installed;
    EXPECT_EQ(offer.held_back ? std::optional<std::string>(version_text(offer.held_back->version) +
                                                           " " + offer.held_back->reason)
                              : std::nullopt,
              c.held)
        << c.file << " " << c.installed;
  }
}

// Codex's releases pull in their platform's binary as versions of the same
// package ("0.177.3-linux-x64"); such a part has no command and is no
// release to offer, list or install.
TEST(UpdateOffer, PlatformPartsOfAReleaseAreNoReleases) {
  std::ifstream in(std::filesystem::path(ORVANTA_FIXTURES) / "registry-answers" / "@openai_codex.json");
  const auto info = read_package_info(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(info);
  std::vector<std::string> listed;
  for (const Release& r : info.value().releases) listed.push_back(version_text(r.version));
  EXPECT_THAT(listed, ::testing::Contains("0.177.3"));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains(::testing::HasSubstr("-linux-"))));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains(::testing::HasSubstr("-darwin-"))));
  // A version only a foreign package names as its part stays a release.
  const auto other = read_package_info(R"({
    "name": "tool", "dist-tags": {"latest": "1.0.0"},
    "time": {"1.0.0": "2026-01-01T00:00:00.000Z", "1.0.0-linux-x64": "2026-01-01T00:00:00.000Z"},
    "versions": {"1.0.0": {"optionalDependencies": {"x": "npm:other-tool@1.0.0-linux-x64"}},
                 "1.0.0-linux-x64": {}}})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other.value().releases.size(), 2u);
}

TEST(UpdateOffer, PublishTimesOfEveryShapeAreRead) {
  std::ifstream in(std::filesystem::path(ORVANTA_FIXTURES) / "registry-answers" / "@anthropic-ai_claude-code.json");
  const auto info = read_package_info(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(info);
  const std::map<std::string, const char*> expected = {
      {"2.1.348", "2026-12-15T17:10:04.000Z"},  // "+00:00"
      {"2.1.88", "2026-03-31T00:59:04.644Z"},   // ".644000+00:00"
      {"0.2.14", "2025-02-25T22:53:18.000Z"},   // ".000Z"
  };
  std::map<std::string, std::string> got;
  for (const Release& r : info.value().releases) got[version_text(r.version)] = utc_timestamp(r.published);
  for (const auto& [version, time] : expected) EXPECT_EQ(got[version], time) << version;
}

// A publish time past what a time point holds is no time: that release is
// skipped rather than wrapped into the past, where a cooldown would pass it.
TEST(UpdateOffer, AReleaseFromTheFarFutureIsNeverOffered) {
  const auto info = read_package_info(R"({
    "dist-tags": {"latest": "2.5.0"},
    "time": {"2.4.0": "2026-01-01T00:00:00.000Z", "2.5.0": "2999-01-01T00:00:00.000Z"}})");
  ASSERT_TRUE(info);
  ASSERT_EQ(info.value().releases.size(), 1u);
  UpdatePolicy month;
  month.min_release_age_days = 30;
  const auto offer = offered_version(*parse_version("2.0.0"), info.value(), month, kNow);
  ASSERT_TRUE(offer);
  EXPECT_EQ(version_text(*offer), "2.4.0");
}

// The document is read for its members that are used, each as the last of
// its name says it (as a JSON object built whole would hold it); members of
// another type count as missing, and everything else, however it nests, is
// passed over.
TEST(UpdateOffer, OnlyTheMembersUsedAreRead) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    std::string document;
    std::string read;  // "latest: version[engines] …", or "malformed"
  } cases[] = {
      {R"({"dist-tags":{"latest":"1.0.0"},"time":{"1.0.0":"2026-01-01T00:00:00Z"},
          "versions":{"1.0.0":{"engines":{"node":">=18"},"bin":{"x":"x.js"}}}})",
       "1.0.0: 1.0.0[>=18]"},
      // Unread members of any shape and depth, before and after.
      {R"({"readme":)" + deep + R"(,"dist-tags":{"next":[[{}]],"latest":"1.0.0"},
          "time":{"1.0.0":"2026-01-01T00:00:00Z","x":[{"y":[]}]},"users":{"a":{"b":{}}},
          "versions":{"1.0.0":{"scripts":)" +
           deep + R"(,"engines":{"npm":[],"node":"^20"}}}})",
       "1.0.0: 1.0.0[^20]"},
      // The later of two members wins, whatever the earlier one was.
      {R"({"dist-tags":{"latest":"1.0.0"},"dist-tags":{"latest":"2.0.0"},
          "time":{"1.0.0":"2026-01-01T00:00:00Z","2.0.0":"bad","2.0.0":"2026-02-01T00:00:00Z"}})",
       "2.0.0: 1.0.0[] 2.0.0[]"},
      {R"({"dist-tags":{"latest":"2.0.0"},"dist-tags":{"latest":3}})", "malformed"},
      {R"({"dist-tags":{"latest":"2.0.0"},"dist-tags":[]})", "malformed"},
      {R"({"dist-tags":{"latest":"2.0.0"},"time":{"2.0.0":"2026-01-01T00:00:00Z"},"time":[]})",
       "2.0.0:"},
      // Versions: a release must be listed; engines of the last manifest of its name.
      {R"({"dist-tags":{"latest":"2.0.0"},
          "time":{"1.0.0":"2026-01-01T00:00:00Z","2.0.0":"2026-02-01T00:00:00Z"},
          "versions":{"2.0.0":{"engines":{"node":">=16"}},"2.0.0":{"engines":"node 18"}}})",
       "2.0.0: 2.0.0[]"},
      {R"({"dist-tags":{"latest":"2.0.0"},"time":{"2.0.0":"2026-02-01T00:00:00Z"},
          "versions":{"2.0.0":null}})",
       "2.0.0: 2.0.0[]"},
      {R"({"dist-tags":{"latest":"2.0.0"},"time":{"2.0.0":"2026-02-01T00:00:00Z"},
          "versions":{"2.0.0":{"engines":{"node":{"x":1}}}},"versions":"gone"})",
       "2.0.0: 2.0.0[]"},
      // A platform part is known by the package's own name, wherever that comes.
      {R"({"versions":{"1.0.0":{"optionalDependencies":{"a":"npm:pkg@1.0.0-linux","b":7}},
                       "1.0.0-linux":{}},
          "dist-tags":{"latest":"1.0.0"},
          "time":{"1.0.0":"2026-01-01T00:00:00Z","1.0.0-linux":"2026-01-01T00:00:00Z"},
          "name":"pkg"})",
       "1.0.0: 1.0.0[]"},
      {"[" + deep + "]", "malformed"},
      {R"({"dist-tags":{"latest":"1.0.0"},"readme":)" + deep.substr(1), "malformed"},
      {R"({"dist-tags":{"latest":"1.0.0"}} trailing)", "malformed"},
      {R"("text")", "malformed"},
      // A document that parses far larger than it is (a megabyte and more of
      // brackets or blanks in a row) is refused before it is read.
      {R"({"dist-tags":{"latest":"1.0.0"},"readme":)" + std::string(600000, '[') +
           std::string(600000, ']') + "}",
       "malformed"},
      {R"({"dist-tags":)" + std::string(1100000, ' ') + R"({"latest":"1.0.0"}})", "malformed"},
      {R"({"dist-tags":{"latest":"1.0.0"},"readme":")" + std::string(1100000, '[') + "\"}",
       "1.0.0:"},
  };
  for (const auto& c : cases) {
    const auto info = read_package_info(c.document);
    std::string read = "malformed";
    if (info) {
      read = version_text(info.value().latest) + ":";
      for (const Release& r : info.value().releases) {
        read += " " + version_text(r.version) + "[" + r.engines_node.value_or("") + "]";
      }
    }
    EXPECT_EQ(read, c.read) << c.document.substr(0, 300);
  }
}

}  // namespace
}  // namespace orvanta
