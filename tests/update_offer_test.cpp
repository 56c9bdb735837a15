// Which version is offered, from a registry answer, a policy and a clock.
#include <gtest/gtest.h>

#include "core/updates.hpp"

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
    EXPECT_EQ(info.error(), "npm gave a malformed answer");
  }
  // No "time" at all: the latest is known, nothing can be offered.
  const auto bare = read_package_info(R"({"dist-tags": {"latest": "1.2.3"}})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(version_text(bare.value().latest), "1.2.3");
  EXPECT_TRUE(bare.value().releases.empty());
}

TEST(UpdateOffer, RegistryTimes) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;  // since 1970
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-03-01T00:00:00.5Z", 951868800},
      {"2026-06-30T12:00:00.000Z", 1782820800},
      {"2024-02-29T23:59:59.999Z", 1709251199},
      {"2026-06-30T12:00:00", std::nullopt},
      {"2026-06-30T12:00:00+02:00", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-06-30 12:00:00Z", std::nullopt},
      {"2026-06-30T12:00:00.Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = read_utc_time(c.text);
    EXPECT_EQ(t ? std::optional<std::int64_t>(
                      duration_cast<seconds>(t->time_since_epoch()).count())
                : std::nullopt,
              c.seconds)
        << c.text;
  }
}

}  // namespace
}  // namespace orvanta
