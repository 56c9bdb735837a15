#include "core/versions/node_range.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace orvanta {
namespace {

enum class Op { kLess, kLessEqual, kGreater, kGreaterEqual, kEqual };

struct Comparator {
  Op op;
  Version version;
};

// Every comparator must hold; an empty set admits every release.
using ComparatorSet = std::vector<Comparator>;

// A version as a range may write it: a number left out or written as a
// wildcard leaves the ones after it open too.
struct Partial {
  std::optional<std::uint64_t> major, minor, patch;
  std::string prerelease;  // only with all three numbers
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_wildcard(char c) {
  return c == 'x' || c == 'X' || c == '*';
}
bool is_operator_char(char c) {
  return c == '<' || c == '>' || c == '=' || c == '~' || c == '^';
}

std::string_view trim(std::string_view s) { return trim_bytes(s, kAsciiSpace, kAsciiSpace); }

Version version_of(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                   std::string prerelease = {}) {
  return Version{{major, minor, patch}, std::move(prerelease)};
}

// The first pre-release of a version: "< it" excludes that version's own
// pre-releases along with it.
Version first_prerelease(Version v) {
  v.prerelease = "0";
  return v;
}

// A decimal without a leading zero, as npm writes the numbers of a range;
// nothing past 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const std::optional<std::uint64_t> n = read_decimal(text, pos);
  if (n && text[start] == '0' && pos - start > 1) return std::nullopt;
  return n;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-] up to the end or a '+'.
bool read_identifiers(std::string_view text, std::size_t& pos) {
  for (;;) {
    const std::size_t start = pos;
    while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
    if (pos == start) return false;
    if (pos == text.size() || text[pos] != '.') return true;
    ++pos;
  }
}

// The whole text is one partial version: an optional "v", up to three numbers
// or wildcards, then with all three an optional "-pre.release" and "+build".
std::optional<Partial> read_partial(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == 'v' || text[pos] == 'V')) ++pos;
  Partial p;
  std::optional<std::uint64_t>* numbers[] = {&p.major, &p.minor, &p.patch};
  bool open = false;
  int count = 0;
  for (;;) {
    if (pos < text.size() && is_wildcard(text[pos])) {
      open = true;
      ++pos;
    } else {
      const auto n = read_number(text, pos);
      if (!n) return std::nullopt;
      if (!open) *numbers[count] = *n;
    }
    ++count;
    if (count == 3 || pos == text.size() || text[pos] != '.') break;
    ++pos;
  }
  if (pos < text.size() && count < 3) return std::nullopt;
  if (pos < text.size() && text[pos] == '-') {
    const std::size_t start = ++pos;
    if (!read_identifiers(text, pos)) return std::nullopt;
    // A pre-release next to a wildcard names nothing more than the wildcard.
    if (!open) p.prerelease = std::string(text.substr(start, pos - start));
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    if (!read_identifiers(text, pos)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return p;
}

// The next major, minor or patch release; nothing past 64 bits, so a range
// naming the largest number reads as unreadable rather than wrapping to 0.
std::optional<Version> next_major(std::uint64_t major) {
  if (major == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return version_of(major + 1, 0, 0);
}
std::optional<Version> next_minor(std::uint64_t major, std::uint64_t minor) {
  if (minor == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return version_of(major, minor + 1, 0);
}
std::optional<Version> next_patch(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
  if (patch == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return version_of(major, minor, patch + 1);
}

// The lowest release a partial version admits: its open numbers as 0.
Version lowest_of(const Partial& p) {
  return version_of(*p.major, p.minor.value_or(0), p.patch.value_or(0),
                    p.patch ? p.prerelease : std::string());
}

// The first release past every one a partial version with an open number
// admits ("1.2" -> 1.3.0, "1" -> 2.0.0).
std::optional<Version> past_partial(const Partial& p) {
  return p.minor ? next_minor(*p.major, *p.minor) : next_major(*p.major);
}

bool add_below(std::optional<Version> bound, ComparatorSet& set) {
  if (!bound) return false;
  set.push_back({Op::kLess, first_prerelease(std::move(*bound))});
  return true;
}

// "1.2.3", "1.2", "1.x", "*", alone or after "=". Each add_* appends the
// comparators its form stands for; false when a bound would not fit.
bool add_plain(const Partial& p, ComparatorSet& set) {
  if (!p.major) return true;
  if (p.patch) {
    set.push_back({Op::kEqual, lowest_of(p)});
    return true;
  }
  set.push_back({Op::kGreaterEqual, lowest_of(p)});
  return add_below(past_partial(p), set);
}

bool add_primitive(Op op, const Partial& p, ComparatorSet& set) {
  if (op == Op::kEqual) return add_plain(p, set);
  if (!p.major) {
    // Nothing is above or below every version; everything is at least or at most one.
    if (op == Op::kLess || op == Op::kGreater) set.push_back({Op::kLess, version_of(0, 0, 0, "0")});
    return true;
  }
  if (p.patch) {
    set.push_back({op, lowest_of(p)});
    return true;
  }
  switch (op) {
    case Op::kGreater: {
      auto past = past_partial(p);
      if (!past) return false;
      set.push_back({Op::kGreaterEqual, std::move(*past)});
      return true;
    }
    case Op::kGreaterEqual:
      set.push_back({Op::kGreaterEqual, lowest_of(p)});
      return true;
    case Op::kLess:
      set.push_back({Op::kLess, first_prerelease(lowest_of(p))});
      return true;
    case Op::kLessEqual:
      return add_below(past_partial(p), set);
    case Op::kEqual:
      break;
  }
  return false;
}

// "~1.2.3" and "~1.2" allow patch updates, "~1" minor ones.
bool add_tilde(const Partial& p, ComparatorSet& set) {
  if (!p.major) return true;
  set.push_back({Op::kGreaterEqual, lowest_of(p)});
  return add_below(p.minor ? next_minor(*p.major, *p.minor) : next_major(*p.major), set);
}

// "^" allows every update that keeps the leftmost non-zero number written.
bool add_caret(const Partial& p, ComparatorSet& set) {
  if (!p.major) return true;
  set.push_back({Op::kGreaterEqual, lowest_of(p)});
  if (*p.major != 0 || !p.minor) return add_below(next_major(*p.major), set);
  if (*p.minor != 0 || !p.patch) return add_below(next_minor(0, *p.minor), set);
  return add_below(next_patch(0, 0, *p.patch), set);
}

// "1.2 - 2.3": an open number on the lower end counts as 0, on the upper end
// admits every release it leaves open.
bool add_hyphen(const Partial& low, const Partial& high, ComparatorSet& set) {
  if (low.major) set.push_back({Op::kGreaterEqual, lowest_of(low)});
  if (!high.major) return true;
  if (high.patch) {
    set.push_back({Op::kLessEqual, lowest_of(high)});
    return true;
  }
  return add_below(past_partial(high), set);
}

enum class Form { kPrimitive, kTilde, kCaret };

// One comparator word: an optional operator, then a partial version.
bool add_comparator(std::string_view word, ComparatorSet& set) {
  // Longer operators first, so ">=" is not read as ">" and "=".
  const struct {
    std::string_view prefix;
    Form form;
    Op op;  // for a primitive
  } operators[] = {
      {"~>", Form::kTilde, Op::kEqual},         {"~", Form::kTilde, Op::kEqual},
      {"^", Form::kCaret, Op::kEqual},          {">=", Form::kPrimitive, Op::kGreaterEqual},
      {"<=", Form::kPrimitive, Op::kLessEqual}, {">", Form::kPrimitive, Op::kGreater},
      {"<", Form::kPrimitive, Op::kLess},       {"=", Form::kPrimitive, Op::kEqual},
  };
  for (const auto& o : operators) {
    if (word.substr(0, o.prefix.size()) != o.prefix) continue;
    const auto p = read_partial(word.substr(o.prefix.size()));
    if (!p) return false;
    switch (o.form) {
      case Form::kTilde:
        return add_tilde(*p, set);
      case Form::kCaret:
        return add_caret(*p, set);
      case Form::kPrimitive:
        return add_primitive(o.op, *p, set);
    }
  }
  const auto p = read_partial(word);
  return p && add_plain(*p, set);
}

std::optional<ComparatorSet> read_set(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_space(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !is_space(text[pos])) ++pos;
    words.push_back(text.substr(start, pos - start));
  }
  ComparatorSet set;
  if (words.size() == 3 && words[1] == "-") {
    const auto low = read_partial(words[0]), high = read_partial(words[2]);
    if (!low || !high || !add_hyphen(*low, *high, set)) return std::nullopt;
    return set;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word(words[i]);
    // ">= 18": an operator may stand apart from its version.
    bool operator_only = true;
    for (char c : word) operator_only = operator_only && is_operator_char(c);
    if (operator_only && i + 1 < words.size()) word += words[++i];
    if (!add_comparator(word, set)) return std::nullopt;
  }
  return set;
}

std::uint64_t number_of(const Version& v, std::size_t i) {
  return i < v.numbers.size() ? v.numbers[i] : 0;
}

bool holds(const Comparator& c, const Version& node) {
  const int order = compare_versions(node, c.version);
  switch (c.op) {
    case Op::kLess:
      return order < 0;
    case Op::kLessEqual:
      return order <= 0;
    case Op::kGreater:
      return order > 0;
    case Op::kGreaterEqual:
      return order >= 0;
    case Op::kEqual:
      return order == 0;
  }
  return false;
}

bool satisfies(const ComparatorSet& set, const Version& node) {
  for (const auto& c : set) {
    if (!holds(c, node)) return false;
  }
  if (node.prerelease.empty()) return true;
  // A pre-release is only let in by a range that names a pre-release of the
  // same release, so ">=20" does not pull in 21.0.0-nightly.
  for (const auto& c : set) {
    if (c.version.prerelease.empty()) continue;
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
      same = same && number_of(c.version, i) == number_of(node, i);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::optional<bool> node_range_satisfied(std::string_view range, const Version& node) {
  std::vector<ComparatorSet> alternatives;
  for (;;) {
    const std::size_t bar = range.find("||");
    auto set = read_set(trim(range.substr(0, bar)));
    if (!set) return std::nullopt;
    alternatives.push_back(std::move(*set));
    if (bar == std::string_view::npos) break;
    range.remove_prefix(bar + 2);
  }
  for (const auto& set : alternatives) {
    if (satisfies(set, node)) return true;
  }
  return false;
}

}  // namespace orvanta
