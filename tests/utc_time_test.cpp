/*
 * Checks the reading of date-time texts into clock instants and the writing of instants as UTC
 * text with milliseconds. One table gives texts with the instant expected, or nothing where the
 * text must be refused, and a small helper splits the clock's count into seconds and nanoseconds
 * for comparison. A second table goes both ways between milliseconds and text. A final sweep
 * writes and rereads instants across the clock's range, so an error in either direction shows up
 * as a mismatch.
 */
#include "base/utc_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace orvanta {
namespace {

using std::chrono::system_clock;

// The edge rows below sit on the limits of libstdc++'s clock, a signed 64-bit
// count of nanoseconds; another clock would move those limits.
static_assert(std::is_same_v<system_clock::duration, std::chrono::nanoseconds>);

// Seconds are rounded down, so nanos is never negative, even before 1970: 23:59:59.999 on the last
// day of 1969 is -1 seconds plus 999000000 nanoseconds, not 0 minus 1000000.
struct Instant {
  std::int64_t seconds;  // since 1970-01-01T00:00:00Z, floored
  std::int64_t nanos;    // 0 to 999999999 past those seconds
  friend bool operator==(const Instant&, const Instant&) = default;
  // Lets the test framework print both parts when a comparison fails.
  friend std::ostream& operator<<(std::ostream& out, const Instant& i) {
    return out << i.seconds << "s+" << i.nanos << "ns";
  }
};

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Split by hand: going through std::chrono::floor would overflow at the
// clock's earliest second.
std::optional<Instant> read(std::string_view text) {
  const auto t = read_utc_time(text);
  if (!t) return std::nullopt;
  const std::int64_t count = t->time_since_epoch().count();
  // Integer division rounds toward zero, so an instant before 1970 can leave a negative remainder,
  // which the next step turns into a floored pair. The earliest count, -9223372036854775808, first
  // gives -9223372036 and -854775808, then -9223372037 and 145224192. No step leaves the 64-bit
  // range.
  Instant i{count / kNanosPerSecond, count % kNanosPerSecond};
  if (i.nanos < 0) {
    i.nanos += kNanosPerSecond;
    --i.seconds;
  }
  return i;
}

// An offset is subtracted to reach UTC: 18:45:41-05:30 lies 19800 seconds after 18:45:41Z, and
// +05:30 as many before it. The clock's limits apply to the instant after that, so a local time on
// 12 April 2262 at +01:00 is still accepted, while 23:00:00-00:48 on the 11th is 23:48 UTC and too
// late. Second 60 reads as the first second of the next minute; 61 is refused.
TEST(UtcTime, Read) {
  const struct {
    const char* text;
    std::optional<Instant> instant;
  } cases[] = {
      // As the registry writes them.
      {"2025-02-25T22:53:18.000Z", Instant{1740523998, 0}},
      {"2026-12-11T18:45:41+00:00", Instant{1797014741, 0}},
      {"2026-05-11T02:06:17+00:00", Instant{1778465177, 0}},
      {"2026-12-11T18:45:41-05:30", Instant{1797034541, 0}},
      {"2026-12-11T18:45:41+05:30", Instant{1796994941, 0}},
      {"2026-12-11T18:45:41.123456789-05:30", Instant{1797034541, 123456789}},
      {"2026-12-11T18:45:41.5Z", Instant{1797014741, 500000000}},
      {"2026-12-11T18:45:41Z", Instant{1797014741, 0}},
      {"2026-12-11T18:45:41.1234567899Z", Instant{1797014741, 123456789}},  // truncated
      {"2026-12-11T18:45:41.000000000000000000000001Z", Instant{1797014741, 0}},
      {"2026-12-11t18:45:41.25z", Instant{1797014741, 250000000}},
      {"2026-12-11 18:45:41Z", Instant{1797014741, 0}},
      {"2026-12-11T18:45:41-00:00", Instant{1797014741, 0}},
      {"2026-01-01T00:30:00+01:00", Instant{1767223800, 0}},  // the day and year before in UTC
      {"2024-02-29T12:00:00Z", Instant{1709208000, 0}},
      {"2000-02-29T00:00:00Z", Instant{951782400, 0}},
      {"2016-12-31T23:59:60Z", Instant{1483228800, 0}},  // leap second
      {"1969-12-31T23:59:59.999Z", Instant{-1, 999000000}},
      {"1970-01-01T00:00:00Z", Instant{0, 0}},
      // The clock's limits.
      {"2262-01-01T00:00:00Z", Instant{9214646400, 0}},
      {"1678-01-01T00:00:00Z", Instant{-9214560000, 0}},
      {"2262-04-11T23:47:16.854775807Z", Instant{9223372036, 854775807}},
      {"2262-04-12T00:47:16.854775807+01:00", Instant{9223372036, 854775807}},
      {"1677-09-21T00:12:43.145224192Z", Instant{-9223372037, 145224192}},
      {"1677-09-20T23:12:43.145224192-01:00", Instant{-9223372037, 145224192}},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"2262-04-11T23:00:00-00:48", std::nullopt},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"1677-09-21T01:12:43.145224191+01:00", std::nullopt},
      {"2999-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59+00:00", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      // Not date-times.
      {"2026-12-11T18:45:41", std::nullopt},
      {"2026-12-11T18:45:41.Z", std::nullopt},
      {"2026-12-11T18:45:41.", std::nullopt},
      {"2026-12-11T18:45:41,5Z", std::nullopt},
      {"2026-12-11T18:45:41Zjunk", std::nullopt},
      {"2026-12-11T18:45:41+00:00 ", std::nullopt},
      {" 2026-12-11T18:45:41Z", std::nullopt},
      {"2026-12-11T18:45:41+0000", std::nullopt},
      {"2026-12-11T18:45:41+00", std::nullopt},
      {"2026-12-11T18:45:41+05:3", std::nullopt},
      {"2026-12-11T18:45:41+24:00", std::nullopt},
      {"2026-12-11T18:45:41+05:60", std::nullopt},
      {"2026-12-11T18:45:41 +05:00", std::nullopt},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"1900-02-29T00:00:00Z", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-00-10T00:00:00Z", std::nullopt},
      {"2026-12-00T00:00:00Z", std::nullopt},
      {"2026-12-11T24:00:00Z", std::nullopt},
      {"2026-12-11T18:60:00Z", std::nullopt},
      {"2026-12-11T18:45:61Z", std::nullopt},
      {"2026-12-11X18:45:41Z", std::nullopt},
      {"2026-12-11T18:45Z", std::nullopt},
      {"26-12-11T18:45:41Z", std::nullopt},
      {"2026-12-1aT18:45:41Z", std::nullopt},
      {"+2026-12-11T18:45:41Z", std::nullopt},
      {"latest", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.instant) << c.text;
}

// Each row is checked in both directions, so the text must name exactly the instant it was written
// from. The row for -1 guards against rounding toward zero, which would give the wrong second and
// day. The last two rows are the outermost whole milliseconds that fit into the clock's
// nanoseconds.
TEST(UtcTime, Timestamp) {
  const struct {
    std::int64_t millis;
    const char* text;
  } cases[] = {
      {1797014741123, "2026-12-11T18:45:41.123Z"},
      {1740523998000, "2025-02-25T22:53:18.000Z"},
      {951782400001, "2000-02-29T00:00:00.001Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-9214560000000, "1678-01-01T00:00:00.000Z"},
      {9223372036854, "2262-04-11T23:47:16.854Z"},
      {-9223372036854, "1677-09-21T00:12:43.146Z"},
  };
  for (const auto& c : cases) {
    // Widening to nanoseconds multiplies by a million, so a value one millisecond beyond the last
    // two rows would overflow here.
    const system_clock::time_point when(std::chrono::milliseconds(c.millis));
    EXPECT_EQ(utc_timestamp(when), c.text) << c.millis;
    EXPECT_EQ(read_utc_time(c.text), when) << c.text;
  }
  // Finer parts are cut, not rounded.
  EXPECT_EQ(utc_timestamp(*read_utc_time("2026-12-11T18:45:41.123999999Z")),
            "2026-12-11T18:45:41.123Z");
}

TEST(UtcTime, RoundTripsMillisecondInstants) {
  // A step that is no round number lands on ever different milliseconds,
  // seconds and dates, across the whole range the clock holds.
  constexpr std::int64_t kFirst = -9223372036854, kLast = 9223372036854;
  // About 14.3 days in milliseconds, which makes nearly 15,000 instants over the range: enough to
  // reach every year in it while staying quick.
  constexpr std::int64_t kStep = 1'234'567'891;
  for (std::int64_t ms = kFirst; ms <= kLast; ms += kStep) {
    const system_clock::time_point when(std::chrono::milliseconds{ms});
    const std::string text = utc_timestamp(when);
    // Stops at the first mismatch, since one mistake could otherwise report thousands of instants.
    ASSERT_EQ(read_utc_time(text), when) << ms << " " << text;
  }
}

}  // namespace
}  // namespace orvanta
