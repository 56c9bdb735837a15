// Instants written as text: the times npm's registry gives for each release
// and the task history's own timestamps. Pure: no time-zone function of the C
// library is involved, nothing shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The instant named by an RFC 3339 date-time ("2025-02-25T22:53:18.000Z",
// "2026-12-11T18:45:41+00:00", "2026-12-11T18:45:41.5-05:30"). Nothing when
// the text is not one, or names an instant system_clock cannot hold (with
// 64-bit nanoseconds, outside about 1677-09-21 to 2262-04-11). Digits finer
// than the clock are dropped; a leap second reads as the next minute's first.
std::optional<std::chrono::system_clock::time_point> read_utc_time(std::string_view text);

// "2026-12-18T09:30:00.000Z": milliseconds, always UTC, so read_utc_time gives
// back the same instant whenever it holds no finer part.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

// utc_timestamp in two parts, for a writer that stamps many lines within one
// second: "2026-12-15T09:00:00." for a count of seconds since 1970, and the
// "123Z" of a count of milliseconds since 1970.
std::string utc_second_text(std::int64_t seconds);
void append_utc_millis(std::string& out, std::int64_t ms);

}  // namespace orvanta
