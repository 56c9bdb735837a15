#include "base/utc_time.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace orvanta {
namespace {

using Clock = std::chrono::system_clock;

// The range check below works in whole seconds plus ticks, which needs a
// clock counting decimal fractions of a second in a signed 64-bit number.
static_assert(Clock::period::num == 1, "system_clock ticks are not fractions of a second");
static_assert(std::numeric_limits<Clock::rep>::is_signed &&
                  std::numeric_limits<Clock::rep>::digits == 63,
              "system_clock does not count in a signed 64-bit number");

constexpr std::int64_t kTicksPerSecond = Clock::period::den;

constexpr int decimal_digits_of_tick() {
  int digits = 0;
  for (std::int64_t scale = 1; scale < kTicksPerSecond; scale *= 10) ++digits;
  return digits;
}
constexpr int kFractionDigits = decimal_digits_of_tick();

constexpr std::int64_t power_of_ten(int exponent) {
  std::int64_t p = 1;
  for (int i = 0; i < exponent; ++i) p *= 10;
  return p;
}
static_assert(power_of_ten(kFractionDigits) == kTicksPerSecond,
              "system_clock ticks are not a decimal fraction of a second");

// The earliest and latest instants the clock holds, each as whole seconds
// (floored) and the ticks past them, so a date can be checked against them
// before any multiplication that could overflow.
constexpr std::int64_t kMaxCount = std::numeric_limits<Clock::rep>::max();
constexpr std::int64_t kMinCount = std::numeric_limits<Clock::rep>::lowest();
constexpr std::int64_t kMaxSeconds = kMaxCount / kTicksPerSecond;
constexpr std::int64_t kMaxTicks = kMaxCount % kTicksPerSecond;
constexpr std::int64_t kMinSeconds =
    kMinCount / kTicksPerSecond - (kMinCount % kTicksPerSecond != 0);
constexpr std::int64_t kMinTicks =
    kMinCount % kTicksPerSecond == 0 ? 0 : kMinCount % kTicksPerSecond + kTicksPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Year, month and day of a count of days since 1970-01-01 (Howard Hinnant's
// civil_from_days).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
  if (pos > text.size() || count > text.size() - pos) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

bool is_leap_year(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// "+05:30" or "-00:00" at `pos` as signed seconds east of UTC; advances `pos`.
std::optional<std::int64_t> read_offset(std::string_view text, std::size_t& pos) {
  const char sign = text[pos];
  unsigned hours, minutes;
  if (!read_digits(text, pos + 1, 2, hours) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
      !read_digits(text, pos + 4, 2, minutes) || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  pos += 6;
  const std::int64_t seconds = (static_cast<std::int64_t>(hours) * 60 + minutes) * 60;
  return sign == '-' ? -seconds : seconds;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && (a < 0));
}

}  // namespace

std::optional<Clock::time_point> read_utc_time(std::string_view text) {
  unsigned y, mo, d, h, mi, s;
  if (text.size() < 20 || !read_digits(text, 0, 4, y) || text[4] != '-' ||
      !read_digits(text, 5, 2, mo) || text[7] != '-' || !read_digits(text, 8, 2, d) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !read_digits(text, 11, 2, h) ||
      text[13] != ':' || !read_digits(text, 14, 2, mi) || text[16] != ':' ||
      !read_digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t ticks = 0;
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    int kept = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      if (kept < kFractionDigits) {
        ticks = ticks * 10 + (text[pos] - '0');
        ++kept;
      }
    }
    if (pos == start) return std::nullopt;
    for (; kept < kFractionDigits; ++kept) ticks *= 10;
  }
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const auto east = read_offset(text, pos);
    if (!east) return std::nullopt;
    offset = *east;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 60) {
    return std::nullopt;
  }
  // Four-digit years keep this far inside 64 bits; only the clock's range is at stake.
  const std::int64_t seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
  if (seconds > kMaxSeconds || (seconds == kMaxSeconds && ticks > kMaxTicks) ||
      seconds < kMinSeconds || (seconds == kMinSeconds && ticks < kMinTicks)) {
    return std::nullopt;
  }
  // Before the epoch, counting from the next second up keeps seconds * ticks
  // per second inside the clock's range even at its earliest second.
  const std::int64_t count = seconds >= 0
                                 ? seconds * kTicksPerSecond + ticks
                                 : (seconds + 1) * kTicksPerSecond - (kTicksPerSecond - ticks);
  return Clock::time_point(Clock::duration(count));
}

std::string utc_second_text(std::int64_t seconds) {
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  // Room for any year a 64-bit count of seconds can name.
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

void append_utc_millis(std::string& out, std::int64_t ms) {
  std::int64_t part = ms % 1000;
  if (part < 0) part += 1000;
  out += static_cast<char>('0' + part / 100);
  out += static_cast<char>('0' + part / 10 % 10);
  out += static_cast<char>('0' + part % 10);
  out += 'Z';
}

std::string utc_timestamp(Clock::time_point when) {
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  std::string text = utc_second_text(floor_div(ms, 1000));
  append_utc_millis(text, ms);
  return text;
}

}  // namespace orvanta
