/*
 * Turns text into a Version and puts two of them in order. Reading shares one cursor, `pos`, which
 * each reader moves past what it took: read_version builds on read_decimal and read_identifiers,
 * parse_version then demands that the whole text was used, and find_version retries from each
 * place where a version could start. Ordering compares the numbers first and turns to the
 * pre-release text only on a tie.
 */
#include "core/versions/version.hpp"

#include <algorithm>
#include <limits>

namespace orvanta {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_identifier_char(char c) { return is_alnum(c) || c == '-'; }

// Dot-separated non-empty identifiers of [0-9A-Za-z-], as a pre-release or a
// build suffix is written. Advances `pos` past them.
bool read_identifiers(std::string_view text, std::size_t& pos) {
  for (;;) {
    const std::size_t start = pos;
    while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
    if (pos == start) return false;
    // A dot is taken only when another identifier follows, so "beta.1." stops before its last dot.
    if (pos + 1 < text.size() && text[pos] == '.' && is_identifier_char(text[pos + 1])) {
      ++pos;
      continue;
    }
    return true;
  }
}

// One version starting at `pos`; on success `pos` is just past it. A dot not
// followed by a digit ends the numbers, so a sentence's full stop is left out.
std::optional<Version> read_version(std::string_view text, std::size_t& pos) {
  // `pos` may have moved even when nothing is returned, so a caller that wants to retry must keep
  // its own start. "v1.2.3-beta.1+5" gives {1, 2, 3} and "beta.1"; the "5" is passed over but not
  // kept.
  Version v;
  if (pos < text.size() && (text[pos] == 'v' || text[pos] == 'V')) ++pos;
  for (;;) {
    const auto n = read_decimal(text, pos);
    if (!n) return std::nullopt;
    v.numbers.push_back(*n);
    if (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
      ++pos;
      continue;
    }
    break;
  }
  if (pos + 1 < text.size() && text[pos] == '-' && is_identifier_char(text[pos + 1])) {
    const std::size_t start = ++pos;
    if (!read_identifiers(text, pos)) return std::nullopt;
    v.prerelease = std::string(text.substr(start, pos - start));
  }
  if (pos + 1 < text.size() && text[pos] == '+' && is_identifier_char(text[pos + 1])) {
    ++pos;
    if (!read_identifiers(text, pos)) return std::nullopt;
  }
  return v;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numerically, without a width limit: leading zeros aside, longer is larger.
    const auto strip = [](std::string_view s) {
      const std::size_t first = s.find_first_not_of('0');
      return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    // With leading zeros gone, the longer number is larger: "10" beats "9" by length, and "007"
    // equals "7". At equal length, the text comparison below gives the numeric order too.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_prerelease(std::string_view a, std::string_view b) {
  // An empty string means a release, which ranks above any pre-release of the same numbers.
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  for (;;) {
    const std::size_t ea = a.find('.'), eb = b.find('.');
    const int c = compare_identifier(a.substr(0, ea), b.substr(0, eb));
    if (c != 0) return c;
    // All identifiers so far were equal, so the side that runs out first is lower: "beta" comes
    // before "beta.1".
    if (ea == std::string_view::npos || eb == std::string_view::npos) {
      if (ea == eb) return 0;
      return ea == std::string_view::npos ? -1 : 1;
    }
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

}  // namespace

std::optional<std::uint64_t> read_decimal(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint64_t n = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    const std::uint64_t d = static_cast<std::uint64_t>(text[pos] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 just fits and a 6 is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return n;
}

std::optional<Version> parse_version(std::string_view text) {
  std::size_t pos = 0;
  auto v = read_version(text, pos);
  if (!v || pos != text.size()) return std::nullopt;
  return v;
}

std::optional<Version> find_version(std::string_view text) {
  std::optional<Version> bare;
  for (std::size_t start = 0; start < text.size(); ++start) {
    const char c = text[start];
    if (!is_digit(c) && c != 'v' && c != 'V') continue;
    // Starting inside a word or after a dot would find the tail of something already rejected: in
    // "1.2x" the "2" must not count as a version.
    if (start > 0 && (is_alnum(text[start - 1]) || text[start - 1] == '.')) continue;
    std::size_t pos = start;
    auto v = read_version(text, pos);
    if (!v) continue;
    // A version glued to more letters or digits ("1.2x", "v2beta") is not one.
    if (pos < text.size() && is_alnum(text[pos])) continue;
    // A dotted version wins at once, while the first bare number is only remembered: "build 7,
    // tool 1.4.2" gives 1.4.2.
    if (v->numbers.size() > 1) return v;
    if (!bare) bare = std::move(v);
  }
  return bare;
}

int compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
    const std::uint64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return compare_prerelease(a.prerelease, b.prerelease);
}

std::string version_text(const Version& v) {
  std::string s;
  for (std::size_t i = 0; i < v.numbers.size(); ++i) {
    if (i > 0) s += '.';
    s += std::to_string(v.numbers[i]);
  }
  if (!v.prerelease.empty()) s += '-' + v.prerelease;
  return s;
}

}  // namespace orvanta
